#pragma once
#include "Meeting/DetectedMeeting.h"
#include "Meeting/MeetingSpeakerReviewItem.h"
#include "QA/QAEvent.h"
#include "QA/QAHistoryTurn.h"
#include "Support/EventStream.h"
#include "Wiki/GeneratedWikiEngine.h"
#include "Wiki/WikiKindProposer.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class AppWindows;
class IndexBuilding;
class MeetingSession;
class MeetingTranscript;
class MeetingWindowState;
class ModelManager;
class TextCleanupManager;
class UsageStatsStore;
struct IndexKind;
struct WikiKindSpec;

// The main window as the application object drives it: it owns no engine, only the hooks and
// services the application object installs, and the window state built with the window. Showing
// goes through the application's windows (AppWindows::showMeetingTranscriptWindow). Main thread.
class MeetingTranscriptWindowController {
public:
    using StartRecording = std::function<std::shared_ptr<MeetingSession>(const QString& name, const std::optional<DetectedMeeting>&)>;
    using AskQuestion = std::function<std::shared_ptr<EventStream<QAEvent>>(const QString& question, const QList<QAHistoryTurn>& history)>;
    using MakeIndexBuilder = std::function<std::shared_ptr<IndexBuilding>(const IndexKind& kind)>;
    using GenerateWikiProposals = std::function<QFuture<WikiKindProposer::Result>()>;
    using ApproveWikiKind = std::function<std::optional<QString>(const WikiKindSpec& kindSpec)>;
    using GenerateMeetingWiki = std::function<QFuture<GeneratedWikiEngine::RunResult>(
        const QString& meetingURL, GeneratedWikiEngine::ProgressHandler onProgress, GeneratedWikiEngine::ReviewHandler review,
        std::stop_token stop)>;

    // The start error shown when there is nothing to start a recording with.
    static QString notReadyMessage()
    {
        return QStringLiteral("Meeting recording is not ready yet. Close and reopen the meeting window, then try again.");
    }

    // `windows` shows the window; none: showing only builds the state.
    explicit MeetingTranscriptWindowController(std::shared_ptr<AppWindows> windows = nullptr);
    ~MeetingTranscriptWindowController();

    // ---- Filled by the application object ---------------------------------------------------
    std::function<bool()> shouldFloatWhileRecording;
    std::function<QString()> pushToTalkDisplayProvider;
    std::function<void()> onOpenSettings;
    // Gives the new session, or throws MeetingRecordingStartError.
    StartRecording onStartRecording;
    std::function<void(std::shared_ptr<MeetingSession>)> onStopRecording;
    std::function<void(std::shared_ptr<MeetingTranscript>)> onGenerateSummary;
    std::function<QList<MeetingSpeakerReviewItem>(const MeetingTranscript&)> onLoadSpeakerReviewItems;
    std::function<std::expected<void, QString>(MeetingTranscript&, const QString& currentDisplayName, const QString& newDisplayName)>
        onUpdateSpeakerLabel;
    AskQuestion onAskQuestion;
    MakeIndexBuilder onMakeIndexBuilder;
    GenerateWikiProposals onGenerateWikiProposals;
    ApproveWikiKind onApproveWikiKind;
    GenerateMeetingWiki onGenerateMeetingWiki;
    std::shared_ptr<TextCleanupManager> cleanupManager;
    std::shared_ptr<ModelManager> modelManager;
    UsageStatsStore* usageStats = nullptr;
    std::function<void(const QString& modelIdentifier)> onDownloadSpeechModel;

    // ---- Its own ----------------------------------------------------------------------------
    // Builds the window state on the first call (copying the hooks and the push-to-talk text into
    // it), opens the session's recording tab when given one, and brings the window to the front.
    void show(const std::shared_ptr<MeetingSession>& session = nullptr);
    // Present once the window was built.
    MeetingWindowState* windowState() const { return windowState_.get(); }
    bool isWindowBuilt() const { return windowState_ != nullptr; }

private:
    std::shared_ptr<AppWindows> windows_;
    std::unique_ptr<MeetingWindowState> windowState_;
};
