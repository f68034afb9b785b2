#pragma once
#include "Meeting/MeetingSpeakerReviewItem.h"
#include "Meeting/TranscriptSegment.h"
#include "UI/Components/NarrowRows.h"
#include "UI/MainWindow/MeetingContentTab.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ActiveTabRecordingIndicator;
class ElidedLabel;
class HighlightedTextView;
class MeetingTranscript;
class MeetingWindowState;
class OpenMeetingTab;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QComboBox;
class QPlainTextEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTextDocument;
class QTextEdit;
class QToolButton;
class QVBoxLayout;
class SpeakerReviewRow;
class TextCleanupManager;
class TranscriptSegmentRow;
class WorkspaceService;

// The document view of one open meeting note: a recording, a note of the archive, an imported
// note or a saved web article. One column, top to bottom: the header (the title field, the date
// line with an import badge, the attendee chips, "Detect" while recording, "Add to Brain" and the
// recording badge), the content tabs, the find bar while it is open, the no-audio strip while the
// recording hears nothing, the selected tab's body in a scroll area, and the status bar (the
// note's file and the number of segments). The reading column is at most 720 wide, centred, with
// 48 of margin at each side; in a narrow view the margins narrow with it, to 12. A header too
// narrow for its buttons beside the title puts them on a line below it, "Add to Brain" as its icon
// alone where its text does not fit beside the recording badge.
//
// It edits the meeting record in place (every keystroke of the title) and writes through the
// window state: Return in the title renames and saves this view's own tab (also when the view
// sits inside an index tab), "Add to Brain" saves it and then asks the window for a 2vo Vorez run.
// While it is on screen an application event filter takes Ctrl+F (open or close the find bar),
// Escape (close it), Ctrl+G and Shift+Ctrl+G (next and previous match) from its own window; every
// other key passes on.
//
// The bodies (MeetingTabContentViewNotes.cpp, …Summary.cpp, …Speakers.cpp): the notes editor
// writes the record and saves the tab at every change made on screen (never for the text it is
// given); the article shows its address's host as a link over the verbatim body; the summary tab
// shows one of its states (live notice, progress, "No transcript to summarize." or the panel with
// the action row, the prompt and model panel and the summary editor); while a query is set the
// three show read-only highlighted text whose matches the find bar counts. A summary that changes
// outside the editor once no generation runs (a generation's result) saves the tab as well, also
// when the view was closed while the generation ran. The
// speaker review box lists the named far-side speakers above the transcript and renames them
// through the window state. Main thread.
class MeetingTabContentView : public QWidget {
public:
    // The find state: the query, whether the bar is open, the current match and the count last
    // reported for the text on screen. Hiding the bar empties the query; a new query or content
    // tab goes back to the first match; stepping wraps.
    struct Search {
        QString searchText;
        bool showSearch = false;
        int currentMatchIndex = 0;
        int matchCount = 0;

        // A changed query goes back to the first match.
        void setSearchText(const QString& text);
        void contentTabChanged() { currentMatchIndex = 0; }
        // Ctrl+F: opens, or closes and empties. Gives whether the bar is now open.
        bool toggle();
        void close();
        // Forward after the last comes the first, backward before the first the last; nothing
        // without matches.
        void advanceMatch(bool forward);
        // A count for the text on screen; when it is at or below the current index, the index
        // goes back to the first match.
        void reportMatchCount(int count);
        // "i / n", or "no matches".
        QString counterText() const;
    };

    // "Add to Brain" as it shows.
    struct AddToBrainButton {
        bool enabled = false;
        QString title;
        QString toolTip;
        friend bool operator==(const AddToBrainButton&, const AddToBrainButton&) = default;
    };

    // What the transcript tab shows, top to bottom.
    struct TranscriptContent {
        bool speakerReview = false;
        bool noTranscriptText = false;
        bool listeningSpinner = false;
        QList<TranscriptSegment> rows;
        bool liveLine = false;
    };

    MeetingTabContentView(std::shared_ptr<OpenMeetingTab> tab, MeetingWindowState& state, QWidget* parent = nullptr);
    ~MeetingTabContentView() override;

