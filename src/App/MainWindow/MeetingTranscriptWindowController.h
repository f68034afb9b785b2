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
#include <QRect>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class AppSettings;
class AppWindows;
class GoogleCalendarService;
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
// services the application object installs, and the window state built with the window. The
// window itself is built, shown, raised to the floating level and hidden through the
// application's windows (AppWindows); closing it only hides it, with every tab kept.
//
// The state object is made by the first show and kept for the run, also when that show cannot
// build the window yet (services missing): a recording tab added then is still there when a later
// show builds the window. Main thread.
class MeetingTranscriptWindowController {
public:
    using StartRecording
        = std::function<std::shared_ptr<MeetingSession>(const QString& name, const std::optional<DetectedMeeting>&)>;
    using AskQuestion = std::function<std::shared_ptr<EventStream<QAEvent>>(
        const QString& question, const QList<QAHistoryTurn>& history)>;
    using MakeIndexBuilder = std::function<std::shared_ptr<IndexBuilding>(const IndexKind& kind)>;
    using GenerateWikiProposals = std::function<QFuture<WikiKindProposer::Result>()>;
    using ApproveWikiKind = std::function<std::optional<QString>(const WikiKindSpec& kindSpec)>;
    using GenerateMeetingWiki = std::function<QFuture<GeneratedWikiEngine::RunResult>(const QString& meetingURL,
        GeneratedWikiEngine::ProgressHandler onProgress, GeneratedWikiEngine::ReviewHandler review,
        std::stop_token stop)>;

    // The start error shown when there is nothing to start a recording with.
    static QString notReadyMessage()
    {
        return QStringLiteral(
            "Meeting recording is not ready yet. Close and reopen the meeting window, then try again.");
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
    // Stops the summary being generated for the record (the summary's Stop).
    std::function<void(std::shared_ptr<MeetingTranscript>)> onStopSummary;
    std::function<QList<MeetingSpeakerReviewItem>(const MeetingTranscript&)> onLoadSpeakerReviewItems;
    std::function<std::expected<void, QString>(
        MeetingTranscript&, const QString& currentDisplayName, const QString& newDisplayName)>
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
    AppSettings* settings = nullptr;
    // The home tab's calendar; none: the application's.
    GoogleCalendarService* calendar = nullptr;

    // ---- Its own ----------------------------------------------------------------------------
    // Builds the window state on the first call (copying the hooks and the push-to-talk text into
    // it), opens the session's recording tab when given one, builds the window once the five
    // services are there, applies the level rule and brings the window to the front.
    void show(const std::shared_ptr<MeetingSession>& session = nullptr);
    // Applies the level rule again (the float setting changed).
    void refreshPresentation();
    // Hands a meeting start to the window state (which may ask for consent first); nothing
    // without a state.
    void requestRecording(const QString& name, bool skipConsent, const std::optional<QString>& sourceURL,
        const std::optional<DetectedMeeting>& detectedMeeting);
    // The window's close request: hides the window and keeps it.
    void windowShouldClose();

    // Present from the first show on.
    MeetingWindowState* windowState() const { return windowState_.get(); }
    bool isWindowBuilt() const { return windowBuilt_; }

    // The window's frame on a work area (the screen without panels): 960 wide, the work area's
    // height, centred; without a screen the area (0, 0, 720, 900) stands in.
    static QRect windowFrame(const std::optional<QRect>& workArea);
    // The primary screen's work area; none without a screen.
    static std::optional<QRect> primaryWorkArea();
    // The level rule: the window floats above others while the setting asks for it and a tab
    // records.
    static bool floats(bool shouldFloatWhileRecording, bool hasActiveRecording);
    static constexpr int minimumWidth = 500;
    static constexpr int minimumHeight = 400;

private:
    void applyLevelRule();

    std::shared_ptr<AppWindows> windows_;
    std::unique_ptr<MeetingWindowState> windowState_;
    bool windowBuilt_ = false;
    // Lets the state's level callback outlive the controller safely.
    std::shared_ptr<MeetingTranscriptWindowController*> self_
        = std::make_shared<MeetingTranscriptWindowController*>(this);
};
