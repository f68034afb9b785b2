#pragma once
// The main window's documents: open tabs, note and page edits, the sidebar's data. Its widgets are
// in UI/MainWindow/ and the widget-free state of its views and sheets in MainWindow/.
#include "App/MainWindow/GeneratedWikiSidebarFolder.h"
#include "App/MainWindow/IndexHistoryItem.h"
#include "App/MainWindow/MeetingSurface.h"
#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowStateError.h"
#include "App/MainWindow/NavTabContent.h"
#include "App/MainWindow/OpenIndexTab.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "App/ScopedQAPrompt.h"
#include "Calendar/CalendarEvent.h"
#include "Indexing/IndexKind.h"
#include "Indexing/WikiKindProposal.h"
#include "Meeting/DetectedMeeting.h"
#include "Meeting/MeetingHistory.h"
#include "Wiki/GeneratedWikiPage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class MeetingSession;
class SidebarRefreshWorker;
struct SidebarSnapshot;

// The main window's one state object: the open meeting tabs and index tabs (with their back
// history), the selected surface, the sidebar lists read from the archive, the sheet flags, the
// one-shot requests views make of each other ("pending…"), and the callbacks through which the
// window reaches the application object (copied in by the controller when it builds the state).
// It owns no engine. Every file read of the window's open operations happens here, on the main
// thread, but for the first part of a large note (read on a worker); the sidebar's periodic lists
// (`loadHistory`, `loadIndexes`) are read on a worker and only applied here (SidebarRefreshWorker).
//
// Observed fields are Qt properties: each setter emits its change signal when the value changes
// (lists of tabs on every set). The archive folder (`saveDirectory`) is asked afresh at every use.
// Failures of the window's file reads are one line on standard output ("MeetingWindowState: failed
// to load …"); a meeting note that cannot be opened also opens a tab that says why, the other
// reads leave the window as it was. Main thread.
class MeetingWindowState : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QString pushToTalkDisplay READ pushToTalkDisplay WRITE setPushToTalkDisplay NOTIFY pushToTalkDisplayChanged)
    Q_PROPERTY(QList<std::shared_ptr<OpenMeetingTab>> tabs READ tabs WRITE setTabs NOTIFY tabsChanged)
    Q_PROPERTY(
        MeetingSurface selectedSurface READ selectedSurface WRITE setSelectedSurface NOTIFY selectedSurfaceChanged)
    Q_PROPERTY(bool showSidebar READ showSidebar WRITE setShowSidebar NOTIFY showSidebarChanged)
    Q_PROPERTY(QList<MeetingHistory::Group> historyGroups READ historyGroups WRITE setHistoryGroups NOTIFY
            historyGroupsChanged)
    Q_PROPERTY(bool showConsentDialog READ showConsentDialog WRITE setShowConsentDialog NOTIFY showConsentDialogChanged)
    Q_PROPERTY(std::optional<QString> recordingStartError READ recordingStartError WRITE setRecordingStartError NOTIFY
            recordingStartErrorChanged)
    Q_PROPERTY(IndexItems indexItems READ indexItems WRITE setIndexItems NOTIFY indexItemsChanged)
    Q_PROPERTY(QList<std::shared_ptr<OpenIndexTab>> indexTabs READ indexTabs WRITE setIndexTabs NOTIFY indexTabsChanged)
    Q_PROPERTY(bool showBuildIndexSheet READ showBuildIndexSheet WRITE setShowBuildIndexSheet NOTIFY
            showBuildIndexSheetChanged)
    Q_PROPERTY(IndexKind pendingBuildIndexKind READ pendingBuildIndexKind WRITE setPendingBuildIndexKind NOTIFY
            pendingBuildIndexKindChanged)
    Q_PROPERTY(
        QList<WikiKindProposal> wikiProposals READ wikiProposals WRITE setWikiProposals NOTIFY wikiProposalsChanged)
    Q_PROPERTY(QList<GeneratedWikiSidebarFolder> generatedWikiFolders READ generatedWikiFolders WRITE
            setGeneratedWikiFolders NOTIFY generatedWikiFoldersChanged)
    Q_PROPERTY(std::optional<QString> generatedWikiArchiveRoot READ generatedWikiArchiveRoot WRITE
            setGeneratedWikiArchiveRoot NOTIFY generatedWikiArchiveRootChanged)
    Q_PROPERTY(bool showNewWikiSheet READ showNewWikiSheet WRITE setShowNewWikiSheet NOTIFY showNewWikiSheetChanged)
    Q_PROPERTY(std::optional<QString> pendingGenerateWikiURL READ pendingGenerateWikiURL WRITE setPendingGenerateWikiURL
            NOTIFY pendingGenerateWikiURLChanged)
    Q_PROPERTY(bool pendingGenerateWikiBatch READ pendingGenerateWikiBatch WRITE setPendingGenerateWikiBatch NOTIFY
            pendingGenerateWikiBatchChanged)
    Q_PROPERTY(bool pendingSecondBrainLint READ pendingSecondBrainLint WRITE setPendingSecondBrainLint NOTIFY
            pendingSecondBrainLintChanged)
    Q_PROPERTY(bool isGeneratingMeetingWiki READ isGeneratingMeetingWiki WRITE setIsGeneratingMeetingWiki NOTIFY
            isGeneratingMeetingWikiChanged)
    Q_PROPERTY(bool showModelsSidebar READ showModelsSidebar WRITE setShowModelsSidebar NOTIFY showModelsSidebarChanged)
    Q_PROPERTY(std::optional<QString> pendingQAPrompt READ pendingQAPrompt WRITE setPendingQAPrompt NOTIFY
            pendingQAPromptChanged)
    Q_PROPERTY(std::optional<ScopedQAPrompt> pendingScopedQAPrompt READ pendingScopedQAPrompt WRITE
            setPendingScopedQAPrompt NOTIFY pendingScopedQAPromptChanged)
    Q_PROPERTY(std::optional<PendingDossierApply> pendingDossierApply READ pendingDossierApply WRITE
            setPendingDossierApply NOTIFY pendingDossierApplyChanged)

