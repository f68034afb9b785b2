// The speakers of a tagged lab rerun matched against the recognized voices: the inputs built
// from the spans, the embeddings taken through the speech-model manager (a fake extractor on
// placed model files), and what is written back to both voice stores.
#include "App/AppState.h"
#include "App/LabRoad.h"

#include "AppStateTestRig.h"
#include "SpeakerIdentity/RecognizedVoiceStore.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfileStore.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeakerEmbeddingExtractor.h"
#include "Transcription/SpeakerModelCatalog.h"
#include "support/EventLoop.h"
#include "support/FileContents.h"
#include "support/PlacedModelFile.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using Span = DiarizationSummary::Span;
using MergedSpan = DiarizationSummary::MergedSpan;
using Profiles = QList<TranscriptionLabSpeakerProfile>;

// An embedding of the sample count and the first sample: a constant recording points one way.
class CountingEmbeddingExtractor : public SpeakerEmbeddingExtractor {
public:
    // Matches the two floats that embedding() returns.
    int dimension() const override { return 2; }
    std::expected<std::vector<float>, QString> embedding(const std::vector<float>& samples) override
    {
        // Counted before the check for empty input, so a refused call shows in the count as well.
        ++calls;
        if (samples.empty()) {
            return std::unexpected(QStringLiteral("no samples"));
        }
        // The first element tells a test how many samples came in: two seconds at 16000 samples
        // per second of the 0.1 recording give { 32000, 0.1 }, which points almost exactly along {
        // 1, 0 }.
        return std::vector<float> { float(samples.size()), samples.front() };
    }
    // Atomic because the extraction may run on another thread than the one reading the count.
    std::atomic<int> calls { 0 };
};

DiarizationSummary summaryOf(QList<Span> spans)
{
    DiarizationSummary summary;
    summary.spans = std::move(spans);
    return summary;
}

// Builds the application object on a manager whose extractor loads pass through a gate. With the
// gate closed a load is counted and then held, which lets a test act between the start of a
// resolution and its embedding.
class AppStateSpeakerProfiles : public appstatetest::AppStateRig {
protected:
    AppStateSpeakerProfiles()
    {
        // The manager has to be replaced before build(), which moves the dependencies into the
        // application object.
        auto deps = dependencies();
        ModelManager::Environment env = speechEnvironment();
        env.speakerModelsDirectory = home.path() + QStringLiteral("/speaker-models");
        // The load is counted and announced before it waits, so a test can see that it has begun
        // while it is still held. The calling thread blocks here, so the loader must not run on
        // the thread that is to open the gate.
        env.makeSpeakerEmbeddingExtractor
            = [this](const QString&) -> std::expected<std::shared_ptr<SpeakerEmbeddingExtractor>, QString> {
            std::unique_lock lock(gateMutex);
            ++extractorLoads;
            gateChanged.notify_all();
            // Waiting releases the mutex, which lets setGateOpen() and loadsOfExtractor() take it
            // meanwhile. With the gate open the condition holds at once and nothing waits.
            gateChanged.wait(lock, [this] { return gateOpen; });
            return extractor;
        };
        // The file goes under the name the catalog gives for this hub. EXPECT is used since a
        // fatal assertion cannot return out of a constructor.
        EXPECT_TRUE(placeModelFile(
            env.speakerModelsDirectory + QLatin1Char('/') + SpeakerModelCatalog::embeddingFile(env.hub).fileName,
            "embedding"));
        // The load override is left empty, unlike in the rig's own manager, where it parks each
        // load in a list.
        deps.modelManager
            = std::make_shared<ModelManager>(SpeechModelCatalog::defaultModelID(), ModelManager::ModelLoadOverride {},
                ModelManager::LoadRetryDelayOverride {}, ModelManager::SpeechAnalyzerBackendFactory {}, env);
        build(std::move(deps));
    }
    // Runs before the base destructor takes the application object down, so a load still held
    // after a failed assertion gets to return.
    ~AppStateSpeakerProfiles() override { setGateOpen(true); }

