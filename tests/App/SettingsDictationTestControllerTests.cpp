/*
 * Drives the settings window's dictation test through start, stop and the asynchronous
 * transcription that follows, with a fake microphone in place of a real one. Most tests use the
 * fixture's controller over the rig's scripted transcriber; the last two build a second controller
 * over a loaded fake engine, to count how long the engine is held. Results are read only after the
 * event loop has spun until transcribing ends.
 */
#include "App/SettingsWindow/SettingsDictationTestController.h"

#include "App/LoadedFakeEngine.h"
#include "App/SettingsDictationTestSupport.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

namespace {

// The rig is declared before the controller because the controller's initializer calls
// rig.dependencies().
struct DictationTestFixture : testing::Test {
    settingstest::DictationTestRig rig;
    ::SettingsDictationTestController controller { rig.dependencies() };
    int changes = 0;

    DictationTestFixture()
    {
        QObject::connect(&controller, &::SettingsDictationTestController::stateChanged, [this] { ++changes; });
    }

    // Watches the fixture's own controller only; a test that uses onEngine has to spin on that
    // controller itself.
    bool finished()
    {
        return spinUntil([&] { return !controller.isTranscribing(); });
    }

    // A second controller as the settings window makes it (over the app's shared transcriber), on
    // a loaded speech engine that counts its holds, recording the rig's microphone.
    void makeOnEngine()
    {
        loaded = std::make_unique<LoadedFakeEngine>();
        // Only the recorder and the device come from the rig, so rig.speak() and the microphone's
        // startError act on this controller too, while its transcriptions go to the loaded engine.
        auto deps = ::SettingsDictationTestController::Dependencies::forTranscriber(*loaded->transcriber);
        const auto fromRig = rig.dependencies();
        deps.makeRecorder = fromRig.makeRecorder;
        deps.targetDevice = fromRig.targetDevice;
        onEngine = std::make_unique<::SettingsDictationTestController>(deps);
    }
    // Declared before onEngine, so it is destroyed after the controller that was built over its
    // transcriber.
    std::unique_ptr<LoadedFakeEngine> loaded;
    std::unique_ptr<::SettingsDictationTestController> onEngine;
};

// The suite is named after the type; inside the tests the type itself is ::SettingsDictationTestController.
using SettingsDictationTestController = DictationTestFixture;

TEST_F(SettingsDictationTestController, StartRecordsOnTheSavedDeviceAndASecondStartDoesNothing)
{
    // The controller already exists here, so seeing device 7 selected shows that the saved device
    // is looked up at start, not at construction.
    rig.device = 7;
    controller.start();
    EXPECT_TRUE(controller.isRecording());
    EXPECT_FALSE(controller.isTranscribing());
    EXPECT_TRUE(rig.microphone->running());
    const auto calls = rig.microphone->callLog();
    EXPECT_NE(std::find(calls.begin(), calls.end(), QStringLiteral("setCurrentDevice 7")), calls.end());

    // Counted after the first start, so the comparison covers only signals from the second one,
    // however many the first sent.
    const int changesAfterStart = changes;
    controller.start();
    EXPECT_EQ(rig.recordersMade, 1);
    EXPECT_EQ(changes, changesAfterStart);
    EXPECT_TRUE(controller.isRecording());
}

TEST_F(SettingsDictationTestController, WithoutASavedDeviceItRecordsTheDefaultInput)
{
    controller.start();
    ASSERT_TRUE(controller.isRecording());
    for (const QString& call : rig.microphone->callLog()) {
        EXPECT_FALSE(call.startsWith(QStringLiteral("setCurrentDevice"))) << call.toStdString();
    }
}

TEST_F(SettingsDictationTestController, StopWhileIdleChangesNothing)
{
    controller.stop();
    EXPECT_FALSE(controller.isRecording());
    EXPECT_FALSE(controller.isTranscribing());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(rig.transcriber.calls.empty());
}

TEST_F(SettingsDictationTestController, ASampleIsTranscribedAndShown)
{
    controller.start();
    ASSERT_TRUE(rig.speak());
    controller.stop();
    EXPECT_FALSE(controller.isRecording());
    // Already true when stop() returns, before the event loop runs; otherwise finished() could
    // succeed at once, with no result in.
    EXPECT_TRUE(controller.isTranscribing());
    ASSERT_TRUE(finished());
    ASSERT_EQ(rig.transcriber.calls.size(), 1u);
    EXPECT_EQ(rig.transcriber.calls[0].size(), 1600u);
    EXPECT_EQ(controller.transcript(), QStringLiteral("heard 1600 samples"));
    EXPECT_FALSE(controller.lastError().has_value());
}

TEST_F(SettingsDictationTestController, WhatTheTranscriberAnswersDecidesTranscriptAndError)
{
    const struct {
        std::optional<QString> answer;
        std::optional<QString> transcript;
        std::optional<QString> error;
    } rows[] = {
        { std::nullopt, std::nullopt, QStringLiteral("Vornt Saffel could not transcribe that sample.") },
        { QString(), QString(), std::nullopt }, // an empty text is still a text
        { QStringLiteral("hello"), QStringLiteral("hello"), std::nullopt },
    };
    // One controller runs the rows in order, so each also replaces the result before it: the first
    // leaves an error, which the empty text of the second must clear.
    for (const auto& row : rows) {
        rig.transcriber.answer = [&](const std::vector<float>&) { return row.answer; };
        controller.start();
        ASSERT_TRUE(controller.isRecording());
        rig.speak();
        controller.stop();
        ASSERT_TRUE(finished());
        EXPECT_EQ(controller.transcript(), row.transcript);
        EXPECT_EQ(controller.lastError(), row.error);
    }
}

TEST_F(SettingsDictationTestController, AStartAndAnImmediateStopGiveNoTranscript)
{
    controller.start();
    controller.stop();
    ASSERT_TRUE(finished());
    // With nothing spoken the transcriber is still called once, with an empty buffer, and the
    // outcome is an error instead of an empty transcript.
    ASSERT_EQ(rig.transcriber.calls.size(), 1u);
    EXPECT_TRUE(rig.transcriber.calls[0].empty());
    EXPECT_FALSE(controller.transcript().has_value());
    EXPECT_EQ(controller.lastError(), QStringLiteral("Vornt Saffel could not transcribe that sample."));
}

TEST_F(SettingsDictationTestController, AFailedStartKeepsTheEarlierTranscript)
{
    controller.start();
    rig.speak();
    controller.stop();
    ASSERT_TRUE(finished());
    ASSERT_EQ(controller.transcript(), QStringLiteral("heard 1600 samples"));

    // A failed start sets the error but leaves the earlier text alone; clearing waits until
    // recording has really begun.
    rig.microphone->startError = QStringLiteral("the device is busy");
    controller.start();
    EXPECT_FALSE(controller.isRecording());
    EXPECT_EQ(controller.lastError(), QStringLiteral("Could not start recording."));
    EXPECT_EQ(controller.transcript(), QStringLiteral("heard 1600 samples"));

    // the next start that works clears both
    rig.microphone->startError.reset();
    controller.start();
    EXPECT_TRUE(controller.isRecording());
    EXPECT_FALSE(controller.lastError().has_value());
    EXPECT_FALSE(controller.transcript().has_value());
}

TEST_F(SettingsDictationTestController, ANewSampleMayStartWhileTheLastIsTranscribed)
{
    rig.transcriber.hold = true;
    controller.start();
    rig.speak();
    controller.stop();
    // Waits until the transcriber really holds the sample, so that release() below has something
    // to let go.
    ASSERT_TRUE(spinUntil([&] { return rig.transcriber.held.size() == 1; }));
    EXPECT_TRUE(controller.isTranscribing());

    controller.start();
    // Recording and transcribing are separate states that may both be true; the second start gets
    // a recorder of its own.
    EXPECT_TRUE(controller.isRecording());
    EXPECT_TRUE(controller.isTranscribing());
    EXPECT_EQ(rig.recordersMade, 2);

    // the earlier sample's text still lands, while the new one records
    rig.transcriber.release();
    // Returns although the second sample is still recording, since it looks only at
    // isTranscribing().
    ASSERT_TRUE(finished());
    EXPECT_EQ(controller.transcript(), QStringLiteral("heard 1600 samples"));
    EXPECT_TRUE(controller.isRecording());
}

// As for a dictation: the engine makes its state while the user speaks, so the transcription at
// the stop finds it ready, and lets it go once the sample's text is in.
TEST_F(SettingsDictationTestController, TheSpeechEngineIsReadiedWhileASampleIsSpokenAndLetGoAfterIt)
{
    makeOnEngine();
    // Hides the fixture's controller of the same name, which stays idle in this test.
    auto& controller = *onEngine;
    auto& loaded = *this->loaded;
    EXPECT_EQ(loaded.engine->holdsAsked, 0) << "the engine was readied at rest";
    // The second round shows that a hold is taken afresh per sample: holdsAsked goes from 1 to 2,
    // while liveHolds() returns to 0 in between.
    for (int sample = 1; sample <= 2; ++sample) {
        SCOPED_TRACE(sample);
        // The closed gate keeps the transcription running after stop(), so the hold can be checked
        // midway; opening it lets the text arrive.
        loaded.engine->setGateOpen(false);
        controller.start();
        ASSERT_TRUE(controller.isRecording());
        EXPECT_EQ(loaded.engine->holdsAsked, sample) << "not readied while the user speaks";
        EXPECT_EQ(loaded.liveHolds(), 1);
        ASSERT_TRUE(rig.speak());
        controller.stop();
        ASSERT_TRUE(spinUntil([&] { return loaded.running() == 1; }));
        EXPECT_EQ(loaded.liveHolds(), 1) << "let go before its transcription ran";
        loaded.engine->setGateOpen(true);
        ASSERT_TRUE(spinUntil([&] { return !controller.isTranscribing(); }));
        EXPECT_EQ(controller.transcript(), QStringLiteral("Hello."));
        // Spins instead of checking at once, because the hold may be dropped slightly after
        // transcribing ends.
        EXPECT_TRUE(spinUntil([&] { return loaded.liveHolds() == 0; })) << "still held after the sample";
    }
}

TEST_F(SettingsDictationTestController, ASampleThatDoesNotStartOrIsClosedLetsTheEngineGo)
{
    makeOnEngine();
    auto& loaded = *this->loaded;
    rig.microphone->startError = QStringLiteral("the device is busy");
    onEngine->start();
    ASSERT_EQ(onEngine->lastError(), QStringLiteral("Could not start recording."));
    // The hold was asked for even though recording failed, so the failing path has to give it
    // back.
    EXPECT_EQ(loaded.engine->holdsAsked, 1);
    EXPECT_EQ(loaded.liveHolds(), 0) << "a sample that never recorded keeps the engine ready";

    // the window goes while a sample records
    rig.microphone->startError.reset();
    onEngine->start();
    ASSERT_TRUE(onEngine->isRecording());
    EXPECT_EQ(loaded.liveHolds(), 1);
    // Destroyed without a stop(). The count is checked with no spinning, so the hold must be gone
    // by the time the destructor returns.
    onEngine.reset();
    EXPECT_EQ(loaded.liveHolds(), 0);
}

} // namespace
