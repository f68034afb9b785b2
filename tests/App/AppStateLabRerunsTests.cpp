// The lab's reruns through the application object: the real runner over the rig's fake speech
// and language models, the archived audio read back, and one real rerun on the tiny Whisper model.
#include "App/AppState.h"
#include "App/LabRoad.h"
#include "App/SpeechModelRoad.h"

#include "App/AppSettings.h"
#include "AppStateTestRig.h"
#include "Audio/AudioRecorder.h"
#include "Cleanup/CleanupPromptBuilder.h"
#include "Cleanup/CorrectionStore.h"
#include "Lab/TranscriptionLabAudioReadError.h"
#include "Lab/TranscriptionLabRunnerError.h"
#include "Lab/TranscriptionLabStore.h"
#include "Transcription/ModelManager.h"
#include "support/EventLoop.h"
#include "support/MissingPart.h"
#include "support/SpokenClip.h"
#include "support/TinyWhisperModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

namespace {

using Error = TranscriptionLabRunnerError;
const QString otherModel = QStringLiteral("openai_whisper-tiny.en");

// The exception a finished future failed with; none when it has a result.
template <class T> std::exception_ptr failureOf(QFuture<T> future)
{
    EXPECT_TRUE(spinUntil([&] { return future.isFinished(); })) << "the rerun did not finish";
    try {
        future.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

template <class T> std::optional<Error> runnerErrorOf(QFuture<T> future)
{
    try {
        if (auto failure = failureOf(future)) {
            std::rethrow_exception(failure);
        }
    } catch (Error error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray rawFloats(const std::vector<float>& samples)
{
    QByteArray bytes(qsizetype(samples.size() * sizeof(float)), Qt::Uninitialized);
    std::memcpy(bytes.data(), samples.data(), std::size_t(bytes.size()));
    return bytes;
}

TranscriptionLabEntry labEntry(const QString& audioFileName)
{
    TranscriptionLabEntry entry;
    entry.id = QUuid::createUuid();
    entry.audioFileName = audioFileName;
    entry.audioDuration = 1.0;
    entry.rawTranscription = QStringLiteral("raw words");
    return entry;
}

class AppStateLabReruns : public appstatetest::AppStateRig {
protected:
    // An entry whose archived audio is a WAV file of `samples` (the recorder's archive writer).
    TranscriptionLabEntry wavEntry(AppState& app, const std::vector<float>& samples)
    {
        auto entry = labEntry(QStringLiteral("clip.wav"));
        writeFile(*app.transcriptionLabStore().audioURL(entry.audioFileName),
            *AudioRecorder::serializePlayableArchiveAudioBuffer(samples));
        return entry;
    }
    std::vector<float> loadFromArchive(const QString& name, const QByteArray& bytes)
    {
        writeFile(*audioStore.audioURL(name), bytes);
        return LabRoad::loadTranscriptionLabAudio(audioStore, labEntry(name));
    }
    QStringList loadNames() const
    {
        QStringList names;
        for (const auto& call : loads) {
            names << call.name;
        }
        return names;
    }

    QTemporaryDir audioFolder;
    TranscriptionLabStore audioStore { audioFolder.path() };
    // values the 16-bit WAV holds exactly
    const std::vector<float> samples { 0.0f, 8192 / 32767.0f, -16384 / 32767.0f, 24576 / 32767.0f, -1.0f,
        4096 / 32767.0f };
};

TEST_F(AppStateLabReruns, BothRerunsRefuseWhileADictationHoldsThePipeline)
{
    auto& app = build();
    ASSERT_TRUE(app.acquirePipeline(PipelineOwner::liveRecording));
    const auto entry = wavEntry(app, std::vector<float>(16000, 0.1f));

    EXPECT_EQ(
        runnerErrorOf(app.lab().rerunTranscriptionLabTranscription(entry, otherModel, false)), Error::pipelineBusy);
    EXPECT_EQ(runnerErrorOf(app.lab().rerunTranscriptionLabCleanup(entry, QStringLiteral("raw"),
                  LocalCleanupModelKind::qwen35_0_8b_q4_k_m, QStringLiteral("prompt"), false)),
        Error::pipelineBusy);
    drainEvents();
    EXPECT_EQ(app.pipelineOwner(), PipelineOwner::liveRecording);
    EXPECT_TRUE(loads.empty()) << "nothing loads or restores: " << loadNames().join(u',').toStdString();
    EXPECT_EQ(llm.createdPaths().size(), 0u);
}

TEST_F(AppStateLabReruns, MissingAudioStillRestoresThePreferredModelOnceAndFreesThePipeline)
{
    auto& app = build();
    const QString preferred = app.settings().speechModel();
    auto rerun = app.lab().rerunTranscriptionLabTranscription(labEntry(QStringLiteral("../x.wav")), otherModel, false);
    EXPECT_EQ(app.pipelineOwner(), PipelineOwner::transcriptionLab) << "held until the restore has ended";
    ASSERT_TRUE(spinUntil([&] { return !loads.empty(); }));
    EXPECT_EQ(loadNames(), QStringList { preferred }) << "the chosen model never loads: the audio failed first";
    EXPECT_FALSE(rerun.isFinished());

    answerLoad();
    EXPECT_EQ(runnerErrorOf(rerun), Error::missingAudio);
    drainEvents();
    EXPECT_TRUE(loads.empty()) << "exactly one load was asked for";
    EXPECT_EQ(app.modelManager().modelName(), preferred);
    EXPECT_EQ(app.pipelineOwner(), std::nullopt);
}

TEST_F(AppStateLabReruns, AnotherModelIsLoadedForTheRerunAndThePreferredOneAfterIt)
{
    auto& app = build();
    const QString preferred = app.settings().speechModel();
    ASSERT_NE(preferred, otherModel);
    QStringList asked;
    auto rerun = app.lab().rerunTranscriptionLabTranscription(
        wavEntry(app, std::vector<float>(16000, 0.1f)), otherModel, false);
    ASSERT_TRUE(spinUntil([&] { return !loads.empty(); }));
    asked << loads.front().name;
    answerLoad();
    // the fake loads give no engine: no text, so the rerun fails, after the restore
    ASSERT_TRUE(spinUntil([&] { return !loads.empty(); }));
    asked << loads.front().name;
    EXPECT_FALSE(rerun.isFinished());
    EXPECT_EQ(app.pipelineOwner(), PipelineOwner::transcriptionLab);
    answerLoad();

    EXPECT_EQ(runnerErrorOf(rerun), Error::transcriptionFailed);
    EXPECT_EQ(asked, (QStringList { otherModel, preferred }));
    EXPECT_EQ(app.pipelineOwner(), std::nullopt);
}

TEST_F(AppStateLabReruns, ARerunWithThePreferredModelReadyMakesNoRestoreLoad)
{
    auto& app = build();
    const QString preferred = app.settings().speechModel();
    auto ready = app.speechModel().loadSpeechModel(preferred);
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return ready.isFinished(); }));
    ASSERT_TRUE(app.modelManager().isReady());

    auto rerun = app.lab().rerunTranscriptionLabTranscription(
        wavEntry(app, std::vector<float>(16000, 0.1f)), preferred, false);
    EXPECT_EQ(runnerErrorOf(rerun), Error::transcriptionFailed);
    drainEvents();
    EXPECT_TRUE(loads.empty()) << loadNames().join(u',').toStdString();
    EXPECT_EQ(app.pipelineOwner(), std::nullopt);
}

TEST_F(AppStateLabReruns, ACleanupRerunSendsTheEditedPromptWithTheCorrectionsAndTheFirst4000WindowCharacters)
{
    constexpr auto kind = LocalCleanupModelKind::qwen35_0_8b_q4_k_m;
    models.place(kind, QByteArray("tiny model"));
    auto& app = build();
    ASSERT_TRUE(cleanuptest::awaitDone(app.textCleanupManager().loadModel(kind)));
    app.correctionStore().updatePreferredTranscriptions(QStringLiteral("Vornt Saffel"));
    QString windowText;
    for (int i = 0; windowText.size() < 5000; ++i) {
        windowText += QStringLiteral("w%1 ").arg(i);
    }
    windowText.truncate(5000);
    auto entry = labEntry(QStringLiteral("clip.wav"));
    entry.windowContext = OCRContext { windowText };
    const QString edited = QStringLiteral("Edited lab prompt.");

    const auto result
        = awaitResult(app.lab().rerunTranscriptionLabCleanup(entry, QStringLiteral("raw words"), kind, edited, true));

    ASSERT_TRUE(result.transcript);
    const QString prompt = result.transcript->prompt;
    // the edited prompt and the correction section, as the builder writes them without a window
    const QString withCorrections = CleanupPromptBuilder(4000).buildPrompt(
        edited, std::nullopt, app.correctionStore().preferredTranscriptions(), {}, false);
    ASSERT_TRUE(withCorrections.startsWith(edited + QStringLiteral("\n\n")));
    ASSERT_TRUE(withCorrections.contains(QStringLiteral("Vornt Saffel")));
    EXPECT_TRUE(prompt.startsWith(withCorrections + QStringLiteral("\n<OCR-RULES>"))) << prompt.left(300).toStdString();
    EXPECT_TRUE(prompt.endsWith(windowText.left(4000) + QStringLiteral("\n</WINDOW-OCR-CONTENT>")));
    EXPECT_FALSE(prompt.contains(windowText.left(4001)));
    EXPECT_FALSE(result.cleanupUsedFallback);
    ASSERT_FALSE(llm.generatedPrompts().isEmpty()) << "the model was asked";
    EXPECT_TRUE(llm.generatedPrompts().last().contains(prompt)) << "the model got the assembled prompt";
    EXPECT_EQ(app.pipelineOwner(), std::nullopt);
}

// ---- Archived audio -------------------------------------------------------------------------------

TEST_F(AppStateLabReruns, AWavFileAndARawFloatFileGiveTheSameSamples)
{
    const auto fromWav
        = loadFromArchive(QStringLiteral("a.wav"), *AudioRecorder::serializePlayableArchiveAudioBuffer(samples));
    const auto fromRaw = loadFromArchive(QStringLiteral("a.raw"), rawFloats(samples));
    ASSERT_EQ(fromWav.size(), samples.size());
    EXPECT_EQ(fromWav, fromRaw);
    EXPECT_EQ(fromRaw, samples);
}

TEST_F(AppStateLabReruns, ARawFileOfFiveBytesFailsToDecode)
{
    EXPECT_THROW(loadFromArchive(QStringLiteral("short.raw"), QByteArray("abcde")), AudioRecorderPersistenceError);
}

TEST_F(AppStateLabReruns, ANameOutsideTheAudioFolderIsMissingAudioAndNeverRead)
{
    // a file where "../x.wav" would lead
    writeFile(
        audioFolder.filePath(QStringLiteral("x.wav")), *AudioRecorder::serializePlayableArchiveAudioBuffer(samples));
    try {
        LabRoad::loadTranscriptionLabAudio(audioStore, labEntry(QStringLiteral("../x.wav")));
        ADD_FAILURE() << "a name with a folder was read";
    } catch (Error error) {
        EXPECT_EQ(error, Error::missingAudio);
    }
}

TEST_F(AppStateLabReruns, AMissingFileIsAReadError)
{
    try {
        LabRoad::loadTranscriptionLabAudio(audioStore, labEntry(QStringLiteral("gone.wav")));
        ADD_FAILURE() << "a missing file gave samples";
    } catch (const TranscriptionLabAudioReadError& error) {
        EXPECT_TRUE(error.path.endsWith(QStringLiteral("/audio/gone.wav")));
    }
}

// ---- The real engine --------------------------------------------------------------------------------

TEST_F(AppStateLabReruns, ARerunOnTheTinyWhisperModelGivesTextAndLeavesThePreferredModelLoaded)
{
    QTemporaryDir clipFolder;
    QString error;
    const auto clip = SpokenClip::make(clipFolder, &error);
    if (!clip) {
        // espeak-ng or sox missing: a skip on a developer's machine, a failure under CI
        VS_MISSING_PART(error.toStdString());
    }
    auto deps = dependencies();
    deps.modelManager = TinyWhisperModel::manager(clipFolder);
    auto& app = build(std::move(deps));
    app.settings().setSpeechModel(TinyWhisperModel::modelName());

    const auto result = awaitResult(app.lab().rerunTranscriptionLabTranscription(
                                        wavEntry(app, clip->samples), TinyWhisperModel::modelName(), false),
        std::chrono::seconds(120));

    EXPECT_FALSE(result.rawTranscription.trimmed().isEmpty());
    EXPECT_EQ(result.diarizationSummary, std::nullopt);
    EXPECT_TRUE(result.speakerProfiles.isEmpty());
    EXPECT_EQ(app.modelManager().modelName(), TinyWhisperModel::modelName());
    EXPECT_TRUE(app.modelManager().isReady());
    EXPECT_EQ(app.pipelineOwner(), std::nullopt);
}

} // namespace