    // ---- Rules -----------------------------------------------------------------------------
    // The reading column's side margins for the width its row is given: 48 from a row of 480
    // on, less as the row narrows, 12 from 240 down (the centre's least width: its header's
    // buttons keep room for their text). The title field narrows to 64 before they give way.
    static constexpr int maximumReadingSideMargin = readingmargins::maximum;
    static constexpr int minimumReadingSideMargin = readingmargins::minimum;
    static constexpr int fullMarginReadingRowWidth = readingmargins::fullMarginRowWidth;
    static constexpr int narrowReadingRowWidth = readingmargins::narrowRowWidth;
    static constexpr int titleMinimumWidth = 64;
    static int readingSideMargin(int width);
    // Article and Notes for a saved web article, else Notes, Transcript and Summary.
    static QList<MeetingContentTab> availableContentTabs(const MeetingTranscript& transcript);
    // The selection kept when the row shows again: itself when offered, else the first offered.
    static MeetingContentTab keptSelection(MeetingContentTab selected, const QList<MeetingContentTab>& available);
    // The start in the note formatter's medium date and short time, then " — " and the end time.
    static QString dateSubtitle(const MeetingTranscript& transcript);
    // "Imported from " and the service with each word capitalised.
    static QString importBadgeText(const QString& service);
    // "N segments" (no singular); empty without segments.
    static QString segmentCountText(qsizetype count);
    static AddToBrainButton addToBrainButton(bool hasFile, bool isRecording, bool isGenerating);
    // The segments whose text holds the query, case-insensitively (case-folded NFC text); all of
    // them for an empty query.
    static QList<TranscriptSegment> filteredSegments(
        const QList<TranscriptSegment>& segments, const QString& searchText);
    static TranscriptContent transcriptContent(const QList<TranscriptSegment>& segments, bool isRecording,
        const QString& searchText, bool hasSpeakerReviewItems);

    // ---- Rules of the note bodies ---------------------------------------------------------------
    // "Georgia" at `pixels`, else the system font at that size.
    static QFont readingFont(int pixels);
    // The notes and summary text (15) and a saved article's body (16), made once.
    static const QFont& notesFont();
    static const QFont& articleFont();
    // The host alone of a saved article's address; none when there is no address, it does not
    // parse or it has no host.
    static std::optional<QString> articleLinkHost(const std::optional<QString>& sourceURL);
    // The summary tab's state: recording, generating, a summary (also an empty one), no segments,
    // else the panel.
    enum class SummaryState { liveNotice, generating, panel, noTranscript };
    static SummaryState summaryState(bool isRecording, const MeetingTranscript& transcript);
    // The panel's action: "Regenerate" while a summary is present (disabled while generating),
    // else "Generate Summary" (disabled while generating or without segments).
    struct SummaryAction {
        QString title;
        bool enabled = false;
        friend bool operator==(const SummaryAction&, const SummaryAction&) = default;
    };
    static SummaryAction summaryAction(const MeetingTranscript& transcript);
    // The summary an edit leaves: none for an empty text, else the text as typed.
    static std::optional<QString> editedSummary(const QString& text);
    // The stored "meetingSummaryPrompt", else the default summary prompt; storing writes it.
    static QString storedSummaryPrompt();
    static void storeSummaryPrompt(const QString& prompt);
    // The stored "selectedCleanupModelKind", else the default kind's raw value.
    static QString storedModelKind();
    // The model picker's row carrying that raw value; -1 when none does.
    static int modelPickerRow(const QString& kind);

    // ---- The view ------------------------------------------------------------------------------
    const std::shared_ptr<OpenMeetingTab>& tab() const { return tab_; }
    MeetingContentTab selectedContentTab() const { return selected_; }
    void setSelectedContentTab(MeetingContentTab tab);
    const Search& search() const { return search_; }
    void setSearchText(const QString& text);
    void setShowSearch(bool shown);
    void advanceMatch(bool forward);
    // A highlighting body's match count for the text on screen.
    void reportMatchCount(int count);
    // "Add to Brain": saves the note, then asks the window for its 2vo Vorez run.
    void generateWiki();
    // The service that shows the note's file (the installed one when none is set).
    void setWorkspace(std::shared_ptr<WorkspaceService> workspace) { workspace_ = std::move(workspace); }
    // The running local-model service a model choice goes to; without one the choice is only
    // stored under "selectedCleanupModelKind".
    void setCleanupManager(std::shared_ptr<TextCleanupManager> manager) { cleanupManager_ = std::move(manager); }

    // ---- Summary ---------------------------------------------------------------------------------
    // "Generate Summary" and "Regenerate": the window's onGenerateSummary with the record, nothing
    // without it.
    void regenerateSummary();
    bool showSummaryPrompt() const { return showSummaryPrompt_; }
    // Opens or closes the prompt and model panel (0.15 s).
    void setShowSummaryPrompt(bool shown);
    // Chooses the picker's row: the running service's selection (which stores it) or the stored key.
    void chooseSummaryModel(int row);