public:
    // The dossier an answer of the ask panel may be applied to.
    struct PendingDossierApply {
        IndexKind kind;
        QString slug;
        QString canonicalName;

        friend bool operator==(const PendingDossierApply&, const PendingDossierApply&) = default;
    };
    using IndexItems = QHash<IndexKind, QList<IndexHistoryItem>>;

    explicit MeetingWindowState(QObject* parent = nullptr);
    ~MeetingWindowState() override;

    // ---- Fields, in order --------------------------------------------------------------------
    // 1
    MeetingTranscriptWindowController::AskQuestion onAskQuestion;
    // 2
    const QString& pushToTalkDisplay() const { return pushToTalkDisplay_; }
    void setPushToTalkDisplay(const QString& value);
    // 3
    const QList<std::shared_ptr<OpenMeetingTab>>& tabs() const { return tabs_; }
    void setTabs(const QList<std::shared_ptr<OpenMeetingTab>>& value);
    // 4
    const MeetingSurface& selectedSurface() const { return selectedSurface_; }
    void setSelectedSurface(const MeetingSurface& value);
    // 5
    bool showSidebar() const { return showSidebar_; }
    void setShowSidebar(bool value);
    // 6
    const QList<MeetingHistory::Group>& historyGroups() const { return historyGroups_; }
    void setHistoryGroups(const QList<MeetingHistory::Group>& value);
    // 7
    bool showConsentDialog() const { return showConsentDialog_; }
    void setShowConsentDialog(bool value);
    // 8
    const std::optional<QString>& recordingStartError() const { return recordingStartError_; }
    void setRecordingStartError(const std::optional<QString>& message);
    // 9–12: the request waiting for consent, or kept after a failed start.
    std::optional<QString> pendingRecordingName;
    std::optional<QString> pendingSourceURL;
    std::optional<DetectedMeeting> pendingDetectedMeeting;
    std::optional<CalendarEvent> pendingCalendarEvent;
    // 13: called whenever the set of recording tabs or a tab's recording flag changes.
    std::function<void()> onRecordingStateChanged;
    // 14–23
    std::function<void()> onOpenSettings;
    MeetingTranscriptWindowController::StartRecording onStartRecording;
    std::function<void(std::shared_ptr<MeetingSession>)> onStopRecording;
    std::function<void(std::shared_ptr<MeetingTranscript>)> onGenerateSummary;
    // Stops the summary being generated for the record (the summary's Stop).
    std::function<void(std::shared_ptr<MeetingTranscript>)> onStopSummary;
    std::function<QList<MeetingSpeakerReviewItem>(const MeetingTranscript&)> onLoadSpeakerReviewItems;
    std::function<std::expected<void, QString>(
        MeetingTranscript&, const QString& currentDisplayName, const QString& newDisplayName)>
        onUpdateSpeakerLabel;
    MeetingTranscriptWindowController::MakeIndexBuilder onMakeIndexBuilder;
    MeetingTranscriptWindowController::GenerateWikiProposals onGenerateWikiProposals;
    MeetingTranscriptWindowController::ApproveWikiKind onApproveWikiKind;
    MeetingTranscriptWindowController::GenerateMeetingWiki onGenerateMeetingWiki;
    // 24
    const IndexItems& indexItems() const { return indexItems_; }
    void setIndexItems(const IndexItems& value);
    // 25
    const QList<std::shared_ptr<OpenIndexTab>>& indexTabs() const { return indexTabs_; }
    void setIndexTabs(const QList<std::shared_ptr<OpenIndexTab>>& value);
    // 26
    bool showBuildIndexSheet() const { return showBuildIndexSheet_; }
    void setShowBuildIndexSheet(bool value);
    // 27
    const IndexKind& pendingBuildIndexKind() const { return pendingBuildIndexKind_; }
    void setPendingBuildIndexKind(const IndexKind& value);
    // Sets the kind to build, then raises the build sheet.
    void presentBuildIndexSheet(const IndexKind& kind);
    // 28
    const QList<WikiKindProposal>& wikiProposals() const { return wikiProposals_; }
    void setWikiProposals(const QList<WikiKindProposal>& value);
    // 29
    const QList<GeneratedWikiSidebarFolder>& generatedWikiFolders() const { return generatedWikiFolders_; }
    void setGeneratedWikiFolders(const QList<GeneratedWikiSidebarFolder>& value);
    // 30
    const std::optional<QString>& generatedWikiArchiveRoot() const { return generatedWikiArchiveRoot_; }
    void setGeneratedWikiArchiveRoot(const std::optional<QString>& value);
    // 31
    bool showNewWikiSheet() const { return showNewWikiSheet_; }
    void setShowNewWikiSheet(bool value);
    // 32
    const std::optional<QString>& pendingGenerateWikiURL() const { return pendingGenerateWikiURL_; }
    void setPendingGenerateWikiURL(const std::optional<QString>& value);
    // 33
    bool pendingGenerateWikiBatch() const { return pendingGenerateWikiBatch_; }
    void setPendingGenerateWikiBatch(bool value);
    // 34
    bool pendingSecondBrainLint() const { return pendingSecondBrainLint_; }
    void setPendingSecondBrainLint(bool value);
    // 35
    bool isGeneratingMeetingWiki() const { return isGeneratingMeetingWiki_; }
    void setIsGeneratingMeetingWiki(bool value);
    // 36
    bool showModelsSidebar() const { return showModelsSidebar_; }
    void setShowModelsSidebar(bool value);
    // 37
    const std::optional<QString>& pendingQAPrompt() const { return pendingQAPrompt_; }
    void setPendingQAPrompt(const std::optional<QString>& value);
    // 38
    const std::optional<ScopedQAPrompt>& pendingScopedQAPrompt() const { return pendingScopedQAPrompt_; }
    void setPendingScopedQAPrompt(const std::optional<ScopedQAPrompt>& value);
    // 39
    const std::optional<PendingDossierApply>& pendingDossierApply() const { return pendingDossierApply_; }
    void setPendingDossierApply(const std::optional<PendingDossierApply>& value);

    // ---- Derived ------------------------------------------------------------------------------
    // The id of the selected meeting tab; none for an index tab or home.
    std::optional<QUuid> activeTabID() const;
    // The first meeting tab with that id; none when it has gone.
    std::shared_ptr<OpenMeetingTab> activeTab() const;
    // The archive folder, asked afresh.
    static QString saveDirectory();

    // ---- Selection and closing (MeetingWindowState.cpp) ----------------------------------------
    void selectHome();
    // Neither checks that the tab exists.
    void selectTab(const QUuid& id);
    // Stops the tab's session through onStopRecording (whether it still records or not), removes
    // the tab, calls onRecordingStateChanged, and moves a selection that named it to the last
    // meeting tab or home (never an index tab). The id is taken by value: a caller's reference
    // into the tab being closed would be gone once the tab is.
    void closeTab(QUuid id);
    // Removes the tab; a selection that named it moves to the last index tab, else the last
    // meeting tab, else home.
    void closeIndexTab(QUuid id);

    // ---- Recording ------------------------------------------------------------------------------
    void clearPendingRecording();
    // Starts a recording through onStartRecording. On success the pending request and the start
    // error are cleared, the consent dialog is hidden, the pending context is applied and the
    // session's tab opens (then a calendar event's meeting link is opened); on failure (or without
    // the hook) the request is kept in the pending members, the failure's text becomes the start
    // error and the consent dialog shows it.
    void startRecording(const QString& name, const std::optional<QString>& sourceURL,
        const std::optional<DetectedMeeting>& detectedMeeting, const std::optional<CalendarEvent>& calendarEvent);
    // A new meeting tab bound to the session, appended and selected; onRecordingStateChanged is
    // called at once.
    void addRecordingTab(const std::shared_ptr<MeetingSession>& session);
    // The calendar event (title and attendees) goes to the session; a source address replaces the
    // notes with "Source: <address>" and an empty line.
    void applyPendingContext(MeetingSession& session, const std::optional<QString>& sourceURL,
        const std::optional<CalendarEvent>& calendarEvent);
    // Opens the event's call address with the desktop's default handler, only when it is an http
    // or https address (an invite's link of another scheme could launch a local program).
    void openMeetingLink(const CalendarEvent& event);

    // ---- Opening content (MeetingWindowStateOpening.cpp) ----------------------------------------
    // Each selects a tab whose current content is the same item, else reads it and opens a new
    // tab, which it selects. A CSV file (any case of ".csv") opens as a table.
    //
    // A note larger than the editor takes in one frame (NoteFileReader::editableBytes) opens at
    // once in a tab that says it is loading; its first part is read on a worker and shown
    // read-only, with a notice of its size. A note that cannot be read opens a tab that says why
    // (a link loop, a link to nothing, binary data, text that is not UTF-8) besides the line on
    // standard output; for text in another encoding the tab offers `openReadOnly`.
    void openFile(const QString& url);
    // Shows the note of a tab that is not in the editor read-only in `encoding` (an ICU name), its
    // first part read on a worker.
    void openReadOnly(const std::shared_ptr<OpenMeetingTab>& tab, const QString& encoding);
    void openGeneratedWikiPage(const QString& url);
    void openIndexEntry(const IndexKind& kind, const QString& slug);
    void openIndexList(const IndexKind& kind);
    void openSecondBrain();
    // Always a new index tab.
    void openMeetingInNewIndexTab(const QString& relativePath);
    std::optional<NavTabContent> loadGeneratedWikiPageContent(const QString& url);
    // A slug holding "/", or "." or "..", is refused like a missing dossier.
    std::optional<NavTabContent> loadIndexEntryContent(const IndexKind& kind, const QString& slug);
    // An absolute path, or one that leaves the archive folder, gives nothing, as a missing file.
    std::optional<NavTabContent> loadMeetingContent(const QString& relativePath);
    // The page file a wikilink names: by file name first, then by the pages' names, aliases and
    // source meetings.
    std::optional<QString> resolveGeneratedWikilink(const QString& slug);
    static std::optional<QString> findGeneratedWikiPageByMetadata(const QString& archiveRoot, const QString& slug);

    // ---- Lookup keys of a page body ---------------------------------------------------------------
    // The items of the body's "## Aliases" list.
    static QStringList aliases(const QString& body);
    // The items of the body's "## Source Meetings" list, without backquotes.
    static QStringList sourceMeetingPaths(const QString& body);
    // The path (trimmed of white space and backquotes), its file name and that name without its
    // extension; nothing for an empty path.
    static QStringList sourcePathCandidates(const QString& path);

    // ---- Sidebar data (MeetingWindowStateSidebar.cpp) ----------------------------------------------
    // Both read on the sidebar worker and apply the result here later; a request made while a
    // read runs is folded into one more read after it.
    // The archive listing, then the 2vo Vorez folders.
    void loadHistory();
    // The dossiers of every kind, then the proposed kinds.
    void loadIndexes();
    // Both of the above in one read.
    void loadSidebarLists();
    // Synchronous: the 2vo Vorez folders of the archive folder.
    void loadGeneratedWikiFolders();
    // The six folders of `<root>/wikis`, pages in localized case-insensitive title order.
    static QList<GeneratedWikiSidebarFolder> makeGeneratedWikiFolders(const QString& archiveRoot);
    // The archive roots a 2vo Vorez is looked for in: the archive folder.
    QStringList generatedWikiArchiveCandidates() const;
    // The `wikis` folder to reveal: of the root the folders were read from, else of the archive.
    QString generatedWikiRootForDisplay() const;
    void openAirtableTable(const QString& url);
    static std::expected<AirtableTablePreview, QString> loadAirtableTablePreview(const QString& url);
    static QList<QStringList> parseCSV(const QString& text);
    // What the sidebar worker read, applied to the fields (main thread).
    void applySidebarSnapshot(const SidebarSnapshot& snapshot);
    SidebarRefreshWorker& sidebarRefresh() { return *sidebarRefresh_; }

    // ==== Recording requests, note edits, 2vo Vorez page edits and the 2vo Vorez archive ======
    // (MeetingWindowStateRecording.cpp, MeetingWindowStateNoteEdits.cpp,
    // MeetingWindowStatePageEdits.cpp, MeetingWindowStatePageText.cpp,
    // MeetingWindowStateArchive.cpp)
    Q_PROPERTY(std::optional<QString> noteSaveError READ noteSaveError NOTIFY noteSaveErrorChanged)

