#pragma once
#include "MainWindow/WikiGenerationRun.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;
class SpinnerLabel;

// The console over one 2vo Vorez generation run: an old-style window (title bar with the mascot,
// "Vornt Saffel Import", the scope, "Minimize" and "Stop"/"Close"; a grey-beige body; a status
// bar) laid out at a fixed 980 by 720. Its body shows the header (the breathing mascot, the
// headline, the source and status lines, the token counter, the source progress and the current
// call's throughput) over exactly one main pane: the review of the current source while one is
// pending, else the "Import stopped" panel after a failure, else the terminal that streams the
// model's output; a batch adds the panel of the next source prepared in the background.
//
// It owns nothing of the run: it redraws from the run's change signals (only what a signal
// touches: a streamed token appends to the terminal and updates the header) and acts only
// through the run's review operations and its `on…` closures. The review rows keep no decision of
// their own; every control writes through the run at once, and the rows redraw in place so that
// a field being typed in keeps its focus. A one-second timer stores `displayNow` from the clock
// and redraws the throughput, so rates move while no token comes. Escape does nothing while the
// run runs and closes the console after it. The pure members below are the texts and rules the
// view draws, testable without a display. Main thread.
class WikiGenerationConsoleSheet : public QWidget {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int sheetWidth = 980;
    static constexpr int sheetHeight = 720;
    // the tag of "no target" in the review rows' pickers
    static constexpr auto noTargetTag = "__none__";
    // the most options the last section of a target picker lists
    static constexpr int pickerOptionLimit = 80;

    // `clock`: the current time (UTC) for `displayNow` and the rates; the system clock by default.
    explicit WikiGenerationConsoleSheet(
        std::shared_ptr<WikiGenerationRun> run, Clock clock = {}, QWidget* parent = nullptr);
    ~WikiGenerationConsoleSheet() override;

    const std::shared_ptr<WikiGenerationRun>& run() const { return run_; }
    std::function<void()> onCancel;
    std::function<void()> onOpenOverview;
    std::function<void()> onClose;
    // Absent: no minimise action (a batch run).
    std::function<void()> onMinimize;

    bool saffelPulse() const { return saffelPulse_; }
    const QDateTime& displayNow() const { return displayNow_; }
    // The mascot's current scale (between 0.965 and 1.035 once it breathes).
    double mascotScale() const;

    // ---- Texts and rules of the console -------------------------------------------------------------
    // "Processing source 3 of 10: title" ("Finishing source …" while the prepared source is
    // awaited); "Processing title" for a single run.
    static QString activeProcessingText(const WikiGenerationRun& run);
    // "Next up: title · status" for a batch with a next source it does not wait for yet.
    static std::optional<QString> nextSourceSummaryText(const WikiGenerationRun& run);
    static std::optional<QString> nextSourceSummaryText(bool isBatch, bool isWaitingForPreparedSource,
        const std::optional<QString>& nextSourceTitle, const std::optional<QString>& nextSourceStatus);
    // "~1,234 in / ~56 out · free" in the locale's digit grouping.
    static QString tokenCounterText(const WikiGenerationRun& run);
    // "3 done · 4/10 active", "9 complete", or for a single run "processing" / "complete".
    static QString sourceProgressText(const WikiGenerationRun& run);
    // The run's next-source terminal text, or three placeholder lines for `title` while it is blank.
    static QString nextPreloadTerminalText(const WikiGenerationRun& run, const QString& title);
    static QString nextPreloadTerminalText(const QString& nextSourceTerminalText,
        const std::optional<qint64>& nextSourceInputTokens, const QString& title);
    // "~412 in/s · ~0 out/s": the input rate up to the first token, the output rate after it,
    // "~" marking an estimate; `now` ends a call that has not finished.
    static QString throughputText(const WikiGenerationFunctionRun& call, const QDateTime& now);
    // A streamed text's token estimate: its characters ÷ 4 rounded up, at least 1; 0 when blank.
    static qint64 liveOutputTokenEstimate(const QString& text);
    // "0" below 0.05, a whole number from 100, else one decimal.
    static QString formatTokenRate(double rate);
    // A count in the locale's digit grouping, plain digits when the locale writes none.
    static QString groupedCount(qint64 count);
    // "Approve imported entities" while a review is pending, else "Pre-loading...".
    // "Approve imported entities" with a review, "Pre-loading..." while it works; once ended
    // "Stopped", "Done", "Done, some sources skipped" or "Nothing was added".
    static QString headlineText(const WikiGenerationRun& run);
    // "Skipped:" and a line per failed source with its reason; empty when none failed.
    static QString failedSourcesText(const WikiGenerationRun& run);
    // The mascot's side in the header: 58 during a review, 92 otherwise.
    static int headerMascotSize(const WikiGenerationRun& run);