    void setGateOpen(bool open)
    {
        // The flag changes under the mutex the loader waits with, so the change cannot fall
        // between its check and its sleep and go unnoticed.
        std::lock_guard lock(gateMutex);
        gateOpen = open;
        gateChanged.notify_all();
    }
    int loadsOfExtractor()
    {
        std::lock_guard lock(gateMutex);
        return extractorLoads;
    }

    QList<SpeakerIdentityInput> inputs(const std::vector<float>& audio, QList<Span> spans,
        const std::optional<SpeakerTaggedTranscript>& tagged = std::nullopt)
    {
        return awaitResult(appState->lab().makeSpeakerIdentityInputs(audio, summaryOf(std::move(spans)), tagged));
    }
    // Waits for the result, so the gate has to be open whenever the speech is long enough to load
    // the extractor.
    Profiles resolve(const QUuid& entryID, const std::vector<float>& audio, QList<Span> spans)
    {
        return awaitResult(appState->lab().resolveTranscriptionLabSpeakerProfiles(
            entryID, audio, summaryOf(std::move(spans)), std::nullopt));
    }
    RecognizedVoiceProfile voice(const QString& name, std::vector<float> embedding)
    {
        RecognizedVoiceProfile made;
        made.id = QUuid::createUuid();
        made.displayName = name;
        made.embedding = std::move(embedding);
        // Starts at one, so a single update by the matching shows as two.
        made.updateCount = 1;
        made.createdAt = clock.addDays(-2);
        made.updatedAt = clock.addDays(-1);
        return made;
    }

    // The loader hands out this one object on every load, so its count runs on across loads.
    std::shared_ptr<CountingEmbeddingExtractor> extractor = std::make_shared<CountingEmbeddingExtractor>();
    // Guards gateOpen and extractorLoads, which the loader touches from its own thread.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = true;
    int extractorLoads = 0;
    // six seconds of a constant signal
    const std::vector<float> recording = std::vector<float>(6 * 16000, 0.1f);
};

// The first two spans become 1.0 to 3.5, which is 2.5 s; with the 0.2 s of the third that makes
// 2.7 s, enough for an embedding. The third span counts although its flag is false.
TEST_F(AppStateSpeakerProfiles, TouchingSpansMergeAndOneSpeakerOfEnoughSpeechGetsAnEmbedding)
{
    const auto made = inputs(
        recording, { Span { "S1", 1.0, 2.0, true }, Span { "S1", 2.0, 3.5, true }, Span { "S1", 5.0, 5.2, false } });
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0].speakerID, QStringLiteral("S1"));
    EXPECT_NEAR(made[0].audioDuration, 2.7, 1e-9);
    // the extractor saw the merged audio once: 2.5 s and 0.2 s
    ASSERT_TRUE(made[0].embedding);
    EXPECT_EQ(*made[0].embedding, (std::vector<float> { float(40000 + 3200), 0.1f }));
    EXPECT_EQ(extractor->calls, 1);
}

// The two spans add up to 0.4 + 0.3 = 0.7 s. The length is checked before the manager is asked,
// hence no load.
TEST_F(AppStateSpeakerProfiles, LessThanASecondOfSpeechGetsNoEmbeddingAndLoadsNoDiarizer)
{
    const auto made = inputs(recording, { Span { "S1", 0.0, 0.4, true }, Span { "S1", 0.6, 0.9, true } });
    ASSERT_EQ(made.size(), 1);
    EXPECT_NEAR(made[0].audioDuration, 0.7, 1e-9);
    EXPECT_EQ(made[0].embedding, std::nullopt);
    EXPECT_EQ(loadsOfExtractor(), 0);
}

