#pragma once
#include "Transcription/ParakeetRecognizer.h"

#include <memory>
#include <mutex>
#include <vector>

struct parakeet_context;
struct parakeet_state;

// ParakeetRecognizer over libparakeet: one shared context, a decoding state of its own per call
// (idle states are kept for the next call).
class ParakeetCppRecognizer : public ParakeetRecognizer {
public:
    static std::expected<std::shared_ptr<ParakeetCppRecognizer>, QString> load(const QString& modelPath);
    ~ParakeetCppRecognizer() override;

    std::expected<QString, QString> transcribe(const std::vector<float>& samples) override;

private:
    explicit ParakeetCppRecognizer(parakeet_context* context)
        : context_(context)
    {
    }

    parakeet_context* context_;
    std::mutex mutex_;
    std::vector<parakeet_state*> idleStates_;
};
