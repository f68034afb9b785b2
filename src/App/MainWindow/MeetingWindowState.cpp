/*
 * Holds what the main window shows and tells its views of changes through Qt signals: open tabs,
 * the selected surface, sidebar lists, sheet flags and pending requests. Setters are the one way
 * this code changes observed fields, so tab changes are made on a copy of the list and then set.
 * Starting a recording runs from the application's hook through the pending request to a new
 * selected tab, and a failure leads back to the consent dialog. Tab lists are updated before the
 * selection and before the recording hook is called, so that both work on the new list.
 */
#include "App/MainWindow/MeetingWindowState.h"

#include "App/MainWindow/SidebarRefreshWorker.h"
#include "App/MeetingRecordingStartError.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/WorkspaceService.h"
#include "Support/Notifications.h"

#include <QPointer>
#include <QUrl>

MeetingWindowState::MeetingWindowState(QObject* parent)
    : QObject(parent)
{
    const QPointer<MeetingWindowState> weak(this);
    sidebarRefresh_ = std::make_unique<SidebarRefreshWorker>(
        [this] {
            // Pairs the archive folder with the current count of synchronous folder loads, so that
            // a result read under an older count can be told apart when it is applied.
            return SidebarRefreshWorker::Context { saveDirectory(), wikiFolderLoads_ };
        },
        [weak](const SidebarSnapshot& snapshot) {
            // A result may be delivered after the state is gone; the QPointer is null by then and
            // the snapshot is dropped.
            if (weak) {
                weak->applySidebarSnapshot(snapshot);
            }
        });
    // A preference the disk did not take is said where a failed note save is.
    connect(&Notifications::instance(), &Notifications::fileNotSaved, this,
        [this](const QVariant& message) { setNoteSaveError(message.toString()); });
    // Every open note is followed on disk; the look runs after the change is complete.
    connect(this, &MeetingWindowState::tabsChanged, this, &MeetingWindowState::followTabFiles, Qt::QueuedConnection);
    connect(
        this, &MeetingWindowState::indexTabsChanged, this, &MeetingWindowState::followTabFiles, Qt::QueuedConnection);
}

// Defined here because the header only forward-declares SidebarRefreshWorker, which its unique_ptr
// needs complete to delete.
MeetingWindowState::~MeetingWindowState() = default;

// ---- Setters ----------------------------------------------------------------------------------

namespace {

// Stores and announces a value only when it differs, so setting an equal one from inside a slot
// cannot start a loop of signals. The field is assigned before the signal, so directly connected
// slots already read the new value. The signal must take no arguments.
template <typename T, typename Signal>
void assignObserved(MeetingWindowState* state, T& field, const T& value, Signal changed)
{
    if (!(field == value)) {
        field = value;
        Q_EMIT(state->*changed)();
    }
}

} // namespace

void MeetingWindowState::setPushToTalkDisplay(const QString& value)
{
    assignObserved(this, pushToTalkDisplay_, value, &MeetingWindowState::pushToTalkDisplayChanged);
}

