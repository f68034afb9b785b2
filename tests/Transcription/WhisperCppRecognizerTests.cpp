// The decoding states of the whisper.cpp recognizer on the tiny random-weight model: none at
// rest, one made in the background when a recording begins, used by the call that follows, kept
// while anything holds or uses it and freed after the release delay (by default at once).
#include "Transcription/WhisperCppRecognizer.h"

#include "support/EventLoop.h"

#include <whisper.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

const QString tinyWhisperPath = QStringLiteral(VS_TINY_MODELS_DIR "/tiny-whisper.en.bin");

std::vector<float> oneSecondOfTone()
{
    std::vector<float> samples(16000);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000.0;
        samples[i] = float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 660 * t));
    }
    return samples;
}

// The batch settings without temperature fallbacks (the random weights would decode a window of
// noise again at every step) and with whisper.cpp's bound on the first timestamp.
WhisperDecodingOptions shortRun()
{
    WhisperDecodingOptions options = WhisperDecodingOptions::forBatch(std::nullopt);
    options.temperatureIncrementOnFallback = 0.0f;
    options.maxInitialTimestamp = 1.0f;
    options.concurrentWorkerCount = 2;
    return options;
}

std::shared_ptr<WhisperCppRecognizer> loaded(std::chrono::milliseconds releaseDelay)
{
    auto recognizer = WhisperCppRecognizer::load(tinyWhisperPath, releaseDelay);
    EXPECT_TRUE(recognizer.has_value()) << (recognizer ? std::string() : recognizer.error().toStdString());
    return recognizer.value_or(nullptr);
}

constexpr std::chrono::milliseconds atOnce { 0 };
constexpr std::chrono::milliseconds anHour = std::chrono::hours(1);

} // namespace

TEST(WhisperCppRecognizer, HoldsNoDecodingStateAtRestAndFreesTheStateOfAnUnheldCallAfterIt)
{
    const auto recognizer = loaded(atOnce);
    ASSERT_NE(recognizer, nullptr);
    EXPECT_EQ(recognizer->heldStateCount(), 0) << "a loaded model holds only its weights";

    const auto texts = recognizer->transcribe(oneSecondOfTone(), shortRun());
    ASSERT_TRUE(texts.has_value()) << texts.error().toStdString();
    EXPECT_EQ(recognizer->madeStateCount(), 1);
    EXPECT_TRUE(spinUntil([&] { return recognizer->heldStateCount() == 0; })) << "the call's state outlived it";
}

TEST(WhisperCppRecognizer, KeepReadyMakesOneStateInTheBackgroundWhichTheNextCallsUse)
{
    const auto recognizer = loaded(atOnce);
    ASSERT_NE(recognizer, nullptr);
    const auto hold = recognizer->keepReady();
    ASSERT_NE(hold, nullptr);
    ASSERT_TRUE(spinUntil([&] { return recognizer->heldStateCount() == 1; })) << "no state was made for the hold";

    for (int call = 0; call < 2; ++call) {
        const auto texts = recognizer->transcribe(oneSecondOfTone(), shortRun());
        ASSERT_TRUE(texts.has_value()) << texts.error().toStdString();
    }
    EXPECT_EQ(recognizer->madeStateCount(), 1) << "the calls made states of their own";
    EXPECT_EQ(recognizer->heldStateCount(), 1) << "the held state was freed while the hold lives";
}

TEST(WhisperCppRecognizer, ACallRightAfterKeepReadyWaitsForTheStateBeingMadeInsteadOfMakingAnother)
{
    const auto recognizer = loaded(atOnce);
    ASSERT_NE(recognizer, nullptr);
    // the recording begins and ends at once: the call comes while the state is being made
    const auto hold = recognizer->keepReady();
    const auto texts = recognizer->transcribe(oneSecondOfTone(), shortRun());
    ASSERT_TRUE(texts.has_value()) << texts.error().toStdString();
    EXPECT_EQ(recognizer->madeStateCount(), 1);
    EXPECT_EQ(recognizer->heldStateCount(), 1);
}

TEST(WhisperCppRecognizer, TheStateIsFreedOnlyOnceTheLastHoldHasEnded)
{
    const auto recognizer = loaded(atOnce);
    ASSERT_NE(recognizer, nullptr);
    auto meeting = recognizer->keepReady();
    auto dictation = recognizer->keepReady();
    ASSERT_TRUE(spinUntil([&] { return recognizer->heldStateCount() == 1; }));
    EXPECT_EQ(recognizer->madeStateCount(), 1) << "two holds, one state";

    dictation.reset();
    // the meeting records on: its next piece finds the state
    const auto texts = recognizer->transcribe(oneSecondOfTone(), shortRun());
    ASSERT_TRUE(texts.has_value()) << texts.error().toStdString();
    EXPECT_EQ(recognizer->madeStateCount(), 1) << "the state was freed while the meeting held it";

    meeting.reset();
    EXPECT_TRUE(spinUntil([&] { return recognizer->heldStateCount() == 0; })) << "the state outlived the last hold";
}