    // ---- The frame ------------------------------------------------------------------------------------
    // "next 50" for a batch, "meeting" for a single run.
    static QString scopeText(const WikiGenerationRun& run);
    static bool showsMinimize(const WikiGenerationRun& run, bool hasMinimizeAction);
    // "Waiting for approval" during a review, "Stopped" or "Finished" once ended, else "Streaming
    // local model output".
    static QString statusBarText(const WikiGenerationRun& run);
    // The run's error message, "Unknown error" without one.
    static QString errorPanelMessage(const WikiGenerationRun& run);
    static QColor bodyColor() { return QColor::fromRgbF(0.78f, 0.78f, 0.72f); }

    // ---- The next source --------------------------------------------------------------------------
    enum class NextSourceState { failed, ready, working };
    static bool shouldShowNextSourceInlinePanel(const WikiGenerationRun& run);
    static NextSourceState nextSourceState(const WikiGenerationRun& run);
    static QString nextSourceInlineIcon(const WikiGenerationRun& run);
    static QColor nextSourceInlineTint(const WikiGenerationRun& run);
    static QString nextSourceInlineTitle(const WikiGenerationRun& run);
    static QString nextSourceInlineTitle(bool failed, bool ready, const std::optional<QString>& nextSourceStatus);
    // "~1,200 in" while the next source has a token count.
    static std::optional<QString> nextSourceTokenBadge(const WikiGenerationRun& run);
    // At most `lines` lines of the text, the last one ending in "…" when more followed.
    static QString firstLines(const QString& text, int lines);

    // ---- The review ---------------------------------------------------------------------------------
    enum class RowState { kept, linked, discarded };
    struct Badge {
        QString text;
        QColor color;
        bool operator==(const Badge&) const = default;
    };
    // One entry of a target picker: a choice with its tag, or a section title (no tag).
    struct PickerEntry {
        QString title;
        std::optional<QString> tag;
        bool operator==(const PickerEntry&) const = default;
    };

    // "2 entities · 3 topics · 1 claims · source path": the draft's items, kept or not.
    static QString reviewSummaryText(const GeneratedWikiReviewDraft& draft);
    // The decision the run holds for an item, else the item's initial one.
    static GeneratedWikiEntityReviewDecision entityDecision(
        const WikiGenerationRun& run, const GeneratedWikiReviewEntityDraft& entity);
    static GeneratedWikiTopicReviewDecision topicDecision(
        const WikiGenerationRun& run, const GeneratedWikiReviewTopicDraft& topic);
    static GeneratedWikiClaimReviewDecision claimDecision(
        const WikiGenerationRun& run, const GeneratedWikiReviewClaimDraft& claim);
    static RowState rowState(bool keep, const QString& selectedTarget);
    // A target trimmed; empty for none.
    static QString selectedTarget(const std::optional<QString>& target);

    static QStringList orderedMergeOptions(
        const GeneratedWikiReviewEntityDraft& entity, const QString& selectedType, const QString& selected);
    static QStringList orderedTopicConnectOptions(const GeneratedWikiReviewTopicDraft& topic, const QString& selected);
    static QStringList orderedClaimMergeOptions(const GeneratedWikiReviewClaimDraft& claim, const QString& selected);

    static QList<PickerEntry> entityPickerEntries(
        const GeneratedWikiReviewEntityDraft& entity, const QString& selectedType, const QString& selected);
    static QList<PickerEntry> topicPickerEntries(const GeneratedWikiReviewTopicDraft& topic, const QString& selected);
    static QList<PickerEntry> claimPickerEntries(
        const GeneratedWikiReviewClaimDraft& claim, const QString& selected, const QString& currentText);
    // The tag the picker shows as chosen: the trimmed target, else "__none__".
    static QString pickerTag(const std::optional<QString>& target);
    // The target a chosen tag writes: none for "__none__" or a blank tag, else the tag trimmed.
    static std::optional<QString> pickerTarget(const QString& tag);

