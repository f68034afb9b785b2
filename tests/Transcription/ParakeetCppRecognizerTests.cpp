// The Parakeet row end to end on the tiny random-weight Parakeet model of set-up: loaded through
// the model manager, batch transcription and the live session over libparakeet.
#include "Transcription/ParakeetCppRecognizer.h"

#include "Cleanup/ModelFileVerifier.h"
#include "Transcription/ModelManager.h"
#include "Transcription/RecordingTranscriptionSession.h"
#include "support/EventLoop.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString tinyParakeetPath = QStringLiteral(VS_TINY_MODELS_DIR "/tiny-parakeet.bin");

std::vector<float> tone(size_t count)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) {
        samples[i] = float(0.3 * std::sin(2 * M_PI * 330 * double(i) / 16000.0));
    }
    return samples;
}

}  // namespace

TEST(ParakeetCppRecognizer, LoadsTheTinyModelAndTranscribes)
{
    auto recognizer = ParakeetCppRecognizer::load(tinyParakeetPath);
    ASSERT_TRUE(recognizer) << recognizer.error().toStdString();
    for (int run = 0; run < 2; ++run) {
        auto text = (*recognizer)->transcribe(tone(16000));
        EXPECT_TRUE(text) << text.error().toStdString();
    }
    EXPECT_EQ((*recognizer)->transcribe({}).value_or("x"), QString());
    EXPECT_FALSE(ParakeetCppRecognizer::load(QStringLiteral("/nonexistent/parakeet.bin")));
}

TEST(ParakeetCppRecognizer, RunsThroughTheModelManagerAndItsLiveSession)
{
    QTemporaryDir dir;
    auto env = ::ModelManager::standardEnvironment();
    env.whisperModelsDirectory = dir.filePath(QStringLiteral("whisper-models"));
    env.toolkitModelsDirectory = dir.filePath(QStringLiteral("speech-toolkit"));
    env.hub = ModelHubEndpoint{};
    const auto descriptor = SpeechModelCatalog::model(QStringLiteral("toolkit_parakeet-v3"));
    ASSERT_TRUE(descriptor);
    const QString path = *::ModelManager::modelFilePath(*descriptor, env);
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(QFile::copy(tinyParakeetPath, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ModelFileVerifier::recordDigest(path, QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));

    ::ModelManager manager(SpeechModelCatalog::defaultModelID(), {}, {}, {}, env);
    EXPECT_TRUE(manager.cachedModelNames().contains(QStringLiteral("toolkit_parakeet-v3")));
    auto load = manager.loadModel(QStringLiteral("toolkit_parakeet-v3"));
    ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(manager.isReady()) << manager.error().value_or(ModelManagerError{}).description.toStdString();

    const auto text = awaitResult(manager.transcribe(tone(16000)), std::chrono::seconds(100));
    if (text) {
        EXPECT_EQ(*text, text->trimmed());
        EXPECT_FALSE(text->isEmpty());
    }
    auto session = manager.makeRecordingTranscriptionSession();
    ASSERT_TRUE(session);
    for (int i = 0; i < 50; ++i) {
        session->appendAudioChunk(tone(320));
    }
    const auto sessionText = awaitResult(session->finishTranscription(), std::chrono::seconds(100));
    if (sessionText) {
        EXPECT_EQ(*sessionText, sessionText->trimmed());
    }
}
