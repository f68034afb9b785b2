#pragma once
// The test dictation's collaborators for tests: recorders over one scripted microphone rig and a
// transcriber that records the samples it is given and answers at once or when the test says.
#include "App/SettingsWindow/SettingsDictationTestController.h"

#include "support/FakeMicrophoneCapture.h"

#include <QFuture>
#include <QPromise>

#include <memory>
#include <optional>
#include <vector>

namespace settingstest {

class FakeTestTranscriber {
public:
    // What the transcriber answers for samples; by default none for no samples, else a text
    // naming how many samples it heard.
    std::function<std::optional<QString>(const std::vector<float>&)> answer = [](const std::vector<float>& samples) {
        return samples.empty() ? std::nullopt
                               : std::optional<QString>(QStringLiteral("heard %1 samples").arg(samples.size()));
    };
    // While set, answers wait for release().
    bool hold = false;
    std::vector<std::vector<float>> calls;

    QFuture<std::optional<QString>> transcribe(std::vector<float> samples)
    {
        calls.push_back(samples);
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        promise->start();
        if (hold) {
            held.push_back({ promise, answer(samples) });
        } else {
            promise->addResult(answer(samples));
            promise->finish();
        }
        return promise->future();
    }

    // Answers the oldest held call.
    void release()
    {
        auto [promise, text] = held.front();
        held.erase(held.begin());
        promise->addResult(text);
        promise->finish();
    }

    std::vector<std::pair<std::shared_ptr<QPromise<std::optional<QString>>>, std::optional<QString>>> held;
};

struct DictationTestRig {
    std::shared_ptr<FakeMicrophoneCapture::Rig> microphone = std::make_shared<FakeMicrophoneCapture::Rig>();
    FakeTestTranscriber transcriber;
    std::optional<std::uint32_t> device;
    int recordersMade = 0;

    SettingsDictationTestController::Dependencies dependencies()
    {
        SettingsDictationTestController::Dependencies deps;
        deps.transcribe = [this](std::vector<float> samples) { return transcriber.transcribe(std::move(samples)); };
        deps.makeRecorder = [this] {
            ++recordersMade;
            return std::make_unique<AudioRecorder>(FakeMicrophoneCapture::factory(microphone));
        };
        deps.targetDevice = [this] { return device; };
        return deps;
    }

    // A microphone that records 16 kHz mono already, so a sample's count is what it delivered.
    DictationTestRig()
    {
        microphone->format = MicrophoneCapture::Format { 16000, 1, QStringLiteral("<fake 16000 Hz 1 ch>") };
    }

    // 100 ms of sound to the running microphone.
    bool speak() { return microphone->deliver(std::vector<float>(1600, 0.25f)); }
};

} // namespace settingstest
