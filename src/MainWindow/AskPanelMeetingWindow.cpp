/*
 * Lets the ask panel work on a MeetingWindowState that may be destroyed before this object. The
 * forwarding methods test the guarded pointer first and otherwise answer an empty value or do
 * nothing. setObservers turns the panel's callbacks into Qt connections and keeps their handles in
 * one list, so that a later call or the destructor can cut exactly those. The archive folder comes
 * from a static function and needs no live state.
 */
#include "MainWindow/AskPanelMeetingWindow.h"

AskPanelMeetingWindow::~AskPanelMeetingWindow()
{
    // The callbacks are connected with the state as their context, not this object, so Qt would
    // keep them connected for as long as the state lives. They have to be cut by handle here.
    for (const auto& connection : connections_) {
        QObject::disconnect(connection);
    }
}

void AskPanelMeetingWindow::setObservers(Observers observers)
{
    // A new set of observers replaces the old one instead of running beside it. With an empty set
    // this loop is all that takes effect, which is how the panel's model detaches itself.
    for (const auto& connection : std::exchange(connections_, {})) {
        QObject::disconnect(connection);
    }
    if (!state_) {
        return;
    }
    MeetingWindowState* state = state_.data();
    // A callback that is not set gets no connection, so no signal ends up calling an empty one.
    if (observers.pendingQAPromptChanged) {
        connections_ << QObject::connect(
            state, &MeetingWindowState::pendingQAPromptChanged, state, observers.pendingQAPromptChanged);
    }
    if (observers.pendingScopedQAPromptChanged) {
        connections_ << QObject::connect(
            state, &MeetingWindowState::pendingScopedQAPromptChanged, state, observers.pendingScopedQAPromptChanged);
    }
    if (observers.pendingDossierApplyChanged) {
        connections_ << QObject::connect(
            state, &MeetingWindowState::pendingDossierApplyChanged, state, observers.pendingDossierApplyChanged);
    }
}

MeetingTranscriptWindowController::AskQuestion AskPanelMeetingWindow::askQuestion() const
{
    // Null when the state is gone, so a caller has to test the result before calling it, as
    // askAcrossMeetings does.
    return state_ ? state_->onAskQuestion : nullptr;
}

MeetingTranscriptWindowController::MakeIndexBuilder AskPanelMeetingWindow::makeIndexBuilder() const
{
    return state_ ? state_->onMakeIndexBuilder : nullptr;
}

std::optional<QString> AskPanelMeetingWindow::pendingQAPrompt() const
{
    return state_ ? state_->pendingQAPrompt() : std::nullopt;
}

void AskPanelMeetingWindow::setPendingQAPrompt(const std::optional<QString>& value)
{
    if (state_) {
        state_->setPendingQAPrompt(value);
    }
}

std::optional<ScopedQAPrompt> AskPanelMeetingWindow::pendingScopedQAPrompt() const
{
    return state_ ? state_->pendingScopedQAPrompt() : std::nullopt;
}

void AskPanelMeetingWindow::setPendingScopedQAPrompt(const std::optional<ScopedQAPrompt>& value)
{
    if (state_) {
        state_->setPendingScopedQAPrompt(value);
    }
}

std::optional<AskPanelWindow::PendingDossierApply> AskPanelMeetingWindow::pendingDossierApply() const
{
    return state_ ? state_->pendingDossierApply() : std::nullopt;
}

void AskPanelMeetingWindow::setPendingDossierApply(const std::optional<PendingDossierApply>& value)
{
    if (state_) {
        state_->setPendingDossierApply(value);
    }
}

QList<std::shared_ptr<OpenIndexTab>> AskPanelMeetingWindow::indexTabs() const
{
    return state_ ? state_->indexTabs() : QList<std::shared_ptr<OpenIndexTab>>();
}

void AskPanelMeetingWindow::openFile(const QString& path)
{
    if (state_) {
        state_->openFile(path);
    }
}

void AskPanelMeetingWindow::openGeneratedWikiPage(const QString& path)
{
    if (state_) {
        state_->openGeneratedWikiPage(path);
    }
}

void AskPanelMeetingWindow::openIndexEntry(const IndexKind& kind, const QString& slug)
{
    if (state_) {
        state_->openIndexEntry(kind, slug);
    }
}

QString AskPanelMeetingWindow::archiveRoot() const
{
    return MeetingWindowState::saveDirectory();
}
