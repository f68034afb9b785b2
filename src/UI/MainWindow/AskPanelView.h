#pragma once
#include "MainWindow/AskPanelWindow.h"
#include "QA/QAEvent.h"
#include "QA/QATurn.h"

#include <QElapsedTimer>
#include <QList>
#include <QWidget>

#include <memory>

class AskPanelModel;
class CopyButton;
class QAAnswerView;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTextEdit;
class QToolButton;
class QPushButton;
class QVBoxLayout;
class QTimer;

// The ask panel's widgets over its model: the response area (resize handle, header, trace,
// thread and apply bar; exactly the model's height tall and hidden while there is nothing to
// show) and, under it, the input area (attachment chips, the question field and its buttons).
// The root view docks both under its columns. "Hide" in the response header, or Escape while the
// keyboard is in the panel, folds the response area away and keeps the thread: "Show answers"
// beside the field (or the next question) brings it back. Main thread.
class AskPanelView : public QWidget {
public:
    static constexpr double minimumResponseHeight = 120;
    static constexpr double maximumResponseHeight = 700;
    static constexpr int traceMaximumHeight = 180;
    // the longest a streamed piece waits to be drawn
    static constexpr int streamRedrawMs = 50;
    static constexpr int handleHeight = 8;

    // Which optional parts of the response area show.
    struct Visibility {
        bool spinner = false;
        bool cost = false;
        bool traceToggle = false;
        bool copyThread = false;
        bool stop = false;
        bool applyBar = false;
        friend bool operator==(const Visibility&, const Visibility&) = default;
    };

    static bool hasResponseContent(bool isLoading, qsizetype traceEvents, qsizetype turns);
    static Visibility visibility(
        const QList<QATurn>& thread, qsizetype traceEvents, bool isLoading, bool canOfferApply);
    static double clampedResponseHeight(double height);
    // The conversation and its trace as plain text, for the clipboard.
    static QString fullThreadDebugText(const QList<QATurn>& thread, const QList<QAEvent>& trace);
    // The header's tooltip of a cost: the four token counts in plain digits.
    static QString costToolTip(const QAUsage& usage);

    AskPanelView(AskPanelModel& model, std::shared_ptr<AskPanelWindow> window, QWidget* parent = nullptr);

    QWidget* responseArea() const { return responseArea_; }
    QWidget* inputArea() const { return inputArea_; }
    QWidget* resizeHandle() const { return handle_; }
    QLineEdit* questionField() const { return field_; }
    QScrollArea* threadScroll() const { return threadScroll_; }
    // The trace's lines, one text block per event of the run (drawn while the trace is open).
    QTextEdit* traceBox() const { return trace_; }
    QWidget* applyBar() const { return applyBar_; }
    // Whether the response area is folded away (the thread is kept).
    bool isCollapsed() const { return collapsed_; }
    void setCollapsed(bool collapsed);

protected:
    // A new palette (a skin, a dark desktop) recolours the input row's symbol.
    void changeEvent(QEvent* event) override;

private:
    void buildResponseArea();
    void buildInputArea();
    void refresh();
    // Brings the thread's views up to the model's thread: a turn that keeps its shape (waiting,
    // answered or bare) is updated in place, so a streamed piece restyles only its last block.
    void rebuildThread();
    // Brings the trace's lines up to the run's events: new events append their lines, a cleared
    // list starts over. Lines are made only while the trace is open.
    void rebuildTrace();
    void rebuildChips();
    // While a run streams, its changes are drawn at most every `streamRedrawMs` (the first after a
    // pause at once), so the cost of a piece does not grow with the answer; any other change is
    // drawn at once.
    void scheduleRedraw(bool thread, bool trace);
    // Whether the thread has turns that its views do not show in their shape.
    bool threadChangesShape() const;
    void redrawNow();
    // One turn on screen and the parts of it that follow the model.
    struct TurnView {
        enum class Shape { waiting, answered, bare };
        QUuid id;
        Shape shape = Shape::bare;
        QWidget* view = nullptr;
        QVBoxLayout* column = nullptr;
        QLabel* status = nullptr;
        QAAnswerView* answer = nullptr;
        QLabel* footer = nullptr;
    };
    static TurnView::Shape shapeOf(const QATurn& turn);
    TurnView makeTurnView(const QATurn& turn);
    void updateTurnView(TurnView& shown, const QATurn& turn);
    void scrollThreadToEnd();

    AskPanelModel* model_;
    std::shared_ptr<AskPanelWindow> window_;

    QWidget* responseArea_ = nullptr;
    QWidget* handle_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* headerSpinner_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* cost_ = nullptr;
    QToolButton* traceToggle_ = nullptr;
    CopyButton* copyThread_ = nullptr;
    QToolButton* stop_ = nullptr;
    QTextEdit* trace_ = nullptr;
    QWidget* threadDivider_ = nullptr;
    QScrollArea* threadScroll_ = nullptr;
    QVBoxLayout* threadLayout_ = nullptr;
    QWidget* applyBar_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* discard_ = nullptr;

    QWidget* inputArea_ = nullptr;
    QWidget* chipsRow_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* cpuSymbol_ = nullptr;
    QLabel* inputSpinner_ = nullptr;
    QToolButton* send_ = nullptr;
    QToolButton* newConversation_ = nullptr;
    QToolButton* collapse_ = nullptr;
    QToolButton* expand_ = nullptr;
    bool collapsed_ = false;
    bool wasLoading_ = false;

    QTimer* spinnerTimer_ = nullptr;
    int spinnerStep_ = 0;
    QTimer* redrawTimer_ = nullptr;
    QElapsedTimer lastRedraw_;
    bool threadDirty_ = false;
    bool traceDirty_ = false;
    // whether the trace's lines belong to an earlier run
    bool traceStale_ = false;
    QString lastAnswer_;
    QList<TurnView> turnViews_;
};
