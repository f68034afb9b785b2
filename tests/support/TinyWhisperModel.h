#pragma once
// A ModelManager whose "openai_whisper-tiny.en" row holds the tiny random-weight Whisper model of
// the test models (copied into a temporary Whisper folder as a checked download leaves it), run
// by the real whisper.cpp engine with two decoding settings pinned:
//  - greedy decoding at temperature 0 only: the random weights make every temperature fallback
//    decode a full window of noise again (minutes on a loaded machine), and sampling would make
//    the text differ between runs;
//  - the first timestamp at most 1 s into the window (whisper.cpp's own default): without that
//    bound the random decoder opens with a timestamp near the window's end, which leaves no
//    segment at all, so every clip would read as silence.
// With both, the spoken clip of SpokenClip decodes to the same non-empty word on every run.
#include "Cleanup/ModelFileVerifier.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechModelCatalog.h"
#include "Transcription/WhisperCppRecognizer.h"
#include "Transcription/WhisperRecognizer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

struct TinyWhisperModel {
    static QString modelName() { return QStringLiteral("openai_whisper-tiny.en"); }
    static QString modelFile() { return QStringLiteral(VS_TINY_MODELS_DIR "/tiny-whisper.en.bin"); }

    // whisper.cpp with the temperature fallbacks off.
    class GreedyRecognizer : public WhisperRecognizer {
    public:
        explicit GreedyRecognizer(std::shared_ptr<WhisperRecognizer> inner)
            : inner_(std::move(inner))
        {
        }
        std::expected<QStringList, QString> transcribe(
            const std::vector<float>& samples, const WhisperDecodingOptions& options) override
        {
            WhisperDecodingOptions greedy = options;
            greedy.temperatureIncrementOnFallback = 0.0f;
            greedy.maxInitialTimestamp = 1.0f;
            return inner_->transcribe(samples, greedy);
        }
        std::shared_ptr<void> keepReady() override { return inner_->keepReady(); }
        void abortCalls() override { inner_->abortCalls(); }

    private:
        std::shared_ptr<WhisperRecognizer> inner_;
    };

    // The environment of a manager over `folder`, with the model in place.
    static ModelManager::Environment environment(const QTemporaryDir& folder)
    {
        ModelManager::Environment env;
        env.whisperModelsDirectory = folder.filePath(QStringLiteral("whisper-models"));
        env.toolkitModelsDirectory = folder.filePath(QStringLiteral("speech-toolkit"));
        env.makeWhisperRecognizer
            = [](const QString& path) -> std::expected<std::shared_ptr<WhisperRecognizer>, QString> {
            auto engine = WhisperCppRecognizer::load(path);
            if (!engine) {
                return std::unexpected(engine.error());
            }
            return std::make_shared<GreedyRecognizer>(*engine);
        };
        const auto descriptor = SpeechModelCatalog::model(modelName());
        const QString path = *ModelManager::modelFilePath(*descriptor, env);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::copy(modelFile(), path);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            ModelFileVerifier::recordDigest(path,
                QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
        }
        return env;
    }

    // Writes the tiny model with talkative token embeddings (tests/helpers/
    // make-talkative-whisper.py) to `made`: it decodes a short spoken clip to words, also under
    // the app's own decoding settings. False with `error` set when it could not be made.
    static bool makeTalkative(const QString& made, QString* error)
    {
        QProcess maker;
        maker.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(VS_SOURCE_DIR "/tests/helpers/make-talkative-whisper.py"), modelFile(), made });
        if (!maker.waitForFinished(60000) || maker.exitCode() != 0) {
            *error = QString::fromLocal8Bit(maker.readAllStandardError()) + maker.errorString();
            return false;
        }
        return true;
    }

    // A manager for the talkative tiny model (makeTalkative); null with `error` set when the model
    // could not be made.
    static std::shared_ptr<ModelManager> talkativeManager(const QTemporaryDir& folder, QString* error)
    {
        auto env = environment(folder);
        const QString path = *ModelManager::modelFilePath(*SpeechModelCatalog::model(modelName()), env);
        const QString made = folder.filePath(QStringLiteral("talkative.bin"));
        if (!makeTalkative(made, error)) {
            return nullptr;
        }
        QFile::remove(path);
        QFile model(made);
        if (!QFile::copy(made, path) || !model.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("could not place the talkative model");
            return nullptr;
        }
        ModelFileVerifier::recordDigest(
            path, QString::fromLatin1(QCryptographicHash::hash(model.readAll(), QCryptographicHash::Sha256).toHex()));
        return std::make_shared<ModelManager>(modelName(), ModelManager::ModelLoadOverride {},
            ModelManager::LoadRetryDelayOverride {}, ModelManager::SpeechAnalyzerBackendFactory {}, env);
    }

    // A manager for the tiny model, not loaded yet.
    static std::shared_ptr<ModelManager> manager(const QTemporaryDir& folder)
    {
        return std::make_shared<ModelManager>(modelName(), ModelManager::ModelLoadOverride {},
            ModelManager::LoadRetryDelayOverride {}, ModelManager::SpeechAnalyzerBackendFactory {},
            environment(folder));
    }
};
