// Smoke tests of the speech engine (libwhisper) on a tiny random-weight model with the real
// mel filters and GPT-2 vocabulary. The transcript is noise; the mechanics are real.
#include <whisper.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace {

const std::string modelPath = std::string(VS_TINY_MODELS_DIR) + "/tiny-whisper.en.bin";

// One second of 16 kHz mono: a vowel-like tone with a little noise.
std::vector<float> oneSecondOfSound()
{
    std::vector<float> samples(16000);
    unsigned seed = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        // The fixed seed gives the same noise in each run. Unsigned arithmetic wraps at 32 bits by
        // definition, and bits 16 to 30 give 0 to 32767, so noise lies between -0.5 and just under
        // 0.5 and changes a sample by at most 0.01.
        seed = seed * 1103515245u + 12345u;
        const float noise = float((seed >> 16) & 0x7fff) / 32768.0f - 0.5f;
        const double t = double(i) / 16000.0;
        samples[i] = float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 660 * t)) + 0.02f * noise;
    }
    return samples;
}

struct WhisperContext {
    WhisperContext()
    {
        // Comes before the model is loaded, as a ggml built with loadable backends has none to run
        // on until then.
        ggml_backend_load_all();
        // Holds for the whole process and stays set after this context is freed.
        whisper_log_set(
            [](ggml_log_level level, const char* text, void*) {
                if (level >= GGML_LOG_LEVEL_ERROR) {
                    fputs(text, stderr);
                }
            },
            nullptr);
        auto params = whisper_context_default_params();
        params.use_gpu = false;
        // Null when the model can't be loaded, so the tests assert on it before they use it.
        context = whisper_init_from_file_with_params(modelPath.c_str(), params);
    }
    ~WhisperContext()
    {
        if (context != nullptr) {
            whisper_free(context);
        }
    }
    whisper_context* context = nullptr;
};

whisper_full_params smallRun()
{
    auto params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = 2;
    params.language = "en";
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // Random weights need not end a text by themselves; the cap on tokens keeps a run short.
    params.max_tokens = 8;
    return params;
}

} // namespace

TEST(WhisperEngine, TranscribesOneSecondAndReportsSegmentsAsTheyCome)
{
    WhisperContext whisper;
    ASSERT_NE(whisper.context, nullptr) << modelPath;
    EXPECT_FALSE(whisper_is_multilingual(whisper.context));

    auto params = smallRun();
    int announced = 0;
    // whisper.cpp takes plain function pointers, so the lambda can't capture and the counter comes
    // in as user data. The callback gets the number of segments just added, not the total, hence
    // the sum.
    params.new_segment_callback
        = [](whisper_context*, whisper_state*, int added, void* data) { *static_cast<int*>(data) += added; };
    params.new_segment_callback_user_data = &announced;
    const auto samples = oneSecondOfSound();
    ASSERT_EQ(whisper_full(whisper.context, params, samples.data(), int(samples.size())), 0);

    const int segments = whisper_full_n_segments(whisper.context);
    EXPECT_EQ(announced, segments);
    // Noise may yield no segments at all; then both counts are 0 and nothing is checked here.
    for (int i = 0; i < segments; ++i) {
        EXPECT_NE(whisper_full_get_segment_text(whisper.context, i), nullptr);
        EXPECT_LE(whisper_full_get_segment_t0(whisper.context, i), whisper_full_get_segment_t1(whisper.context, i));
    }
    // the context can run again
    EXPECT_EQ(whisper_full(whisper.context, smallRun(), samples.data(), int(samples.size())), 0);
}

TEST(WhisperEngine, AbortCallbackStopsARun)
{
    WhisperContext whisper;
    ASSERT_NE(whisper.context, nullptr);
    auto params = smallRun();
    std::atomic<int> asked { 0 };
    params.abort_callback = [](void* data) {
        static_cast<std::atomic<int>*>(data)->fetch_add(1);
        // True means stop, and it is the answer from the first question on, so the run can't
        // complete.
        return true;
    };
    params.abort_callback_user_data = &asked;
    const auto samples = oneSecondOfSound();
    EXPECT_NE(whisper_full(whisper.context, params, samples.data(), int(samples.size())), 0);
    // Tells an abort from a run that failed before it ever asked.
    EXPECT_GT(asked.load(), 0);
}