// As the app loads the model (the default release delay): a dictation's state, made at the
// chord's press, serves its transcription and is gone soon after the dictation lets go of it;
// the next press makes the next one in time for its transcription.
TEST(WhisperCppRecognizer, ByDefaultADictationsStateIsFreedOnceItsHoldEndsAndThePressReadiesTheNext)
{
    auto made = WhisperCppRecognizer::load(tinyWhisperPath);
    ASSERT_TRUE(made.has_value()) << made.error().toStdString();
    const auto recognizer = *made;
    for (int dictation = 1; dictation <= 2; ++dictation) {
        SCOPED_TRACE(dictation);
        auto hold = recognizer->keepReady(); // the press
        ASSERT_TRUE(spinUntil([&] { return recognizer->heldStateCount() == 1; })) << "no state while the user speaks";
        EXPECT_EQ(recognizer->madeStateCount(), dictation);

        const auto texts = recognizer->transcribe(oneSecondOfTone(), shortRun());
        ASSERT_TRUE(texts.has_value()) << texts.error().toStdString();
        EXPECT_EQ(recognizer->madeStateCount(), dictation) << "the transcription made a state of its own";
        EXPECT_EQ(recognizer->heldStateCount(), 1) << "the state went while the dictation still holds it";

        hold.reset(); // the dictation has ended
        EXPECT_TRUE(spinUntil([&] { return recognizer->heldStateCount() == 0; }, std::chrono::seconds(2)))
            << "the state outlived the dictation";
    }
}

TEST(WhisperCppRecognizer, ADictationWithinTheReleaseDelayOfTheLastReusesItsState)
{
    const auto recognizer = loaded(anHour);
    ASSERT_NE(recognizer, nullptr);
    for (int dictation = 0; dictation < 3; ++dictation) {
        const auto hold = recognizer->keepReady();
        const auto texts = recognizer->transcribe(oneSecondOfTone(), shortRun());
        ASSERT_TRUE(texts.has_value()) << texts.error().toStdString();
    }
    EXPECT_EQ(recognizer->madeStateCount(), 1) << "back-to-back dictations made a state each";
    EXPECT_EQ(recognizer->heldStateCount(), 1);
}

TEST(WhisperCppRecognizer, AHoldDoesNotKeepAnUnloadedModelAlive)
{
    auto recognizer = loaded(anHour);
    ASSERT_NE(recognizer, nullptr);
    auto hold = recognizer->keepReady();
    ASSERT_TRUE(spinUntil([&] { return recognizer->heldStateCount() == 1; }));
    // the model is unloaded (another language is chosen) while a meeting still records
    const std::weak_ptr<WhisperCppRecognizer> unloaded = recognizer;
    recognizer.reset();
    EXPECT_TRUE(unloaded.expired()) << "the hold kept the model's weights and state";
    hold.reset();
}

// The app is ending: a long call in flight stops at the engine's next check instead of running
// to its end, and a call made afterwards fails at once. The abort comes once the engine's steps
// have begun: the log-mel spectrogram of the whole recording before them takes no checks, and
// for five minutes of audio on a busy machine it alone may take seconds.
TEST(WhisperCppRecognizer, AbortedCallsEndAtOnceAndLaterOnesFail)
{
    const auto recognizer = loaded(atOnce);
    ASSERT_NE(recognizer, nullptr);
    // five minutes of tone, with the batch settings' fallbacks: many windows, each decoded again
    std::vector<float> samples;
    const auto tone = oneSecondOfTone();
    for (int i = 0; i < 300; ++i) {
        samples.insert(samples.end(), tone.begin(), tone.end());
    }
    WhisperDecodingOptions options = WhisperDecodingOptions::forBatch(std::nullopt);
    options.concurrentWorkerCount = 2;
    std::string language;
    whisper_full_params params = WhisperCppRecognizer::fullParams(options, recognizer->isMultilingual(), language);
    std::atomic<bool> encoding { false };
    params.encoder_begin_callback = [](whisper_context*, whisper_state*, void* flag) {
        static_cast<std::atomic<bool>*>(flag)->store(true);
        return true;
    };
    params.encoder_begin_callback_user_data = &encoding;
    std::atomic<bool> done { false };
    std::expected<void, QString> result;
    std::thread call([&] {
        result = recognizer->runFull(samples, params, {});
        done = true;
    });
    const bool stepping = spinUntil([&] { return encoding.load() || done.load(); }, std::chrono::seconds(60));
    const bool running = !done.load();
    const auto aborted = std::chrono::steady_clock::now();
    recognizer->abortCalls();
    call.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - aborted);
    ASSERT_TRUE(stepping && encoding.load()) << "the engine began to encode the first window";
    ASSERT_TRUE(running) << "the call is still running when the app ends";
    RecordProperty("abortMs", std::to_string(took.count()));
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(recognizer->transcribe(oneSecondOfTone(), shortRun()).has_value()) << "a later call fails at once";
}