    // ---- Speaker review -------------------------------------------------------------------------
    // The window's list for the record; none while recording or without the window's loader.
    QList<MeetingSpeakerReviewItem> speakerReviewItems() const;
    // Renames the item's speaker to its trimmed draft through the window; a failure shows
    // "Could not save speaker label." and keeps the draft, a success drops the draft and saves.
    void commitSpeakerLabel(const MeetingSpeakerReviewItem& item);
    const QHash<QString, QString>& speakerLabelDrafts() const { return speakerLabelDrafts_; }
    const std::optional<QString>& speakerReviewError() const { return speakerReviewError_; }
    QWidget* speakerReviewSection() const { return speakerReviewSection_; }
    QList<SpeakerReviewRow*> speakerReviewRows() const { return speakerRows_; }

    QLineEdit* titleField() const { return title_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QLineEdit* searchField() const { return searchField_; }
    QWidget* searchBar() const { return searchBar_; }
    QWidget* noAudioWarning() const { return noAudio_; }
    // The strip that says the note's file was changed, moved or deleted in another program, with
    // a button to each version of a conflict.
    QWidget* fileNoticeStrip() const { return fileNotice_; }
    QLabel* fileNoticeText() const { return fileNoticeText_; }
    QPushButton* fileNoticeOpenOther() const { return fileNoticeOpenOther_; }
    ActiveTabRecordingIndicator* recordingIndicator() const { return indicator_; }
    // The rows of the transcript tab shown now, in order.
    QList<TranscriptSegmentRow*> visibleRows() const;
    TranscriptSegmentRow* row(const QUuid& segmentID) const { return rows_.value(segmentID); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeContentTabBar();
    QWidget* makeSearchBar();
    QWidget* makeNoAudioWarning();
    QWidget* makeFileNotice();
    QWidget* makeStatusBar();
    QWidget* makeTranscriptBody();
    // Wraps `content` in the centred reading column, whose side margins follow its row's width.
    static QWidget* readingColumn(QWidget* content, int top, int bottom);

    void scheduleRefresh();
    void refresh();
    void refreshHeader();
    void refreshAttendees();
    void refreshContentTabBar();
    void refreshStatusBar();
    void refreshSearchBar();
    void refreshNoAudioWarning();
    void refreshFileNotice();
    void refreshAddToBrain();
    void showSelectedBody();
    // The body of the selected tab, made on first use (the transcript's is kept).
    QWidget* contentForTab(MeetingContentTab tab);
    void rebuildTranscript();
    // Gives the shown rows the query's marks: all at once when they are few, else the rows on
    // screen now and the others a batch per turn of the event loop.
    void markShownRows(const QSet<QUuid>& shown, const QList<TranscriptSegmentRow*>& unmarked);
    void markPendingRows();
    void followNewestSegment();
    void scrollRowIntoView(TranscriptSegmentRow* row, bool animated);
    void revealFile();
    QWidget* makeNotesBody();
    QWidget* makeArticleBody();
    QWidget* makeSummaryBody();
    QWidget* makeSummaryPanel();
    QWidget* makeSpeakerReviewSection();
    // The three text bodies follow the record and the query.
    void refreshTextBodies();
    void refreshNotes();
    void refreshArticle();
    void refreshSummary();
    void refreshSummaryPanel();
    void refreshSpeakerReview(const QList<MeetingSpeakerReviewItem>& items);
    // The text of an editor's document as typed: its blocks joined by line feeds, line breaks
    // within a block as line feeds, no-break spaces kept (toPlainText() makes them spaces).
    static QString editorText(const QTextDocument& document);
    // A reading text view without frame or background, in `font`.
    static void makeReadingText(
        QTextEdit* edit, const QString& objectName, const QString& accessibleName, const QFont& font);
    // Gives a reading view its text with the reading line spacing and no undo step, as a value:
    // `loadingText_` is set meanwhile, so that the editors do not take it for an edit.
    void setReadingText(QTextEdit* edit, const QString& text);
    // A highlighting body over `text`, its count reported while `tab` is on screen.
    void updateHighlight(HighlightedTextView* view, const QString& text, const QFont& font, MeetingContentTab tab);
    void notesEdited();
    void summaryEdited();
    void saveSummaryIfGenerated();
    // A view that goes away saves a result not saved yet; while a generation runs for its record
    // it leaves that save to the window state: the tab is saved once the generation ends with a
    // changed summary.
    void saveSummaryWhenGenerationEnds();
    void openSettings();
    bool handleKey(QEvent* event);

    std::shared_ptr<OpenMeetingTab> tab_;
    QPointer<MeetingWindowState> state_;
    std::shared_ptr<WorkspaceService> workspace_;
    MeetingContentTab selected_ = MeetingContentTab::notes;
    Search search_;
    qsizetype segmentCount_ = 0;
    bool refreshPending_ = false;
    bool filterInstalled_ = false;

    QLineEdit* title_ = nullptr;
    QToolButton* detect_ = nullptr;
    ElidedLabel* date_ = nullptr;
    QLabel* importBadge_ = nullptr;
    QWidget* attendees_ = nullptr;
    QHBoxLayout* attendeeChips_ = nullptr;
    QList<std::pair<QString, bool>> shownAttendees_;
    QWidget* dateSpacer_ = nullptr;
    QPushButton* addToBrain_ = nullptr;
    QPushButton* addToBrainIcon_ = nullptr;
    ActiveTabRecordingIndicator* indicator_ = nullptr;

    QHBoxLayout* tabButtons_ = nullptr;
    QList<MeetingContentTab> shownTabs_;

    QWidget* searchBar_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QLabel* counter_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* clear_ = nullptr;

    QWidget* noAudio_ = nullptr;
    QWidget* fileNotice_ = nullptr;
    QLabel* fileNoticeText_ = nullptr;
    QPushButton* fileNoticeOpenOther_ = nullptr;

    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* bodyColumn_ = nullptr;
    QMap<MeetingContentTab, QWidget*> bodies_;
    QPropertyAnimation* scrollAnimation_ = nullptr;

    QWidget* transcriptBody_ = nullptr;
    QLabel* noTranscript_ = nullptr;
    QWidget* listening_ = nullptr;
    QVBoxLayout* rowColumn_ = nullptr;
    QWidget* liveLine_ = nullptr;
    QHash<QUuid, TranscriptSegmentRow*> rows_;
    QList<QUuid> rowOrder_;
    // shown rows still marked for an earlier query
    QList<QPointer<TranscriptSegmentRow>> pendingMarks_;
    bool markingScheduled_ = false;

    QToolButton* fileButton_ = nullptr;
    QLabel* segmentCountLabel_ = nullptr;

    std::shared_ptr<TextCleanupManager> cleanupManager_;
    // notes
    QStackedWidget* notesBody_ = nullptr;
    QTextEdit* notesEditor_ = nullptr;
    HighlightedTextView* notesHighlight_ = nullptr;
    // article
    QWidget* articleBody_ = nullptr;
    QLabel* noArticle_ = nullptr;
    QWidget* articleColumn_ = nullptr;
    QToolButton* articleLink_ = nullptr;
    QTextEdit* articleText_ = nullptr;
    HighlightedTextView* articleHighlight_ = nullptr;
    // summary
    QStackedWidget* summaryBody_ = nullptr;
    QWidget* summaryLiveNotice_ = nullptr;
    QWidget* summaryGenerating_ = nullptr;
    QWidget* summaryNoTranscript_ = nullptr;
    QWidget* summaryPanel_ = nullptr;
    QPushButton* generateSummary_ = nullptr;
    QPushButton* regenerateSummary_ = nullptr;
    QToolButton* customizeSummary_ = nullptr;
    QWidget* summaryPromptPanel_ = nullptr;
    QPropertyAnimation* summaryPromptAnimation_ = nullptr;
    QComboBox* summaryModelPicker_ = nullptr;
    QPlainTextEdit* summaryPromptEditor_ = nullptr;
    QStackedWidget* summaryText_ = nullptr;
    QTextEdit* summaryEditor_ = nullptr;
    HighlightedTextView* summaryHighlight_ = nullptr;
    bool showSummaryPrompt_ = false;
    // the summary when last seen, to tell a generation's result from an edit
    std::optional<QString> summarySeen_;
    // set while a body is given its text, so that only edits on screen write
    bool loadingText_ = false;
    // speakers
    QWidget* speakerReviewSection_ = nullptr;
    QLabel* speakerReviewErrorLine_ = nullptr;
    QVBoxLayout* speakerRowColumn_ = nullptr;
    QList<SpeakerReviewRow*> speakerRows_;
    QList<MeetingSpeakerReviewItem> shownSpeakerItems_;
    QHash<QString, QString> speakerLabelDrafts_;
    std::optional<QString> speakerReviewError_;
};
