/*
 * Drives the lab controller's reruns of transcription, speaker tagging and cleanup against stubs
 * and checks the state each one leaves. A test opens a recording from a small archive, sets the
 * answer the stubs are to give, starts a rerun and hands its future to finish before it looks at
 * the results. The stubs write calls to a text log, which shows what was asked for and in what
 * order. An answer is either a result or an exception pointer, so success and failure take the
 * same path through the tests.
 */
#include "Lab/TranscriptionLabController.h"

#include "TranscriptionLabControllerTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace labtest;

namespace {

// The tests rely on how these two differ: the first cannot tag speakers, the second can.
const QString whisper = QStringLiteral("openai_whisper-small.en");
const QString toolkit = QStringLiteral("toolkit_parakeet-v3");

// Recording 1 has a raw and a corrected text, recording 2 has neither, and recording 3 has a raw
// text only. Tests pick by number: 2 for a cleanup with no input, 3 as the other recording to
// switch to.
Stubs archive()
{
    Stubs stubs;
    stubs.entries = { entry(1, 10, QStringLiteral("stored raw"), QStringLiteral("Stored clean.")),
        entry(2, 20, std::nullopt, std::nullopt, QStringLiteral("window")), entry(3, 30, QStringLiteral("third raw")) };
    return stubs;
}

// The controller keeps working against the stubs passed in, as answers set later still reach it,
// so they must outlive it. Entries are loaded before one is selected. The log is cleared last, so
// that what a test compares starts after the opening.
std::unique_ptr<TranscriptionLabController> opened(
    Stubs& stubs, int n, const QString& model = whisper, bool tagging = false)
{
    auto controller = stubs.controller(model, tagging);
    controller->reloadEntries();
    controller->selectEntry(uuid(n));
    stubs.log.clear();
    return controller;
}

} // namespace

TEST(TranscriptionLabControllerReruns, TaggingIsAskedForOnlyWithAModelThatCanTag)
{
    // Tagging is switched on for both models, so the model alone decides: the first run is logged
    // as untagged although the setting is on.
    for (const auto& [model, expected] :
        { std::pair { whisper, QStringLiteral("untagged") }, std::pair { toolkit, QStringLiteral("tagged") } }) {
        auto stubs = archive();
        auto controller = opened(stubs, 1, model, true);
        finish(controller->rerunTranscription());
        EXPECT_EQ(stubs.logged(QStringLiteral("runTranscription")),
            QStringList { QStringLiteral("runTranscription 1.wav %1 %2").arg(model, expected) });
    }
}

TEST(TranscriptionLabControllerReruns, ASuccessfulTranscriptionRerunReplacesTheOutputAndClearsTheCleanup)
{
    auto stubs = archive();
    auto controller = opened(stubs, 1);
    // The cleanup runs first so that there is a corrected text and a transcript to clear; the two
    // ASSERTs make sure of it, or the checks for emptiness below would prove nothing.
    finish(controller->rerunCleanup(QStringLiteral("Prompt")));
    ASSERT_EQ(controller->experimentCorrectedTranscription(), QStringLiteral("Rerun cleaned."));
    ASSERT_TRUE(controller->latestCleanupTranscript().has_value());

    const DiarizationSummary summary = spans({ QStringLiteral("A") });
    const QList<TranscriptionLabSpeakerProfile> profiles { speaker(
        uuid(1), QStringLiteral("A"), QStringLiteral("Ann")) };
    stubs.transcriptionAnswer
        = TranscriptionLabTranscriptionResult { QStringLiteral("new words"), summary, std::nullopt, profiles };
    // The archive set up no voices, so the one option found below must have been loaded after the
    // rerun, which may have created voices while tagging.
    stubs.voices = { voice(1, QStringLiteral("Made by tagging")) };
    // The rerun starts at 1000 and takes 4.25, and the duration must be 4.25, the time elapsed and
    // not a clock reading.
    stubs.clock = 1000;
    stubs.rerunSeconds = 4.25;
    finish(controller->rerunTranscription());
    EXPECT_EQ(controller->experimentRawTranscription(), QStringLiteral("new words"));
    // The old cleanup was made from the text just replaced, so its text, duration and transcript
    // all go with it.
    EXPECT_TRUE(controller->experimentCorrectedTranscription().isEmpty());
    EXPECT_FALSE(controller->experimentCleanupDuration().has_value());
    EXPECT_FALSE(controller->latestCleanupTranscript().has_value());
    EXPECT_EQ(controller->experimentDiarizationSummary(), summary);
    EXPECT_EQ(controller->speakerProfiles(), profiles);
    EXPECT_EQ(controller->recognizedVoiceOptions().size(), 1);
    EXPECT_EQ(controller->experimentTranscriptionDuration(), 4.25);
    EXPECT_FALSE(controller->runningStage().has_value());
    EXPECT_FALSE(controller->errorMessage().has_value());
}