public:
    // Requests named "Quick Note — <short time>" and "Ad Hoc Meeting — <short time>" (the
    // locale's short time of `recordingNameClock`, the system clock by default).
    void startNewNote();
    void startAdHocCall();
    void startWithGeneratedName(const QString& prefix);
    std::function<QDateTime()> recordingNameClock;
    // A request named after the event, which goes with it.
    void startCalendarMeeting(const CalendarEvent& event);
    // Clears an earlier request and its error, then starts at once when `skipConsent` or the
    // stored "skipConsentDialog" (read at each request) says so; otherwise parks the request
    // and shows the consent dialog.
    void requestRecording(const QString& name, bool skipConsent, const std::optional<QString>& sourceURL,
        const std::optional<DetectedMeeting>& detectedMeeting, const std::optional<CalendarEvent>& calendarEvent);
    // The consent dialog's buttons: start the parked request (nothing when none is parked), or
    // hide the dialog and drop it.
    void confirmRecording();
    void cancelRecording();
    // Some meeting tab records.
    bool hasActiveRecording() const;

    // Writes the tab's note when it was edited, then records the change in the archive's change
    // log. The file is replaced only while it still holds what the tab last read or wrote; when
    // it was changed, moved or deleted in another program, it stays as it is: the tab's version
    // goes beside it as "<name> (conflict <time>).md", the tab goes on with that copy, shows a
    // notice naming both, and the change log records the copy ("keep_conflicting_meeting_note").
    // A failed write prints "<why>: “<file>” was not saved", keeps the tab edited and the file
    // as it was, and shows the message in `noteSaveError` until the next good save. The tab need
    // not be one of the window's meeting tabs: a meeting shown inside an index tab saves through
    // it too.
    void saveTab(const std::shared_ptr<OpenMeetingTab>& tab);
    // A tab over the note file, with the version it read.
    static std::expected<std::shared_ptr<OpenMeetingTab>, QString> readNoteTab(const QString& path);
    // Looks at the tab's file: a change made elsewhere is taken into a tab without edits of its
    // own (an edited tab keeps both at its next save); a file gone from its place gives the tab
    // a notice and nothing is written there. A recording tab is left to its session.
    void followTabFile(const std::shared_ptr<OpenMeetingTab>& tab);
    // The same for every open note (meeting tabs and meetings inside index tabs), and watches
    // their files and folders, so that a change made elsewhere shows without a click. Called
    // whenever the tabs change, a meeting tab's file or recording state changes, a tab is
    // selected and the window becomes active.
    void followTabFiles();
    // The meeting tabs and the meetings shown in index tabs.
    QList<std::shared_ptr<OpenMeetingTab>> openNoteTabs() const;
    // The time a conflict copy is named after (the system clock by default).
    std::function<QDateTime()> conflictClock;
    // Moves the tab's file to the slug of its meeting name (not onto an existing file), points
    // the tab and its session at it, and saves.
    void renameTab(const std::shared_ptr<OpenMeetingTab>& tab);
    // The two above for the selected meeting tab (nothing without one).
    void saveActiveTab();
    void renameActiveTab();
    const std::optional<QString>& noteSaveError() const { return noteSaveError_; }
    void setNoteSaveError(const std::optional<QString>& value);

    // The three 2vo Vorez page edits read the page file again, rewrite its text, write it (moving it when
    // its name or folder changes), record the change in the archive's change log once the write
    // (and the old file's removal) succeeded, reload the sidebar's 2vo Vorez folders and give the
    // page as now stored. Refusals and file-system failures come back as the error; a refusal
    // changes nothing on disk.
    std::expected<GeneratedWikiPage, MeetingWindowStateError> saveGeneratedWikiPage(
        const GeneratedWikiPage& page, const QString& body);
    std::expected<GeneratedWikiPage, MeetingWindowStateError> renameGeneratedWikiPage(
        const GeneratedWikiPage& page, const QString& newName);
    std::expected<GeneratedWikiPage, MeetingWindowStateError> changeGeneratedWikiPageType(
        const GeneratedWikiPage& page, const QString& newType);

    // The page-text rules of the edits. Lines are split at "\n" only; values written into a
    // frontmatter keep to one line (each line break becomes a space). The three that stamp
    // "updated_at" read the wiki's clock.
    static QString setFrontmatterValue(const QString& key, const QString& value, const QString& frontmatter);
    static bool frontmatterContains(const QString& key, const QString& frontmatter);
    static QString replaceBodyAndMarkUserEdited(const QString& text, const QString& body);
    static std::optional<QString> firstMarkdownHeading(const QString& body);
    static QString replaceFirstMarkdownHeading(const QString& body, const QString& title);
    static QString addAlias(const QString& alias, const QString& body);
    static QString bodyPreservingOldTitleAlias(const QString& body, const QString& oldTitle);
    // "+N lines, -M lines" over the sets of non-blank lines.
    static QString diffSummary(const QString& before, const QString& after);
    static QString renameGeneratedWikiText(const QString& text, const GeneratedWikiPage& page, const QString& newName);
    static QString changeGeneratedWikiTypeText(
        const QString& text, const GeneratedWikiPage& page, const QString& newType);
    // "person", "company", "concept" for their accepted words; any other text trimmed and
    // lower-cased.
    static QString normalizedGeneratedWikiEntityType(const QString& type);
    // "people", "companies", or "concepts" for every other type.
    static QString generatedWikiCategory(const QString& pageType);
    static bool isEntityPageType(const QString& type);
    // The path below `root` by whole path components; nothing for a file outside it.
    static std::optional<QString> relativePath(const QString& file, const QString& root);

    // Moves the archive's "wikis", ".vorntsaffel/history" and ".indexes/_cards" into a new dated
    // folder in `destination` with a manifest, all or nothing, and gives that folder. The root
    // is `generatedWikiArchiveRoot`, else the archive folder.
    std::expected<QString, MeetingWindowStateError> archiveSecondBrain(const QString& destination);
    // The first of `name`, `name` + " 2", " 3", … at whose path in `folder` nothing exists.
    static QString uniqueArchiveFolder(const QString& name, const QString& folder);
    // How the archive moves one item (the rename of the file system, a copy across file
    // systems); tests replace it to fail a move.
    using ArchiveItemMover = std::function<std::expected<void, QString>(const QString& from, const QString& to)>;
    ArchiveItemMover archiveItemMover;
    static std::expected<void, QString> moveArchiveItem(const QString& from, const QString& to);