// The recording ends at 6 s. The duration is taken from the spans, so it still reads 2.0 s and
// passes the one-second limit, but no samples can be cut and the extractor is not loaded for
// nothing.
TEST_F(AppStateSpeakerProfiles, SpeechBeyondTheRecordingGivesNoEmbedding)
{
    const auto made = inputs(recording, { Span { "S1", 7.0, 9.0, true } });
    ASSERT_EQ(made.size(), 1);
    EXPECT_NEAR(made[0].audioDuration, 2.0, 1e-9);
    EXPECT_EQ(made[0].embedding, std::nullopt);
    EXPECT_EQ(loadsOfExtractor(), 0);
}

TEST_F(AppStateSpeakerProfiles, SpeakersComeInOrderOfFirstAppearanceWithTheirOwnWords)
{
    SpeakerTaggedTranscript tagged;
    // S1 is listed first here while S2 has the earliest span, so the expected order can only come
    // from the spans. The last segment is S1's although the span at that time is S2's: words
    // follow the segment's own speaker.
    tagged.segments = { SpeakerTaggedTranscript::Segment("S1", 0.5, 0.8, " hello "),
        SpeakerTaggedTranscript::Segment("S2", 0, 0.5, "yes"),
        SpeakerTaggedTranscript::Segment("S1", 1.0, 1.2, "world\n") };
    const QList<Span> spans { Span { "S2", 0.0, 0.5, true }, Span { "S1", 0.5, 0.8, false },
        Span { "S2", 1.0, 1.2, true } };

    const auto withWords = inputs(recording, spans, tagged);
    ASSERT_EQ(withWords.size(), 2);
    EXPECT_EQ(withWords[0].speakerID, QStringLiteral("S2"));
    EXPECT_EQ(withWords[1].speakerID, QStringLiteral("S1"));
    EXPECT_EQ(withWords[0].evidenceTranscript, QStringLiteral("yes"));
    // The two inner spaces are the one that ends " hello " and the one that joins the segments.
    EXPECT_EQ(withWords[1].evidenceTranscript, QStringLiteral("hello  world"))
        << "joined by one space, trimmed at the ends only";

    const auto withoutTranscript = inputs(recording, spans);
    ASSERT_EQ(withoutTranscript.size(), 2);
    EXPECT_TRUE(withoutTranscript[0].evidenceTranscript.isEmpty());
    EXPECT_TRUE(withoutTranscript[1].evidenceTranscript.isEmpty());
}

// Sorting goes by start, so the touching pair may arrive in reverse. In the contained case the end
// has to stay at 4.0 and not fall back to the 3.0 of the later span.
TEST_F(AppStateSpeakerProfiles, MergingSortsSkipsEmptySpansAndJoinsTouchingOnes)
{
    struct Case {
        const char* name;
        QList<Span> spans;
        QList<MergedSpan> merged;
    };
    const Case cases[] = {
        { "touching", { Span { "S", 2.0, 3.5, true }, Span { "S", 1.0, 2.0, true } }, { MergedSpan { 1.0, 3.5 } } },
        { "gap", { Span { "S", 5.0, 5.2, true }, Span { "S", 1.0, 2.0, true } },
            { MergedSpan { 1.0, 2.0 }, MergedSpan { 5.0, 5.2 } } },
        { "contained", { Span { "S", 1.0, 4.0, true }, Span { "S", 2.0, 3.0, true } }, { MergedSpan { 1.0, 4.0 } } },
        { "empty and reversed", { Span { "S", 1.0, 1.0, true }, Span { "S", 3.0, 2.0, true } }, {} },
        { "an empty span does not bridge",
            { Span { "S", 1.0, 2.0, true }, Span { "S", 2.5, 2.5, true }, Span { "S", 3.0, 4.0, true } },
            { MergedSpan { 1.0, 2.0 }, MergedSpan { 3.0, 4.0 } } },
    };
    // The expectations are not fatal, so one failing case does not hide the rest; the name tells
    // them apart.
    for (const auto& c : cases) {
        EXPECT_EQ(LabRoad::mergedSpeakerSpans(c.spans), c.merged) << c.name;
    }
}