TEST(TranscriptionLabControllerReruns, TheStageIsSetWhileARerunRuns)
{
    auto stubs = archive();
    auto controller = opened(stubs, 1);
    // With this set, a rerun stays unfinished until pending() is called, which leaves time to look
    // at the stage in between.
    stubs.holdReruns = true;
    auto transcription = controller->rerunTranscription();
    EXPECT_TRUE(controller->isRunningTranscription());
    EXPECT_FALSE(controller->isRunningCleanup());
    // The held rerun must be released before finish, which has nothing to complete until then.
    stubs.pending();
    finish(transcription);
    // Reruns are still held, so this second one also waits for its own pending().
    auto cleanup = controller->rerunCleanup(QStringLiteral("Prompt"));
    EXPECT_TRUE(controller->isRunningCleanup());
    stubs.pending();
    finish(cleanup);
    EXPECT_FALSE(controller->runningStage().has_value());
}

TEST(TranscriptionLabControllerReruns, AFailedTranscriptionRerunKeepsTheEarlierText)
{
    auto stubs = archive();
    auto controller = opened(stubs, 1);
    // A first rerun that succeeds gives the failure below both a text and speakers to act on.
    stubs.transcriptionAnswer = TranscriptionLabTranscriptionResult { QStringLiteral("rerun text"), std::nullopt,
        std::nullopt, { speaker(uuid(1), QStringLiteral("A")) } };
    finish(controller->rerunTranscription());
    ASSERT_FALSE(controller->speakerProfiles().isEmpty());
    stubs.transcriptionAnswer = std::make_exception_ptr(TranscriptionLabRunnerError::transcriptionFailed);
    finish(controller->rerunTranscription());
    // Only the text survives the failure. The speakers and the duration are reset, so they do not
    // show the values of the earlier run.
    EXPECT_EQ(controller->experimentRawTranscription(), QStringLiteral("rerun text"));
    EXPECT_TRUE(controller->speakerProfiles().isEmpty());
    EXPECT_FALSE(controller->experimentTranscriptionDuration().has_value());
    EXPECT_FALSE(controller->runningStage().has_value());
    EXPECT_EQ(controller->errorMessage(), TranscriptionLabController::transcriptionFailedMessage);
}