Q_SIGNALS:
    void noteSaveErrorChanged();

private:
    void keepBothVersions(
        const std::shared_ptr<OpenMeetingTab>& tab, const QString& text, const std::optional<QByteArray>& onDisk);

    std::optional<QString> noteSaveError_;
    class QFileSystemWatcher* noteWatcher_ = nullptr;

public:
    // ==== End of recording requests, note edits, page edits and the archive ===================

Q_SIGNALS:
    void pushToTalkDisplayChanged();
    void tabsChanged();
    void selectedSurfaceChanged();
    void showSidebarChanged();
    void historyGroupsChanged();
    void showConsentDialogChanged(bool value);
    void recordingStartErrorChanged();
    void indexItemsChanged();
    void indexTabsChanged();
    void showBuildIndexSheetChanged();
    void pendingBuildIndexKindChanged();
    void wikiProposalsChanged();
    void generatedWikiFoldersChanged();
    void generatedWikiArchiveRootChanged();
    void showNewWikiSheetChanged();
    void pendingGenerateWikiURLChanged();
    void pendingGenerateWikiBatchChanged();
    void pendingSecondBrainLintChanged();
    void isGeneratingMeetingWikiChanged();
    void showModelsSidebarChanged();
    void pendingQAPromptChanged();
    void pendingScopedQAPromptChanged();
    void pendingDossierApplyChanged();
    // The opening of the meeting tab with that id changed (loaded, failed, shown read-only).
    void noteOpeningChanged(const QUuid& tabID);

