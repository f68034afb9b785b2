#pragma once
#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

class CopyButton;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SecondBrainLintRun;
struct SecondBrainLintProposal;

// The sheet over the main window in which one duplicate-page lint pass is watched, reviewed and
// applied: a header (icon, title, status, page and proposal counters, the one button of the
// moment — Stop, Apply accepted or Close — and the progress bar), a left rail (progress rows, the
// three checks, "Copy trace") and a detail pane (the scan terminal, the proposals with Accept and
// Skip, the result or error card). 960 × 680, window-modal.
//
// It keeps no state of its own: it redraws on every change of the run, switches proposals through
// the run and sends Stop, Apply and Close to its three closures. While the run runs, Escape and
// the window's close button are refused; otherwise they act as Close. Main thread.
class SecondBrainLintSheet : public QDialog {
public:
    static constexpr int sheetWidth = 960;
    static constexpr int sheetHeight = 680;

    SecondBrainLintSheet(std::shared_ptr<SecondBrainLintRun> run, std::function<void()> onCancel,
        std::function<void()> onApply, std::function<void()> onClose, QWidget* parent = nullptr);

    const std::shared_ptr<SecondBrainLintRun>& run() const { return run_; }

    // A file as the sheet names it: relative to the run's archive folder, else its file name.
    QString relativePath(const QString& fileURL) const;
    // Green for "high", orange for "medium", red for anything else.
    static QColor confidenceColor(const QString& confidence);
    // The texts the sheet shows for a run (pure, for the sheet and its tests).
    static QString pagesText(const SecondBrainLintRun& run);
    static QString pagesRowValue(const SecondBrainLintRun& run);
    static QString proposalsHeaderText(const SecondBrainLintRun& run);
    static QString reviewCountText(const SecondBrainLintRun& run);

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct ProgressRow {
        QLabel* icon;
        QLabel* value;
    };

    QWidget* header();
    QWidget* leftRail();
    QWidget* detailPane();
    QWidget* terminalView();
    ProgressRow lintProgressRow(const QString& title);
    QWidget* checkCard(const QString& title, QLabel** status);
    QWidget* proposalRow(const SecondBrainLintProposal& proposal, int index);
    QWidget* resultCard();
    void redraw();
    void redrawProposals();
    static void showAccepted(QPushButton* accept, QPushButton* skip, bool accepted);
    static void setProgressRowActive(const ProgressRow& row, bool active);

    std::shared_ptr<SecondBrainLintRun> run_;
    std::function<void()> onCancel_;
    std::function<void()> onApply_;
    std::function<void()> onClose_;
    bool closing_ = false;

    QLabel* icon_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* pages_ = nullptr;
    QLabel* proposalCount_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* apply_ = nullptr;
    QProgressBar* progress_ = nullptr;
    ProgressRow pagesRow_ {};
    ProgressRow proposalsRow_ {};
    ProgressRow acceptedRow_ {};
    ProgressRow appliedRow_ {};
    QList<QLabel*> checkStatuses_;
    CopyButton* copyTrace_ = nullptr;
    QWidget* terminalSection_ = nullptr;
    QLabel* terminalTitle_ = nullptr;
    QPlainTextEdit* terminal_ = nullptr;
    QString shownTrace_;
    QWidget* reviewSection_ = nullptr;
    QLabel* reviewCount_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    // the proposals the rows were made for, and each row's Accept and Skip
    QList<QUuid> shownRows_;
    QList<std::pair<QPushButton*, QPushButton*>> rowButtons_;
    QWidget* outcome_ = nullptr;
    QLabel* outcomeTitle_ = nullptr;
    QLabel* outcomeText_ = nullptr;
};
