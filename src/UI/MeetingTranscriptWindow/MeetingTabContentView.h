#pragma once
#include "Meeting/TranscriptSegment.h"
#include "UI/MeetingTranscriptWindow/MeetingContentTab.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ActiveTabRecordingIndicator;
class MeetingTranscript;
class MeetingWindowState;
class OpenMeetingTab;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TranscriptSegmentRow;
class WorkspaceService;

// The document view of one open meeting note: a recording, a note of the archive, an imported
// note or a saved web article. One column, top to bottom: the header (the title field, the date
// line with an import badge, the attendee chips, "Detect" while recording, "Add to Brain" and the
// recording badge), the content tabs, the find bar while it is open, the no-audio strip while the
// recording hears nothing, the selected tab's body in a scroll area, and the status bar (the
// note's file and the number of segments). The reading column is at most 720 wide with 48 of
// margin at each side, centred.
//
// It edits the meeting record in place (every keystroke of the title) and writes through the
// window state: Return in the title renames and saves this view's own tab (also when the view
// sits inside an index tab), "Add to Brain" saves it and then asks the window for a 2vo Vorez run.
// While it is on screen an application event filter takes Ctrl+F (open or close the find bar),
// Escape (close it), Ctrl+G and Shift+Ctrl+G (next and previous match) from its own window; every
// other key passes on. The bodies of the notes, article and summary tabs and the speaker review
// are hosted slots (`notesContent`, `articleContent`, `summaryContent`, `speakerReviewSection`).
// Main thread.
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
    static QList<TranscriptSegment> filteredSegments(const QList<TranscriptSegment>& segments, const QString& searchText);
    static TranscriptContent transcriptContent(const QList<TranscriptSegment>& segments, bool isRecording, const QString& searchText,
                                               bool hasSpeakerReviewItems);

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

    QLineEdit* titleField() const { return title_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QLineEdit* searchField() const { return searchField_; }
    QWidget* searchBar() const { return searchBar_; }
    QWidget* noAudioWarning() const { return noAudio_; }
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
    QWidget* makeStatusBar();
    QWidget* makeTranscriptBody();
    // Wraps `content` in the centred reading column.
    static QWidget* readingColumn(QWidget* content, int top, int bottom);

    void scheduleRefresh();
    void refresh();
    void refreshHeader();
    void refreshAttendees();
    void refreshContentTabBar();
    void refreshStatusBar();
    void refreshSearchBar();
    void refreshNoAudioWarning();
    void refreshAddToBrain();
    void showSelectedBody();
    // The body of the selected tab, made on first use (the transcript's is kept).
    QWidget* contentForTab(MeetingContentTab tab);
    void rebuildTranscript();
    void followNewestSegment();
    void scrollRowIntoView(TranscriptSegmentRow* row, bool animated);
    void revealFile();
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
    QLabel* date_ = nullptr;
    QLabel* importBadge_ = nullptr;
    QWidget* attendees_ = nullptr;
    QHBoxLayout* attendeeChips_ = nullptr;
    QList<std::pair<QString, bool>> shownAttendees_;
    QWidget* dateSpacer_ = nullptr;
    QPushButton* addToBrain_ = nullptr;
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

    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* bodyColumn_ = nullptr;
    QMap<MeetingContentTab, QWidget*> bodies_;
    QPropertyAnimation* scrollAnimation_ = nullptr;

    QWidget* transcriptBody_ = nullptr;
    QWidget* speakerReviewSlot_ = nullptr;
    QLabel* noTranscript_ = nullptr;
    QWidget* listening_ = nullptr;
    QVBoxLayout* rowColumn_ = nullptr;
    QWidget* liveLine_ = nullptr;
    QHash<QUuid, TranscriptSegmentRow*> rows_;
    QList<QUuid> rowOrder_;

    QToolButton* fileButton_ = nullptr;
    QLabel* segmentCountLabel_ = nullptr;
};
