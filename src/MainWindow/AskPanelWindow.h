#pragma once
#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenIndexTab.h"
#include "App/ScopedQAPrompt.h"
#include "Indexing/IndexKind.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the ask panel needs of the main window's state: the question and index-builder hooks,
// the three pending requests (and word when they change), the open index tabs, the open
// operations and the archive folder. `AskPanelMeetingWindow` is the one over the real window
// state; tests give a stub. Main thread.
class AskPanelWindow {
public:
    using PendingDossierApply = MeetingWindowState::PendingDossierApply;

    // Called after each change of the entry, on the main thread.
    struct Observers {
        std::function<void()> pendingQAPromptChanged;
        std::function<void()> pendingScopedQAPromptChanged;
        std::function<void()> pendingDossierApplyChanged;
    };

    virtual ~AskPanelWindow() = default;

    virtual void setObservers(Observers observers) = 0;

    virtual MeetingTranscriptWindowController::AskQuestion askQuestion() const = 0;
    virtual MeetingTranscriptWindowController::MakeIndexBuilder makeIndexBuilder() const = 0;

    virtual std::optional<QString> pendingQAPrompt() const = 0;
    virtual void setPendingQAPrompt(const std::optional<QString>& value) = 0;
    virtual std::optional<ScopedQAPrompt> pendingScopedQAPrompt() const = 0;
    virtual void setPendingScopedQAPrompt(const std::optional<ScopedQAPrompt>& value) = 0;
    virtual std::optional<PendingDossierApply> pendingDossierApply() const = 0;
    virtual void setPendingDossierApply(const std::optional<PendingDossierApply>& value) = 0;

    virtual QList<std::shared_ptr<OpenIndexTab>> indexTabs() const = 0;
    virtual void openFile(const QString& path) = 0;
    virtual void openGeneratedWikiPage(const QString& path) = 0;
    virtual void openIndexEntry(const IndexKind& kind, const QString& slug) = 0;

    // The archive folder, asked afresh.
    virtual QString archiveRoot() const = 0;
};
