/*
 * Adapts a MeetingWindowState to the AskPanelWindow interface, so that the panel's model depends
 * on the interface alone. The object refers to the state without owning it, and holds the signal
 * connections it made on the panel's behalf.
 */
#pragma once
#include "MainWindow/AskPanelWindow.h"

#include <QPointer>

// The ask panel's view of the real window state. Once the state is gone every read answers
// nothing and every call does nothing. Main thread.
class AskPanelMeetingWindow : public AskPanelWindow {
public:
    // Taking a reference means that a state exists at construction; afterwards only the guarded
    // pointer is kept and ownership stays with the caller.
    explicit AskPanelMeetingWindow(MeetingWindowState& state)
        : state_(&state)
    {
    }
    ~AskPanelMeetingWindow() override;

    void setObservers(Observers observers) override;

    MeetingTranscriptWindowController::AskQuestion askQuestion() const override;
    MeetingTranscriptWindowController::MakeIndexBuilder makeIndexBuilder() const override;

    std::optional<QString> pendingQAPrompt() const override;
    void setPendingQAPrompt(const std::optional<QString>& value) override;
    std::optional<ScopedQAPrompt> pendingScopedQAPrompt() const override;
    void setPendingScopedQAPrompt(const std::optional<ScopedQAPrompt>& value) override;
    std::optional<PendingDossierApply> pendingDossierApply() const override;
    void setPendingDossierApply(const std::optional<PendingDossierApply>& value) override;

    QList<std::shared_ptr<OpenIndexTab>> indexTabs() const override;
    void openFile(const QString& path) override;
    void openGeneratedWikiPage(const QString& path) override;
    void openIndexEntry(const IndexKind& kind, const QString& slug) override;
    QString archiveRoot() const override;

private:
    // Turns null by itself when the state is destroyed, which is why the methods test it on each
    // call.
    QPointer<MeetingWindowState> state_;
    // Handles from the latest setObservers call; they are the only means of cutting these
    // connections without touching others on the same state.
    QList<QMetaObject::Connection> connections_;
};
