#pragma once
#include "Transcription/WhisperRecognizer.h"

#include <memory>
#include <mutex>
#include <vector>

struct whisper_context;
struct whisper_state;
struct whisper_full_params;

// WhisperRecognizer over whisper.cpp: one shared context (the model's weights); every call runs
// on a decoding state of its own, taken from a pool of idle states, so calls may overlap.
class WhisperCppRecognizer : public WhisperRecognizer {
public:
    // None and an error text when the file does not load.
    static std::expected<std::shared_ptr<WhisperCppRecognizer>, QString> load(const QString& modelPath);
    ~WhisperCppRecognizer() override;

    std::expected<QStringList, QString> transcribe(const std::vector<float>& samples, const WhisperDecodingOptions& options) override;

    // whisper.cpp's parameters for the settings (the mapping of every setting is noted at its
    // line) on a model that is multilingual or English-only (WhisperLanguageChoice). The
    // language text lives in `languageStorage`, which must outlive the parameters.
    static whisper_full_params fullParams(const WhisperDecodingOptions& options, bool multilingualModel, std::string& languageStorage);
    // The CPU threads of one call.
    static int threadCount();

    whisper_context* context() const { return context_; }
    // What the model file says: false for an English-only model.
    bool isMultilingual() const { return multilingual_; }

private:
    explicit WhisperCppRecognizer(whisper_context* context);
    whisper_state* takeState();
    void giveBack(whisper_state* state);

    whisper_context* context_;
    bool multilingual_;
    std::mutex mutex_;
    std::vector<whisper_state*> idleStates_;
};