TEST_F(AppStateSpeakerProfiles, CuttingRoundsOutwardsAndStaysInsideTheRecording)
{
    // Each sample's value is its own index, so a cut shows directly which samples were taken.
    std::vector<float> ramp(10);
    for (int i = 0; i < 10; ++i) {
        ramp[std::size_t(i)] = float(i);
    }
    // Worked at 2 samples per second: 0.7 to 1.2 is 1.4 to 2.4, rounded to 1 and 3 with the end
    // excluded, so samples 1 and 2. A span of 4.5 to 9.0 is 9 to 18, held to the ten samples there
    // are, so only sample 9.
    struct Case {
        const char* name;
        QList<MergedSpan> spans;
        std::vector<float> cut;
    };
    // at 2 samples per second: start floored, end ceiled
    const Case cases[] = {
        { "rounded outwards", { MergedSpan { 0.7, 1.2 } }, { 1, 2 } },
        { "two spans in order", { MergedSpan { 0.0, 0.5 }, MergedSpan { 4.0, 4.5 } }, { 0, 8 } },
        { "clamped at both ends", { MergedSpan { -1.0, 0.5 }, MergedSpan { 4.5, 9.0 } }, { 0, 9 } },
        { "past the end", { MergedSpan { 6.0, 7.0 } }, {} },
        { "empty span", { MergedSpan { 2.0, 2.0 } }, {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LabRoad::extractSpeakerAudio(ramp, c.spans, 2.0), c.cut) << c.name;
    }
    EXPECT_TRUE(LabRoad::extractSpeakerAudio({}, { MergedSpan { 0, 1 } }, 2.0).empty());
}

// S1 has 2.0 s and gets an embedding; S2 has 0.4 s and does not, so it keeps a profile without a
// voice.
TEST_F(AppStateSpeakerProfiles, AResolutionWritesTheNewVoiceAndTheRecordingsProfiles)
{
    const QUuid entry = QUuid::createUuid();
    const Profiles profiles
        = resolve(entry, recording, { Span { "S1", 0.0, 2.0, true }, Span { "S2", 3.0, 3.4, true } });

    ASSERT_EQ(profiles.size(), 2);
    const auto voices = appState->recognizedVoiceStore().loadProfiles();
    ASSERT_TRUE(voices);
    ASSERT_EQ(voices->size(), 1) << "only the speaker with an embedding makes a voice";
    EXPECT_EQ(profiles[0].speakerID, QStringLiteral("S1"));
    EXPECT_EQ(profiles[0].recognizedVoiceID, voices->front().id);
    EXPECT_EQ(profiles[1].recognizedVoiceID, std::nullopt);
    auto stored = appState->transcriptionLabSpeakerProfileStore().loadProfiles(entry);
    ASSERT_TRUE(stored);
    Profiles expected = profiles;
    // The resolution returns speakers by first appearance while the store returns them sorted, so
    // a copy is sorted before comparing.
    TranscriptionLabSpeakerProfile::sortBySpeaker(expected);
    EXPECT_EQ(*stored, expected);
}

TEST_F(AppStateSpeakerProfiles, AnUndecodableVoiceFileGivesNoProfilesAndWritesNeither)
{
    const QUuid entry = QUuid::createUuid();
    TranscriptionLabSpeakerProfile earlier { entry, QStringLiteral("S1"), QStringLiteral("Alex"), false, std::nullopt,
        QString() };
    // Gives the profile file contents that a stray write would change.
    ASSERT_TRUE(appState->transcriptionLabSpeakerProfileStore().upsert(earlier));
    const QString voicesFile = appState->recognizedVoiceStore().indexPath();
    const QString profilesFile = appState->transcriptionLabSpeakerProfileStore().profilesPath(entry);
    // QFile does not create missing folders, and no voice has been saved in this home yet.
    QDir().mkpath(QFileInfo(voicesFile).absolutePath());
    {
        // The inner scope closes the file, so the text is on disk before it is read back.
        QFile file(voicesFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[{\"id\": ");
    }
    const QByteArray voicesBefore = fileContents(voicesFile);
    const QByteArray profilesBefore = fileContents(profilesFile);

    // Two seconds would be enough for an embedding, so the missing load below comes from the
    // failed read and not from short speech.
    EXPECT_TRUE(resolve(entry, recording, { Span { "S1", 0.0, 2.0, true } }).isEmpty());
    EXPECT_EQ(fileContents(voicesFile), voicesBefore);
    EXPECT_EQ(fileContents(profilesFile), profilesBefore);
    EXPECT_EQ(loadsOfExtractor(), 0) << "nothing was extracted after the failed read";
}

// Holds the resolution at the extractor's load, edits both voices in the store, then lets it
// finish. The write-back has to merge with what the store holds by then instead of putting back
// the voices read at the start.
TEST_F(AppStateSpeakerProfiles, ARenameMadeWhileTheDiarizerLoadsSurvivesTheWriteBack)
{
    // the speaker's embedding points where this voice's does, so the matching updates it
    const RecognizedVoiceProfile alex = voice(QStringLiteral("Alex"), { 1.0f, 0.0f });
    // and never this one's
    const RecognizedVoiceProfile blake = voice(QStringLiteral("Blake"), { 0.0f, 1.0f });
    ASSERT_TRUE(appState->recognizedVoiceStore().upsert(blake));
    ASSERT_TRUE(appState->recognizedVoiceStore().upsert(alex));
    // Must come before the resolution starts, or the load could pass before the edits are made.
    setGateOpen(false);
    const QUuid entry = QUuid::createUuid();
    // Not called through resolve(), which would wait for a result that cannot come while the gate
    // is closed.
    auto resolving = appState->lab().resolveTranscriptionLabSpeakerProfiles(
        entry, recording, summaryOf({ Span { "S1", 0.0, 2.0, true } }), std::nullopt);
    // The voices are read before the extractor is loaded, so once the load is counted the edits
    // below come after that read.
    ASSERT_TRUE(spinUntil([&] { return loadsOfExtractor() == 1; }));

    // meanwhile, on the Recognized Voices page
    RecognizedVoiceProfile renamed = alex;
    renamed.displayName = QStringLiteral("Alexandra");
    renamed.isMe = true;
    ASSERT_TRUE(appState->recognizedVoiceStore().upsert(renamed));
    RecognizedVoiceProfile blakeRenamed = blake;
    blakeRenamed.displayName = QStringLiteral("Blake R.");
    ASSERT_TRUE(appState->recognizedVoiceStore().upsert(blakeRenamed));
    setGateOpen(true);

    const Profiles profiles = awaitResult(resolving);
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_EQ(profiles[0].recognizedVoiceID, alex.id);
    const auto voices = appState->recognizedVoiceStore().loadProfiles();
    ASSERT_TRUE(voices);
    ASSERT_EQ(voices->size(), 2);
    // Both ids must be in the list, since the iterator found is dereferenced as it is.
    const auto stored = [&](const QUuid& id) {
        return *std::find_if(
            voices->begin(), voices->end(), [&](const RecognizedVoiceProfile& v) { return v.id == id; });
    };
    EXPECT_EQ(stored(alex.id).displayName, QStringLiteral("Alexandra"));
    EXPECT_TRUE(stored(alex.id).isMe);
    EXPECT_EQ(stored(alex.id).updateCount, 2) << "the matching's own change is written";
    // Compares the whole record, so a changed count or date would show too, not just a lost name.
    EXPECT_EQ(stored(blake.id), blakeRenamed) << "a voice the matching left alone is not written back";
}

} // namespace
