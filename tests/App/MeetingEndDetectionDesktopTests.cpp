// A detected Zoom call recorded the way the app records one (the default dual-stream capture on
// the headless session's PulseAudio, whisper.cpp on the tiny model) ends by itself once the Zoom
// process is gone: the stand-in is a helper window whose WM_CLASS class is "zoom".
#include "AppStateTestRig.h"

#include "App/MeetingRoad.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Platform/Linux/PulseAudioPlatform.h"
#include "Platform/Linux/X11RunningApplications.h"
#include "Support/Notifications.h"
#include "support/EventLoop.h"
#include "support/PasteTargetProcess.h"
#include "support/TinyWhisperModel.h"

#include <QElapsedTimer>
#include <QFile>

namespace appstatetest {

class MeetingEndDetection : public AppStateRig { };

TEST_F(MeetingEndDetection, ADetectedZoomCallStopsItselfOnceZoomQuits)
{
    // The session below is created without naming a capture, so the platform has to be in place
    // before the app is built and the meeting starts.
    PulseAudioPlatform::install();
    // Held in an optional so that reset() can end the helper in the middle of the test, while the
    // app and the session live on.
    auto zoom = std::make_optional<PasteTargetProcess>(QStringList { QStringLiteral("--window-class"),
        QStringLiteral("zoom"), QStringLiteral("--title"), QStringLiteral("Zoom Meeting") });
    ASSERT_TRUE(zoom->waitUntilReady());

    QTemporaryDir speechModels;
    auto deps = dependencies();
    deps.modelManager = std::make_shared<ModelManager>(TinyWhisperModel::modelName(),
        ModelManager::ModelLoadOverride {}, ModelManager::LoadRetryDelayOverride {},
        ModelManager::SpeechAnalyzerBackendFactory {}, TinyWhisperModel::environment(speechModels));
    deps.runningApplications = std::make_shared<X11RunningApplications>();
    auto& app = build(std::move(deps));
    auto loaded = app.modelManager().loadModel();
    ASSERT_TRUE(spinUntil([&] { return loaded.isFinished(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(app.modelManager().isReady());
    // The tagger answers at once with no result, so the end of the meeting does not wait for a
    // diarization.
    app.meeting().speakerTaggingOverride = [](const std::vector<float>&) {
        return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscriptionResult>());
    };
    QList<QVariant> notices;
    // Declared after the list, so it is destroyed first: the connection ends with it and cannot
    // write to a list that is gone.
    QObject receiver;
    QObject::connect(&Notifications::instance(), &Notifications::meetingRecordingStopped, &receiver,
        [&](const QVariant& object) { notices << object; });

    const DetectedMeeting detected { QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"),
        QStringLiteral("Weekly Sync"), false, std::nullopt };
    const auto session = app.meeting().createMeetingSession(QStringLiteral("Weekly Sync"), detected);
    ASSERT_TRUE(spinUntil([&] { return session->isActive(); }, std::chrono::seconds(20)));
    // Without the monitoring the session could not notice the helper's exit, and the wait further
    // down would only run out of time.
    ASSERT_TRUE(session->isMonitoringMeetingEnd());
    // a check or two while the call's window is there: the meeting goes on
    runEventsFor(std::chrono::milliseconds(6000));
    ASSERT_TRUE(session->isActive()) << "stopped while Zoom still showed its meeting";

    // The clock starts after the helper has been destroyed, so the time its shutdown takes does
    // not count towards the 10 s limit.
    zoom.reset();
    QElapsedTimer sinceExit;
    sinceExit.start();
    ASSERT_TRUE(spinUntil([&] { return !session->isActive(); }));
    // Recorded before the limit is checked, so the report has the measured time either way.
    RecordProperty("stopAfterExitMs", std::to_string(sinceExit.elapsed()));
    EXPECT_LE(sinceExit.elapsed(), 10000);

    // The session stops being active before the notice is posted, hence a second wait, a long one
    // because whisper.cpp may still have the last audio to transcribe.
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }, std::chrono::seconds(60)));
    // The menu's stop logs "stopped"; the word "auto-stopped" shows that the detection ended this
    // meeting.
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Meeting transcription auto-stopped: Weekly Sync")))
        << logMessages().join('\n').toStdString();
    EXPECT_EQ(app.meeting().activeMeetingSession(), nullptr);
    ASSERT_TRUE(session->fileURL().has_value());
    EXPECT_TRUE(session->transcript().endDate().has_value());
    QFile note(*session->fileURL());
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(note.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(" \u2014 "))) << "the date line has an end: " << text.toStdString();
}

} // namespace appstatetest