    // What "Merge" and "Connect" link an item to (none when nothing is there).
    static std::optional<QString> entityButtonTarget(
        const GeneratedWikiReviewEntityDraft& entity, const QString& selected);
    static std::optional<QString> topicButtonTarget(
        const GeneratedWikiReviewTopicDraft& topic, const QString& selected, const QString& currentTitle);
    static std::optional<QString> claimButtonTarget(
        const GeneratedWikiReviewClaimDraft& claim, const QString& selected, const QString& currentText);
    static bool isEntityMergeEnabled(const GeneratedWikiReviewEntityDraft& entity, const QString& selected);
    // The topic row's last line: its reason, "Connected during review." when linked without one.
    static std::optional<QString> topicReasonText(const GeneratedWikiReviewTopicDraft& topic, bool linked);
    // "high confidence" in green, "medium …" in orange, anything else in red; none when blank.
    static std::optional<Badge> confidenceBadge(const QString& confidence);

    // ---- Views (for the host and the tests) ----------------------------------------------------
    // The mascot at `size`: the image "vornt-saffel-character", else the orange brain symbol.
    static QWidget* saffelCharacter(int size);
    QPlainTextEdit* terminalView() const { return terminal_; }
    QWidget* reviewPaneView() const { return reviewPane_; }
    QWidget* nextSourceInlinePanel() const { return nextPanel_; }
    QWidget* windows95ErrorPanel() const { return errorPanel_; }
    QWidget* windows95TitleBar() const { return titleBar_; }
    QWidget* windows95StatusBar() const { return statusBar_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class ReviewRow;
    class EntityRow;
    class TopicRow;
    class ClaimRow;

    QWidget* buildTitleBar();
    QWidget* buildHeader();
    QWidget* buildStatusBar();
    QWidget* buildErrorPanel();
    QWidget* buildNextSourcePanel();
    static QPlainTextEdit* makeTerminal(const QString& objectName);

    // the review pane and its rows
    QWidget* reviewPane(const GeneratedWikiReviewDraft& draft);
    static QWidget* reviewSection(
        const QString& title, const QString& systemImage, const QList<QWidget*>& content, int spacing);
    QWidget* entityReviewRow(const GeneratedWikiReviewEntityDraft& entity);
    QWidget* topicReviewRow(const GeneratedWikiReviewTopicDraft& topic);
    QWidget* claimReviewRow(const GeneratedWikiReviewClaimDraft& claim);
    static QWidget* confidenceBadgeView(const QString& confidence);

    void connectRun();
    void refreshHeader();
    void refreshThroughput();
    void refreshTerminal(bool scroll);
    void refreshChrome();
    void refreshNextSourcePanel();
    void refreshPane();
    void rebuildReview();
    void refreshRows();
    void tick();

    std::shared_ptr<WikiGenerationRun> run_;
    Clock clock_;
    bool saffelPulse_ = false;
    QDateTime displayNow_;
    QTimer* tickTimer_;
    QVariantAnimation* breathing_;

    QWidget* titleBar_ = nullptr;
    QWidget* titleMascot_ = nullptr;
    QLabel* scope_ = nullptr;
    QPushButton* minimize_ = nullptr;
    QPushButton* stopOrClose_ = nullptr;

    QWidget* mascotHolder_ = nullptr;
    QWidget* mascot_ = nullptr;
    int mascotSize_ = 0;
    QLabel* headline_ = nullptr;
    QLabel* activeProcessing_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* failedSources_ = nullptr;
    QLabel* tokenCounter_ = nullptr;
    QLabel* sourceProgress_ = nullptr;
    QLabel* throughput_ = nullptr;

    QVBoxLayout* body_ = nullptr;
    QWidget* workPane_ = nullptr;
    QVBoxLayout* workLayout_ = nullptr;
    QPlainTextEdit* terminal_ = nullptr;
    QWidget* reviewHolder_ = nullptr;
    QVBoxLayout* reviewLayout_ = nullptr;
    QWidget* reviewPane_ = nullptr;
    std::optional<QUuid> shownDraftID_;
    QList<QPointer<ReviewRow>> rows_;
    QWidget* errorPanel_ = nullptr;
    QLabel* errorMessage_ = nullptr;
    QPlainTextEdit* errorTerminal_ = nullptr;

    QWidget* nextPanel_ = nullptr;
    QLabel* nextIcon_ = nullptr;
    QLabel* nextTitle_ = nullptr;
    QLabel* nextName_ = nullptr;
    SpinnerLabel* nextSpinner_ = nullptr;
    QLabel* nextTokens_ = nullptr;
    QLabel* nextTerminal_ = nullptr;

    QWidget* statusBar_ = nullptr;
    QLabel* statusLeft_ = nullptr;
    QLabel* statusRight_ = nullptr;

    // what each terminal shows, so that a text that only grew is appended
    QString shownTerminalText_;
    QString shownErrorTerminalText_;
    bool rowsRefreshQueued_ = false;
};