private:
    void appendIndexTab(NavTabContent content);
    // The first index tab whose current content passes `matches`, selected; false when none.
    bool selectIndexTabShowing(const std::function<bool(const NavTabContent&)>& matches);
    void callRecordingStateChanged() const;
    // A new meeting tab over the file with the opening (and a transcript that holds only the
    // file's name), appended and selected.
    std::shared_ptr<OpenMeetingTab> appendNoteTab(const QString& url, const OpenMeetingTab::Opening& opening);
    // Reads the first part of the tab's note on a worker and shows it read-only in the tab.
    void readNoteStart(const std::shared_ptr<OpenMeetingTab>& tab, const QString& encoding);
    void setNoteOpening(const std::shared_ptr<OpenMeetingTab>& tab, const OpenMeetingTab::Opening& opening);
    // One line on standard output.
    static void writeFailureLine(const QString& line);

    QString pushToTalkDisplay_;
    QList<std::shared_ptr<OpenMeetingTab>> tabs_;
    MeetingSurface selectedSurface_ = MeetingSurface::home();
    bool showSidebar_ = true;
    QList<MeetingHistory::Group> historyGroups_;
    bool showConsentDialog_ = false;
    std::optional<QString> recordingStartError_;
    IndexItems indexItems_;
    QList<std::shared_ptr<OpenIndexTab>> indexTabs_;
    bool showBuildIndexSheet_ = false;
    IndexKind pendingBuildIndexKind_ = IndexKind::people();
    QList<WikiKindProposal> wikiProposals_;
    QList<GeneratedWikiSidebarFolder> generatedWikiFolders_;
    std::optional<QString> generatedWikiArchiveRoot_;
    bool showNewWikiSheet_ = false;
    std::optional<QString> pendingGenerateWikiURL_;
    bool pendingGenerateWikiBatch_ = false;
    bool pendingSecondBrainLint_ = false;
    bool isGeneratingMeetingWiki_ = false;
    bool showModelsSidebar_ = false;
    std::optional<QString> pendingQAPrompt_;
    std::optional<ScopedQAPrompt> pendingScopedQAPrompt_;
    std::optional<PendingDossierApply> pendingDossierApply_;

    // Counts the synchronous folder loads, so that a worker's older read of the folders is not
    // applied over a newer one.
    quint64 wikiFolderLoads_ = 0;
    std::unique_ptr<SidebarRefreshWorker> sidebarRefresh_;
};
