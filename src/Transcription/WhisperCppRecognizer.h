#pragma once
#include "Transcription/WhisperRecognizer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct whisper_context;
struct whisper_state;
struct whisper_full_params;

// WhisperRecognizer over whisper.cpp: one shared context (the model's weights); every call runs
// on a decoding state of its own (the engine's caches and compute buffers, about half the
// weights' size), so calls may overlap.
//
// No decoding state is held at rest. keepReady() makes one on the recognizer's own thread while
// the user still speaks, and a call that comes while it is being made waits for it instead of
// making another. One idle state is kept while a hold lives or a call runs; once the last of
// both is gone it is freed after `releaseDelay`, by default at once: the next dictation's hold
// makes its state while the user speaks, so keeping the last one (a fifth of the app's memory)
// would save that dictation nothing it waits for.
class WhisperCppRecognizer : public WhisperRecognizer, public std::enable_shared_from_this<WhisperCppRecognizer> {
public:
    static constexpr std::chrono::milliseconds defaultReleaseDelay { 0 };

    // None and an error text when the file does not load.
    static std::expected<std::shared_ptr<WhisperCppRecognizer>, QString> load(
        const QString& modelPath, std::chrono::milliseconds releaseDelay = defaultReleaseDelay);
    ~WhisperCppRecognizer() override;

    std::expected<QStringList, QString> transcribe(
        const std::vector<float>& samples, const WhisperDecodingOptions& options) override;
    std::shared_ptr<void> keepReady() override;
    // whisper.cpp's abort callback of every call reads the flag this sets.
    void abortCalls() override;

    // whisper_full with `params` on a decoding state of the pool (the one being made, else a new
    // one); `read` sees the state after a successful run, before it goes back to the pool.
    std::expected<void, QString> runFull(const std::vector<float>& samples, const whisper_full_params& params,
        const std::function<void(whisper_state*)>& read);

    // whisper.cpp's parameters for the settings (the mapping of every setting is noted at its
    // line) on a model that is multilingual or English-only (WhisperLanguageChoice). The
    // language text lives in `languageStorage`, which must outlive the parameters.
    static whisper_full_params fullParams(
        const WhisperDecodingOptions& options, bool multilingualModel, std::string& languageStorage);
    // The CPU threads of one call.
    static int threadCount();

    whisper_context* context() const { return context_; }
    // What the model file says: false for an English-only model.
    bool isMultilingual() const { return multilingual_; }

    // The decoding states alive now (idle or in a call; one being freed counts until its memory
    // has gone back to the system), and all ever made.
    int heldStateCount() const;
    int madeStateCount() const;

private:
    WhisperCppRecognizer(whisper_context* context, std::chrono::milliseconds releaseDelay);
    whisper_state* takeState();
    void giveBack(whisper_state* state, bool usable);
    void dropHold();
    // With the mutex held: the idle states' release is due `releaseDelay_` from now when nothing
    // holds or uses them.
    void scheduleReleaseIfUnused();
    // The recognizer's own thread: makes the state keepReady() asked for and frees the idle
    // ones when their release is due.
    void keep();

    whisper_context* context_;
    bool multilingual_;
    const std::chrono::milliseconds releaseDelay_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<whisper_state*> idleStates_;
    int callsRunning_ = 0;
    int holds_ = 0;
    int liveStates_ = 0;
    int madeStates_ = 0;
    bool stateWanted_ = false;
    bool stateBeingMade_ = false;
    std::optional<std::chrono::steady_clock::time_point> releaseDue_;
    bool stopping_ = false;
    std::atomic<bool> aborted_ { false };
    std::thread keeper_;
};