TEST(TranscriptionLabControllerReruns, EachErrorShowsItsMessage)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString transcription;
        QString cleanup;
    };
    // The same error can read differently by stage: a failed transcription is about the model in
    // the one, and about missing cleanup input in the other. For an unknown exception the general
    // message is shown, and its own text, "No such file", is not.
    const Case cases[] = {
        { "busy pipeline", std::make_exception_ptr(TranscriptionLabRunnerError::pipelineBusy),
            QStringLiteral("Vornt Saffel is busy with another recording or lab run."),
            QStringLiteral("Vornt Saffel is busy with another recording or lab run.") },
        { "missing audio", std::make_exception_ptr(TranscriptionLabRunnerError::missingAudio),
            QStringLiteral("This saved recording no longer has playable audio."),
            QStringLiteral("This saved recording no longer has playable audio.") },
        { "no transcription", std::make_exception_ptr(TranscriptionLabRunnerError::transcriptionFailed),
            QStringLiteral("That model could not produce a transcription for this recording."),
            QStringLiteral("Vornt Saffel could not produce input for cleanup.") },
        { "any other error", std::make_exception_ptr(std::runtime_error("No such file")),
            QStringLiteral("The lab rerun failed."), QStringLiteral("The cleanup rerun failed.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stubs = archive();
        auto controller = opened(stubs, 1);
        stubs.transcriptionAnswer = c.error;
        stubs.cleanupAnswer = c.error;
        finish(controller->rerunTranscription());
        EXPECT_EQ(controller->errorMessage(), c.transcription);
        EXPECT_FALSE(controller->runningStage().has_value());
        // The cleanup can start after the failed transcription because recording 1 has a stored
        // raw text to work on. Its message then replaces the first one.
        finish(controller->rerunCleanup(QStringLiteral("Prompt")));
        EXPECT_EQ(controller->errorMessage(), c.cleanup);
        EXPECT_FALSE(controller->runningStage().has_value());
        EXPECT_FALSE(controller->experimentCleanupDuration().has_value());
    }
}

TEST(TranscriptionLabControllerReruns, TheCleanupCleansTheRerunTextElseTheStoredText)
{
    auto stubs = archive();
    auto controller = opened(stubs, 1);
    controller->setSelectedCleanupModelKind(LocalCleanupModelKind::qwen35_2b_q4_k_m);
    // Cleared again so that nothing logged by the change of model gets into the comparison of the
    // whole log below.
    stubs.log.clear();
    stubs.clock = 50;
    finish(controller->rerunCleanup(QStringLiteral("My prompt")));
    // Nothing has been transcribed again yet, so the stored raw text goes in, and without the
    // window context, which is off at this point.
    EXPECT_EQ(stubs.log,
        QStringList { QStringLiteral("runCleanup 1.wav [stored raw] qwen35_2b_q4_k_m [My prompt] no window") });
    EXPECT_EQ(controller->experimentCleanupDuration(), 2.5);
    EXPECT_EQ(
        controller->latestCleanupTranscript(), std::get<TranscriptionLabCleanupResult>(stubs.cleanupAnswer).transcript);

    // The stubs' default answer is "rerun text", which from here on takes the place of "stored
    // raw" as cleanup input.
    finish(controller->rerunTranscription());
    stubs.log.clear();
    controller->setUsesCapturedOCR(true);
    finish(controller->rerunCleanup(QStringLiteral("My prompt")));
    // Only the runCleanup lines are compared, so anything the window switch itself logs does not
    // matter.
    EXPECT_EQ(stubs.logged(QStringLiteral("runCleanup")),
        QStringList { QStringLiteral("runCleanup 1.wav [rerun text] qwen35_2b_q4_k_m [My prompt] window") });
    EXPECT_EQ(controller->activeRawTranscriptionForCleanup(), QStringLiteral("rerun text"));
}

TEST(TranscriptionLabControllerReruns, ThePreconditionsStopWithTheirMessage)
{
    struct Case {
        const char* name;
        // 0 stands for no selection; the controller is then made without loading or opening a
        // recording.
        int selected;
        QString model;
        std::function<QFuture<void>(TranscriptionLabController&)> rerun;
        QString message;
    };
    const auto transcription = [](TranscriptionLabController& c) { return c.rerunTranscription(); };
    const auto diarization = [](TranscriptionLabController& c) { return c.rerunDiarization(); };
    const auto cleanup = [](TranscriptionLabController& c) { return c.rerunCleanup(QStringLiteral("p")); };
    // The cases without a selection use the model that can tag, so that tagging stops at the
    // missing selection and not at the model check. Recording 2 has neither a stored nor a rerun
    // text, which leaves the cleanup without input.
    const Case cases[] = {
        { "transcription without a selection", 0, toolkit, transcription,
            QStringLiteral("Choose a saved recording first.") },
        { "tagging without a selection", 0, toolkit, diarization, QStringLiteral("Choose a saved recording first.") },
        { "cleanup without a selection", 0, toolkit, cleanup, QStringLiteral("Choose a saved recording first.") },
        { "tagging with a model that cannot tag", 1, whisper, diarization,
            QStringLiteral("Speaker tagging is available only for speech models that can tag speakers.") },
        { "cleanup without any raw text", 2, toolkit, cleanup,
            QStringLiteral("Run transcription first or choose a recording with a raw transcription.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stubs = archive();
        auto controller = c.selected ? opened(stubs, c.selected, c.model) : stubs.controller(c.model);
        stubs.log.clear();
        finish(c.rerun(*controller));
        EXPECT_EQ(controller->errorMessage(), c.message);
        EXPECT_FALSE(controller->runningStage().has_value());
        // An empty log shows that the check comes before any logged call: no run is started, and
        // the tagging setting is not synced for a model that cannot tag.
        EXPECT_TRUE(stubs.log.isEmpty());
    }
}

TEST(TranscriptionLabControllerReruns, TaggingRerunSwitchesTaggingOnFirst)
{
    auto stubs = archive();
    auto controller = opened(stubs, 1, toolkit, false);
    finish(controller->rerunDiarization());
    // The order matters: the setting is synced before the run, and the run is already tagged. Only
    // the first two lines are compared, so calls made afterwards are left open.
    EXPECT_EQ(stubs.log.mid(0, 2),
        (QStringList {
            QStringLiteral("syncTagging true"), QStringLiteral("runTranscription 1.wav toolkit_parakeet-v3 tagged") }));
    EXPECT_TRUE(controller->usesSpeakerTagging());
}

TEST(TranscriptionLabControllerReruns, AResultForARecordingNoLongerShownIsDropped)
{
    // Both ways of leaving a recording are tried, each with a late error and then with a late
    // result.
    for (const bool closeInstead : { false, true }) {
        SCOPED_TRACE(closeInstead ? "detail closed" : "other recording opened");
        auto stubs = archive();
        auto controller = opened(stubs, 1);
        stubs.holdReruns = true;
        stubs.transcriptionAnswer = std::make_exception_ptr(TranscriptionLabRunnerError::pipelineBusy);
        auto transcription = controller->rerunTranscription();
        // The recording is left while the rerun is still held, so its answer arrives when another
        // one, or none, is shown.
        closeInstead ? controller->closeDetail() : controller->selectEntry(uuid(3));
        stubs.pending();
        finish(transcription);
        EXPECT_FALSE(controller->errorMessage().has_value());
        // The stage is reset although the answer is dropped; otherwise the controller would look
        // busy for good.
        EXPECT_FALSE(controller->runningStage().has_value());

        stubs.transcriptionAnswer = TranscriptionLabTranscriptionResult { QStringLiteral("late words"),
            spans({ QStringLiteral("A") }), std::nullopt, {} };
        // The first half left recording 1, so it is opened again before the second rerun.
        controller->selectEntry(uuid(1));
        transcription = controller->rerunTranscription();
        closeInstead ? controller->closeDetail() : controller->selectEntry(uuid(3));
        stubs.pending();
        finish(transcription);
        // Recording 3 has a stored raw text, yet this is empty: the experiment text holds rerun
        // output only, and "late words" must not appear under another recording.
        EXPECT_TRUE(controller->experimentRawTranscription().isEmpty());
        EXPECT_FALSE(controller->experimentDiarizationSummary().has_value());
        EXPECT_FALSE(controller->experimentTranscriptionDuration().has_value());
        EXPECT_FALSE(controller->runningStage().has_value());
    }
}
