#pragma once
// The app's shared transcriber over a speech model loaded on a FakeWhisperRecognizer (the tiny
// model's row, its file in a temporary folder): the engine counts the holds that keep it ready
// and can hold its calls, so that a test sees whether a recording's transcription found the
// engine kept ready.
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechTranscriber.h"
#include "support/EventLoop.h"
#include "support/FakeSpeechEngines.h"
#include "support/TinyWhisperModel.h"

#include <QTemporaryDir>

#include <memory>

struct LoadedFakeEngine {
    LoadedFakeEngine()
    {
        auto environment = TinyWhisperModel::environment(folder);
        environment.makeWhisperRecognizer
            = [engine = engine](
                  const QString&) -> std::expected<std::shared_ptr<WhisperRecognizer>, QString> { return engine; };
        manager = std::make_shared<ModelManager>(TinyWhisperModel::modelName(), ModelManager::ModelLoadOverride {},
            ModelManager::LoadRetryDelayOverride {}, ModelManager::SpeechAnalyzerBackendFactory {}, environment);
        auto load = manager->loadModel();
        EXPECT_TRUE(spinUntil([&] { return load.isFinished(); }));
        EXPECT_TRUE(manager->isReady());
        transcriber = std::make_unique<SpeechTranscriber>(manager.get());
    }

    // Engine calls running now.
    int running()
    {
        std::lock_guard lock(engine->mutex);
        return engine->running;
    }
    int liveHolds() const { return *engine->liveHolds; }

    QTemporaryDir folder;
    std::shared_ptr<FakeWhisperRecognizer> engine = std::make_shared<FakeWhisperRecognizer>();
    std::shared_ptr<ModelManager> manager;
    // last: its queue drains before the manager goes
    std::unique_ptr<SpeechTranscriber> transcriber;
};
