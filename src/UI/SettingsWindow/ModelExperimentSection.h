#pragma once
#include <QList>
#include <QWidget>

class BorderedTextEditor;
class ModelExperimentRunCard;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class SettingsCard;
class SettingsViewModelLab;

// The Model Experiment page of the settings window: the card "Run a local model" (local
// functions, the input file, the model with its status and prompt budget, the two prompt editors,
// the run buttons, Stop while a run runs, and the notice), the card "Output" with the streamed answer and, while the
// history holds runs, the card "Run History" with one run card per run (a card stays while its run
// is unchanged, so that a new run adds one card and leaves the others be). It draws its
// SettingsViewModelLab and forwards input to it; coming on screen runs the lab's appear(). The
// streamed output is redrawn at most every `outputRefreshMs`. Without a file chooser of its own the
// lab gets the page's: a window-modal file dialog. Main thread.
class ModelExperimentSection : public QWidget {
    Q_OBJECT

public:
    explicit ModelExperimentSection(SettingsViewModelLab& lab, QWidget* parent = nullptr);

    SettingsViewModelLab& lab() const { return lab_; }

    static constexpr int outputRefreshMs = 30;
    static inline const QString noModelsCaption = QStringLiteral(
        "No downloaded wired-up GGUF models are available. Download one from Settings > Models first.");
    static inline const QString noFileCaption = QStringLiteral("No file selected; using pasted context.");

    // "N token(s) · M raw chars", M counted in user-perceived characters.
    static QString outputCountsText(qint64 tokenCount, const QString& rawOutput);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refreshState();
    void refreshOutput();
    void scheduleOutputRefresh();
    void rebuildFunctionPicker();
    void rebuildModelPicker();
    void rebuildHistory();
    void chooseFileWithDialog(std::function<void(std::optional<QString>)> chosen);

    SettingsViewModelLab& lab_;
    QLineEdit* titleField_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QComboBox* functionPicker_ = nullptr;
    QPushButton* loadButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* chooseFileButton_ = nullptr;
    QLabel* fileCaption_ = nullptr;
    QComboBox* modelPicker_ = nullptr;
    QLabel* noModelsLabel_ = nullptr;
    QWidget* modelNotes_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* budgetLabel_ = nullptr;
    BorderedTextEditor* systemPromptEditor_ = nullptr;
    BorderedTextEditor* contextEditor_ = nullptr;
    QPushButton* runButton_ = nullptr;
    QPushButton* runAllButton_ = nullptr;
    QPushButton* clearOutputButton_ = nullptr;
    QPushButton* clearHistoryButton_ = nullptr;
    QLabel* busyIndicator_ = nullptr;
    QLabel* generatingLabel_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QTimer* spinnerTimer_ = nullptr;
    int spinnerStep_ = 0;
    QWidget* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QLabel* outputCounts_ = nullptr;
    QPlainTextEdit* outputBox_ = nullptr;
    QLabel* rawTitle_ = nullptr;
    QPlainTextEdit* rawBox_ = nullptr;
    SettingsCard* historyCard_ = nullptr;
    QVBoxLayout* historyColumn_ = nullptr;
    // the run cards in historyColumn_, in the runs' order
    QList<ModelExperimentRunCard*> historyCards_;
    QTimer* outputTimer_ = nullptr;
    bool updatingControls_ = false;
};