void MeetingWindowState::setTabs(const QList<std::shared_ptr<OpenMeetingTab>>& value)
{
    // Stored and announced without a comparison, unlike the other fields: an equal list still
    // emits.
    tabs_ = value;
    // A recording tab gets its file once the capture has started, after the tab opened, and is
    // followed on disk only once it stops: both changes look at the files again and watch anew.
    for (const auto& tab : tabs_) {
        // Tabs that stay open pass through here on every set; UniqueConnection keeps them at one
        // connection each. It works only with a member function as the slot, so a lambda cannot
        // replace followTabFiles here.
        connect(tab.get(), &OpenMeetingTab::fileURLChanged, this, &MeetingWindowState::followTabFiles,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(tab.get(), &OpenMeetingTab::isRecordingChanged, this, &MeetingWindowState::followTabFiles,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    Q_EMIT tabsChanged();
}

void MeetingWindowState::setSelectedSurface(const MeetingSurface& value)
{
    assignObserved(this, selectedSurface_, value, &MeetingWindowState::selectedSurfaceChanged);
}

void MeetingWindowState::setShowSidebar(bool value)
{
    assignObserved(this, showSidebar_, value, &MeetingWindowState::showSidebarChanged);
}

void MeetingWindowState::setHistoryGroups(const QList<MeetingHistory::Group>& value)
{
    // Compared by content, so a refresh that read the same listing emits nothing and the views are
    // left alone.
    assignObserved(this, historyGroups_, value, &MeetingWindowState::historyGroupsChanged);
}

void MeetingWindowState::setShowConsentDialog(bool value)
{
    // Written out because this signal carries the new value, while assignObserved emits signals
    // without arguments.
    if (showConsentDialog_ != value) {
        showConsentDialog_ = value;
        Q_EMIT showConsentDialogChanged(value);
    }
}

void MeetingWindowState::setRecordingStartError(const std::optional<QString>& message)
{
    assignObserved(this, recordingStartError_, message, &MeetingWindowState::recordingStartErrorChanged);
}

void MeetingWindowState::setIndexItems(const IndexItems& value)
{
    assignObserved(this, indexItems_, value, &MeetingWindowState::indexItemsChanged);
}

void MeetingWindowState::setIndexTabs(const QList<std::shared_ptr<OpenIndexTab>>& value)
{
    indexTabs_ = value;
    Q_EMIT indexTabsChanged();
}

void MeetingWindowState::setShowBuildIndexSheet(bool value)
{
    assignObserved(this, showBuildIndexSheet_, value, &MeetingWindowState::showBuildIndexSheetChanged);
}

void MeetingWindowState::setPendingBuildIndexKind(const IndexKind& value)
{
    assignObserved(this, pendingBuildIndexKind_, value, &MeetingWindowState::pendingBuildIndexKindChanged);
}

void MeetingWindowState::presentBuildIndexSheet(const IndexKind& kind)
{
    // The kind goes first, so that whoever reacts to the sheet flag already reads the right kind.
    // With the sheet already up, only a changed kind is announced.
    setPendingBuildIndexKind(kind);
    setShowBuildIndexSheet(true);
}

void MeetingWindowState::setWikiProposals(const QList<WikiKindProposal>& value)
{
    assignObserved(this, wikiProposals_, value, &MeetingWindowState::wikiProposalsChanged);
}

void MeetingWindowState::setGeneratedWikiFolders(const QList<GeneratedWikiSidebarFolder>& value)
{
    assignObserved(this, generatedWikiFolders_, value, &MeetingWindowState::generatedWikiFoldersChanged);
}

void MeetingWindowState::setGeneratedWikiArchiveRoot(const std::optional<QString>& value)
{
    assignObserved(this, generatedWikiArchiveRoot_, value, &MeetingWindowState::generatedWikiArchiveRootChanged);
}

void MeetingWindowState::setShowNewWikiSheet(bool value)
{
    assignObserved(this, showNewWikiSheet_, value, &MeetingWindowState::showNewWikiSheetChanged);
}

void MeetingWindowState::setPendingGenerateWikiURL(const std::optional<QString>& value)
{
    // As with the other pending requests, an equal value emits nothing: the same request is
    // announced a second time only if the field was reset in between.
    assignObserved(this, pendingGenerateWikiURL_, value, &MeetingWindowState::pendingGenerateWikiURLChanged);
}

void MeetingWindowState::setPendingGenerateWikiBatch(bool value)
{
    assignObserved(this, pendingGenerateWikiBatch_, value, &MeetingWindowState::pendingGenerateWikiBatchChanged);
}

void MeetingWindowState::setPendingSecondBrainLint(bool value)
{
    assignObserved(this, pendingSecondBrainLint_, value, &MeetingWindowState::pendingSecondBrainLintChanged);
}

void MeetingWindowState::setIsGeneratingMeetingWiki(bool value)
{
    assignObserved(this, isGeneratingMeetingWiki_, value, &MeetingWindowState::isGeneratingMeetingWikiChanged);
}

void MeetingWindowState::setShowModelsSidebar(bool value)
{
    assignObserved(this, showModelsSidebar_, value, &MeetingWindowState::showModelsSidebarChanged);
}

void MeetingWindowState::setPendingQAPrompt(const std::optional<QString>& value)
{
    assignObserved(this, pendingQAPrompt_, value, &MeetingWindowState::pendingQAPromptChanged);
}

void MeetingWindowState::setPendingScopedQAPrompt(const std::optional<ScopedQAPrompt>& value)
{
    assignObserved(this, pendingScopedQAPrompt_, value, &MeetingWindowState::pendingScopedQAPromptChanged);
}

void MeetingWindowState::setPendingDossierApply(const std::optional<PendingDossierApply>& value)
{
    assignObserved(this, pendingDossierApply_, value, &MeetingWindowState::pendingDossierApplyChanged);
}

// ---- Derived ----------------------------------------------------------------------------------

std::optional<QUuid> MeetingWindowState::activeTabID() const
{
    // The case must be checked first, because an index tab's id is kept in the same field.
    if (selectedSurface_.kind != MeetingSurface::Case::tab) {
        return std::nullopt;
    }
    return selectedSurface_.id;
}

std::shared_ptr<OpenMeetingTab> MeetingWindowState::activeTab() const
{
    const auto id = activeTabID();
    if (!id) {
        return nullptr;
    }
    for (const auto& tab : tabs_) {
        if (tab->id() == *id) {
            return tab;
        }
    }
    return nullptr;
}

QString MeetingWindowState::saveDirectory()
{
    return MeetingTranscriptSettings::effectiveSaveDirectory();
}

// ---- Selection and closing --------------------------------------------------------------------

void MeetingWindowState::selectHome()
{
    setSelectedSurface(MeetingSurface::home());
}

void MeetingWindowState::selectTab(const QUuid& id)
{
    // The selection is set first because activeTab reads it. The file is looked at even when the
    // tab was already selected and no signal was sent; an id without a tab is still selected, but
    // nothing is looked at.
    setSelectedSurface(MeetingSurface::tab(id));
    if (const auto tab = activeTab()) {
        followTabFile(tab);
    }
}

void MeetingWindowState::callRecordingStateChanged() const
{
    if (onRecordingStateChanged) {
        onRecordingStateChanged();
    }
}

void MeetingWindowState::closeTab(QUuid id)
{
    // The session is stopped while the tab is still in the list. A tab without a session skips the
    // hook.
    for (const auto& tab : tabs_) {
        if (tab->id() == id) {
            if (tab->session() && onStopRecording) {
                onStopRecording(tab->session());
            }
            break;
        }
    }
    // Works on a copy, so that the list changes in one step through setTabs and its signal.
    auto remaining = tabs_;
    remaining.removeIf([&id](const std::shared_ptr<OpenMeetingTab>& tab) { return tab->id() == id; });
    setTabs(remaining);
    // Called after the removal, so that a closed recording no longer counts towards the floating
    // level.
    callRecordingStateChanged();
    // Slots connected directly to tabsChanged ran while the selection still named the removed tab,
    // when activeTab gives null. With tabs A, B and C, closing a selected A selects C; closing an
    // unselected one leaves the selection alone.
    if (selectedSurface_.isTab(id)) {
        setSelectedSurface(tabs_.isEmpty() ? MeetingSurface::home() : MeetingSurface::tab(tabs_.last()->id()));
    }
}

void MeetingWindowState::closeIndexTab(QUuid id)
{
    auto remaining = indexTabs_;
    remaining.removeIf([&id](const std::shared_ptr<OpenIndexTab>& tab) { return tab->id() == id; });
    setIndexTabs(remaining);
    // With index tabs X and Y and one meeting tab, closing a selected Y selects X, and closing X
    // then selects the meeting tab.
    if (selectedSurface_.isIndexTab(id)) {
        if (!indexTabs_.isEmpty()) {
            setSelectedSurface(MeetingSurface::indexTab(indexTabs_.last()->id()));
        } else if (!tabs_.isEmpty()) {
            setSelectedSurface(MeetingSurface::tab(tabs_.last()->id()));
        } else {
            setSelectedSurface(MeetingSurface::home());
        }
    }
}

// ---- Recording --------------------------------------------------------------------------------

void MeetingWindowState::clearPendingRecording()
{
    // Drops only the request; the start error and the consent dialog flag keep their values.
    pendingRecordingName.reset();
    pendingSourceURL.reset();
    pendingDetectedMeeting.reset();
    pendingCalendarEvent.reset();
}

void MeetingWindowState::startRecording(const QString& name, const std::optional<QString>& sourceURL,
    const std::optional<DetectedMeeting>& detectedMeeting, const std::optional<CalendarEvent>& calendarEvent)
{
    // A failed start parks the request again and shows the consent dialog with the reason, so
    // that its start button retries, also when the dialog was skipped.
    const auto keepRequest = [&](const QString& message) {
        // Assigned before the dialog flag is raised, so that the request and its reason are ready
        // when the dialog appears. A retry that fails with the same message while the dialog is up
        // changes neither observed value and emits nothing.
        pendingRecordingName = name;
        pendingSourceURL = sourceURL;
        pendingDetectedMeeting = detectedMeeting;
        pendingCalendarEvent = calendarEvent;
        setRecordingStartError(message);
        setShowConsentDialog(true);
    };
    if (!onStartRecording) {
        keepRequest(MeetingTranscriptWindowController::notReadyMessage());
        return;
    }
    std::shared_ptr<MeetingSession> session;
    // A start error gives its own localized text, another standard exception its what() read as
    // UTF-8. Anything not derived from either passes through to the caller, and the request is not
    // parked.
    try {
        session = onStartRecording(name, detectedMeeting);
    } catch (const MeetingRecordingStartError& error) {
        keepRequest(error.localizedDescription());
        return;
    } catch (const std::exception& error) {
        keepRequest(QString::fromUtf8(error.what()));
        return;
    }
    // A hook that returns no session counts as not ready; the code below dereferences the session.
    if (!session) {
        keepRequest(MeetingTranscriptWindowController::notReadyMessage());
        return;
    }
    // The arguments are references and are used again after this line, so a caller must pass
    // copies of the pending members: references to them would be empty by now, and the source and
    // the event would be lost.
    clearPendingRecording();
    setRecordingStartError(std::nullopt);
    setShowConsentDialog(false);
    // Applied before the tab is made, so that the tab opens on a session that already has its
    // event and notes.
    applyPendingContext(*session, sourceURL, calendarEvent);
    addRecordingTab(session);
    // Last, so that a start that failed above never opens the call.
    if (calendarEvent) {
        openMeetingLink(*calendarEvent);
    }
}

void MeetingWindowState::addRecordingTab(const std::shared_ptr<MeetingSession>& session)
{
    // The tab is shared and may outlive this state, so its callback holds only a weak pointer.
    const QPointer<MeetingWindowState> weak(this);
    auto tab = std::make_shared<OpenMeetingTab>(session->sharedTranscript(), session->fileURL(), session, [weak] {
        if (weak) {
            weak->callRecordingStateChanged();
        }
    });
    auto appended = tabs_;
    appended.append(tab);
    setTabs(appended);
    // Selected only once the tab is in the list, so that activeTab finds it when the selection
    // signal arrives.
    setSelectedSurface(MeetingSurface::tab(tab->id()));
    // The new tab may already be recording, with no later flag change to report it, so the hook is
    // called here.
    callRecordingStateChanged();
}

void MeetingWindowState::applyPendingContext(
    MeetingSession& session, const std::optional<QString>& sourceURL, const std::optional<CalendarEvent>& calendarEvent)
{
    if (calendarEvent) {
        session.applyCalendarEvent(*calendarEvent);
    }
    // Tests only for presence: an address that is present but empty still replaces the notes.
    if (sourceURL) {
        session.transcript().setNotes(QStringLiteral("Source: ") + *sourceURL + QStringLiteral("\n\n"));
    }
}

void MeetingWindowState::openMeetingLink(const CalendarEvent& event)
{
    if (!event.meetLink) {
        return;
    }
    // Strict parsing rejects a malformed address instead of repairing it. Text without a scheme
    // parses as a relative path with an empty host and is refused below, as is a mailto or file
    // address.
    const QUrl url(*event.meetLink, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        return;
    }
    // Without a workspace service the link is not opened, and the recording goes on.
    if (const auto& workspace = DesktopPlatform::services().workspace) {
        workspace->openURL(url);
    }
}
