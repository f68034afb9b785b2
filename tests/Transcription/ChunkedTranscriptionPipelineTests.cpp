/*
 * Checks a pipeline that collects microphone and system audio separately and cuts both on a timer,
 * by hand or at stop(). Each piece is saved as a WAV file, transcribed, freed of words its source
 * has already reported, and passed on with times taken from the index of the cut. The work runs
 * one piece at a time away from the main thread, while reports arrive on the main thread, so the
 * tests keep its events running until the future of stop() has finished. PipelineRig joins the
 * pipeline to a scripted transcription; the last test uses a tiny real model.
 */
#include "Transcription/ChunkedTranscriptionPipeline.h"

#include "Audio/AudioRecorder.h"
#include "Support/MainThread.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechTranscriber.h"

#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/SpokenClip.h"
#include "support/TinyWhisperModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using Source = AudioStreamSource;

// Samples that a 16-bit WAV file holds exactly: v / 32767 for whole v.
std::vector<float> samples(size_t count, int seed)
{
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        // Gives whole numbers from -1000 to 1000 over 32767: for i = 0 and seed 1, 101 - 1000 =
        // -899. As 37 and 2001 share no factor, a value comes back only after 2001 samples, so a
        // piece that is lost, swapped or shifted shows up in an exact comparison.
        out[i] = float(int((i * 37 + size_t(seed) * 101) % 2001) - 1000) / 32767.0f;
    }
    return out;
}

// A transcription function that answers each call with the next scripted text (none once the
// script is used up). While holding, calls wait until release(). Calls and the files reported
// saved go into one log, in the order they happened on the pipeline's queue.
struct ScriptedTranscription {
    explicit ScriptedTranscription(std::vector<std::optional<QString>> texts)
        : script(texts.begin(), texts.end())
    {
    }

    // The returned function owns a share of the script, so a call that comes after the rig has let
    // go of it still finds valid state.
    ChunkedTranscriptionPipeline::TranscribeChunk function(std::shared_ptr<ScriptedTranscription> self)
    {
        return [self](std::vector<float> chunk) {
            std::lock_guard lock(self->mutex);
            std::optional<QString> text;
            // The text is taken when the call is made, also while holding, so a late answer keeps
            // the text that belongs to its place in the script.
            if (!self->script.empty()) {
                text = self->script.front();
                self->script.pop_front();
            }
            // Must come before the move below, which takes the samples out of `chunk`.
            self->log << QStringLiteral("transcribe %1").arg(chunk.size());
            self->calls.push_back(std::move(chunk));
            if (!self->holding) {
                return QtFuture::makeReadyFuture(text);
            }
            auto promise = std::make_shared<QPromise<std::optional<QString>>>();
            promise->start();
            self->held.emplace_back(promise, text);
            return promise->future();
        };
    }

    void note(const QString& line)
    {
        std::lock_guard lock(mutex);
        log << line;
    }
    QStringList events()
    {
        std::lock_guard lock(mutex);
        return log;
    }
    size_t callCount()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    size_t heldCount()
    {
        std::lock_guard lock(mutex);
        return held.size();
    }
    // Affects later calls only; those already held stay open until release().
    void hold(bool on)
    {
        std::lock_guard lock(mutex);
        holding = on;
    }
    // Answers every held call.
    void release()
    {
        std::vector<std::pair<std::shared_ptr<QPromise<std::optional<QString>>>, std::optional<QString>>> answers;
        {
            std::lock_guard lock(mutex);
            // Takes the open answers out under the lock and completes them outside it. An answer
            // lets the pipeline go on to its next piece, which calls the function above and needs
            // the same mutex; if that call is held too, it lands in the emptied list and waits for
            // the next release().
            answers.swap(held);
        }
        for (auto& [promise, text] : answers) {
            promise->addResult(text);
            promise->finish();
        }
    }

    // Guards the members below, which the pipeline's thread and the test's thread both use.
    std::mutex mutex;
    std::deque<std::optional<QString>> script;
    QStringList log;
    std::vector<std::vector<float>> calls;
    bool holding = false;
    std::vector<std::pair<std::shared_ptr<QPromise<std::optional<QString>>>, std::optional<QString>>> held;
};

// A pipeline over a scripted transcription in a temporary folder; cuts are made by hand.
struct PipelineRig {
    // The default interval of 30 seconds is much longer than these tests should take, so the timer
    // stays out of the way and the expected times are multiples of 30.
    explicit PipelineRig(std::vector<std::optional<QString>> texts = {}, double interval = 30, QString folder = {})
        : script(std::make_shared<ScriptedTranscription>(std::move(texts)))
    {
        chunkFolder = folder.isEmpty() ? dir.filePath(QStringLiteral("chunks")) : folder;
        pipeline = std::make_unique<ChunkedTranscriptionPipeline>(script->function(script), chunkFolder, interval);
        // Both callbacks capture the rig itself, so it must stay where it was built. `reports`
        // needs no lock because this one runs on the main thread, as the check inside confirms.
        pipeline->onSegmentTranscribed = [this](const ChunkedTranscriptResult& result) {
            EXPECT_TRUE(MainThread::isCurrent());
            reports.push_back(result);
        };
        pipeline->onChunkSaved = [this](const QString& path, Source source) {
            EXPECT_FALSE(MainThread::isCurrent());
            EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(chunkFolder).absoluteFilePath());
            script->note(QStringLiteral("saved ") + QFileInfo(path).fileName());
            std::lock_guard lock(savedMutex);
            saved.emplace_back(path, source);
            // Reads the file during the callback, which shows that it was complete at that moment
            // and not merely by the end of the test. A missing file is recorded as none.
            savedContents.push_back(QFile::exists(path) ? readBack(path) : std::nullopt);
        };
    }

    void append(Source source, std::vector<float> chunk) { pipeline->appendAudio({ source, std::move(chunk), 0 }); }
    void stopAndWait()
    {
        // Waiting has to run events: the pipeline waits for the main thread to take each report,
        // so blocking here would keep stop() from finishing. The limit applies to the whole
        // remaining queue.
        auto stopped = pipeline->stop();
        ASSERT_TRUE(spinUntil([&] { return stopped.isFinished(); }, std::chrono::seconds(30)));
    }
    QStringList files() const { return QDir(chunkFolder).entryList(QDir::Files, QDir::Name); }

    static std::optional<std::vector<float>> readBack(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        // An unreadable file and one that does not decode both give none, so callers that need the
        // samples check for a value first.
        auto decoded = AudioRecorder::deserializeArchivedAudioBuffer(file.readAll());
        return decoded ? std::optional(*decoded) : std::nullopt;
    }

    QTemporaryDir dir;
    QString chunkFolder;
    std::shared_ptr<ScriptedTranscription> script;
    std::unique_ptr<ChunkedTranscriptionPipeline> pipeline;
    std::vector<ChunkedTranscriptResult> reports;
    // Guards the two lists below. They are filled together, so one index means the same piece in
    // both.
    std::mutex savedMutex;
    std::vector<std::pair<QString, Source>> saved;
    std::vector<std::optional<std::vector<float>>> savedContents;
};

ChunkedTranscriptResult result(Source source, double start, double end, const char* text)
{
    return { source, start, end, QString::fromUtf8(text) };
}

} // namespace

TEST(ChunkedTranscriptionPipeline, MicrophoneOnlyAudioWritesMicrophoneFilesWithIndicesWithoutGaps)
{
    PipelineRig rig({ "one", "two", "three" });
    rig.pipeline->start();
    rig.append(Source::mic, samples(800, 1));
    rig.pipeline->drainAndTranscribe();
    rig.pipeline->drainAndTranscribe(); // nothing arrived: uses no index
    rig.append(Source::mic, samples(400, 2));
    rig.pipeline->drainAndTranscribe();
    rig.append(Source::mic, samples(100, 3));
    // stop() makes a last cut of what has not been cut yet, here the 100 samples that become chunk
    // 2 with the times 60 to 90.
    rig.stopAndWait();

    EXPECT_EQ(rig.files(), (QStringList { "chunk-0-mic.wav", "chunk-1-mic.wav", "chunk-2-mic.wav" }));
    EXPECT_EQ(rig.reports,
        (std::vector { result(Source::mic, 0, 30, "one"), result(Source::mic, 30, 60, "two"),
            result(Source::mic, 60, 90, "three") }));
}

TEST(ChunkedTranscriptionPipeline, TimesFollowTheIndexNotTheAmountOfAudio)
{
    PipelineRig rig({ "a", "b", "c", "d" });
    rig.pipeline->start();
    // Very different lengths on purpose: the third piece still runs from 2 * 30 to 3 * 30, however
    // much audio came before it.
    const size_t lengths[] = { 16000, 5, 480000 };
    for (size_t length : lengths) {
        rig.append(Source::system, samples(length, int(length)));
        rig.pipeline->drainAndTranscribe();
    }
    rig.append(Source::system, samples(3, 9)); // the partial cut of the stop
    rig.stopAndWait();

    ASSERT_EQ(rig.reports.size(), 4u);
    EXPECT_EQ(rig.reports[2], result(Source::system, 60, 90, "c"));
    EXPECT_EQ(rig.reports[3], result(Source::system, 90, 120, "d"));
}

TEST(ChunkedTranscriptionPipeline, TheMicrophoneGoesBeforeTheSystemAudioWithinACut)
{
    PipelineRig rig({ "from mic", "from system", "later system" }, 10);
    rig.pipeline->start();
    // The system audio is appended first, so the order of the reports cannot come from the order
    // of arrival. Both pieces of one cut share its index and its times; the second cut has system
    // audio only and so makes a single file.
    rig.append(Source::system, samples(300, 1));
    rig.append(Source::mic, samples(200, 2));
    rig.pipeline->drainAndTranscribe();
    rig.append(Source::system, samples(100, 3));
    rig.stopAndWait();

    EXPECT_EQ(rig.reports,
        (std::vector { result(Source::mic, 0, 10, "from mic"), result(Source::system, 0, 10, "from system"),
            result(Source::system, 10, 20, "later system") }));
    EXPECT_EQ(rig.files(), (QStringList { "chunk-0-mic.wav", "chunk-0-system.wav", "chunk-1-system.wav" }));
}

TEST(ChunkedTranscriptionPipeline, OverlapRemoval)
{
    struct Case {
        const char* previous;
        const char* current;
        const char* expected;
    };
    // Compares the end of the previous text with the start of the current one, without regard to
    // letter case, and removes the longest match of two to eight words. For the first row `at
    // noon` matches, while `tuesday at noon` against `At noon then` does not, so two words go.
    // ChunkedRecordingTranscriptionSession has a function of the same name that removes a single
    // word too.
    const Case cases[] = {
        { "we meet on tuesday at noon", "At noon then lunch", "then lunch" },
        { "we meet at noon", "at noon, then lunch", "at noon, then lunch" }, // 'noon,' is not 'noon'
        { "so we said okay", "okay so", "okay so" }, // one word is never removed
        { "well see you", "See you", "" }, // only overlap
        { "", "  hello  there ", "  hello  there " }, // no tail: unchanged
        { "a b c d e f g h i j", "b c d e f g h i j k",
            "b c d e f g h i j k" }, // nine words: beyond the eight looked for
        { "x a b c d e f g h", "A B C D E F G H y", "y" }, // eight words are removed
        { "at noon", "at   noon  then", "then" }, // the rest is joined by single blanks
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ChunkedTranscriptionPipeline::deduplicateOverlap(
                      QString::fromUtf8(testCase.previous), QString::fromUtf8(testCase.current)),
            QString::fromUtf8(testCase.expected))
            << testCase.previous << " / " << testCase.current;
    }
}

TEST(ChunkedTranscriptionPipeline, EachSourceKeepsItsOwnTailAndADroppedPieceLeavesItUnchanged)
{
    // Rows of the mic and the system texts in cut order, and what each source reports.
    PipelineRig rig({
        "we meet on tuesday at noon", // mic 0
        "at noon on the other side", // system 0: the mic's tail is not the system's
        "At noon then lunch", // mic 1 -> 'then lunch'
        "see you", // system 1 -> kept whole: its tail ends 'other side'
        "then lunch", // mic 2 -> only overlap: dropped, tail stays 'then lunch'
        "[BLANK_AUDIO]", // system 2 -> only an artifact: dropped
        "Then lunch is fine", // mic 3 -> against the kept tail
        " [MUSIC] see you. \n", // system 3 -> artifacts and blanks removed; 'you.' is not 'you'
        "  ", // mic 4 -> blank: dropped
        std::nullopt, // system 4 -> nothing heard
    });
    rig.pipeline->start();
    // Every cut uses two lines of the script, the microphone's and then the system's, since both
    // sources get audio each time.
    for (int cut = 0; cut < 5; ++cut) {
        rig.append(Source::mic, samples(10, cut));
        rig.append(Source::system, samples(10, cut + 10));
        rig.pipeline->drainAndTranscribe();
    }
    rig.stopAndWait();

    // No piece of cut 2 is reported, yet the index moves on: the next pieces carry 90 to 120, not
    // 60 to 90.
    EXPECT_EQ(rig.reports,
        (std::vector {
            result(Source::mic, 0, 30, "we meet on tuesday at noon"),
            result(Source::system, 0, 30, "at noon on the other side"),
            result(Source::mic, 30, 60, "then lunch"),
            result(Source::system, 30, 60, "see you"),
            result(Source::mic, 90, 120, "is fine"),
            result(Source::system, 90, 120, "see you."),
        }));
    // Dropped pieces were transcribed like the others; they are discarded only once their text is
    // known.
    EXPECT_EQ(rig.script->callCount(), 10u);
}

TEST(ChunkedTranscriptionPipeline, TheTailIsTheReportedPieceNotTheHeardText)
{
    // The second text loses `At noon` and leaves a tail of two words. The third begins with `noon
    // then`, which does not match that tail, so it is kept whole.
    PipelineRig rig({ "we meet on tuesday at noon", "At noon then lunch", "noon then lunch is fine" });
    rig.pipeline->start();
    for (int cut = 0; cut < 3; ++cut) {
        rig.append(Source::mic, samples(10, cut));
        rig.pipeline->drainAndTranscribe();
    }
    rig.stopAndWait();

    ASSERT_EQ(rig.reports.size(), 3u);
    EXPECT_EQ(rig.reports[1].text, QStringLiteral("then lunch"));
    // the tail is 'then lunch': 'noon then lunch' as a tail would have removed three words
    EXPECT_EQ(rig.reports[2].text, QStringLiteral("noon then lunch is fine"));
}

TEST(ChunkedTranscriptionPipeline, ASlowChunkDelaysTheNextButBothAreReportedInOrder)
{
    PipelineRig rig({ "first mic", "first system", "second mic" });
    // Set before the start, so that the very first call is held and everything after it has to
    // queue up.
    rig.script->hold(true);
    rig.pipeline->start();
    rig.append(Source::mic, samples(100, 1));
    rig.append(Source::system, samples(200, 2));
    rig.pipeline->drainAndTranscribe();
    ASSERT_TRUE(spinUntil([&] { return rig.script->heldCount() == 1; }));
    rig.append(Source::mic, samples(300, 3));
    rig.pipeline->drainAndTranscribe(); // the next interval passes while the first chunk is transcribed
    // The second microphone piece was already cut above, so this stop adds no piece of its own and
    // only waits for the three in the queue.
    auto stopped = rig.pipeline->stop();
    drainEvents();
    EXPECT_EQ(rig.script->callCount(), 1u); // one chunk at a time
    EXPECT_FALSE(stopped.isFinished());

    // Holding ends before the release. The answer starts the next call at once, and in the other
    // order that call could still be held, with no one left to release it, so stop() would not
    // finish.
    rig.script->hold(false);
    rig.script->release();
    ASSERT_TRUE(spinUntil([&] { return stopped.isFinished(); }));
    // once stop() has finished, every report has been made
    EXPECT_EQ(rig.reports,
        (std::vector { result(Source::mic, 0, 30, "first mic"), result(Source::system, 0, 30, "first system"),
            result(Source::mic, 30, 60, "second mic") }));
    // A file is written when its piece has its turn, not at the cut: chunk-1 was cut while chunk-0
    // was being transcribed but is saved only after both pieces of chunk-0.
    EXPECT_EQ(rig.script->events(),
        (QStringList { "saved chunk-0-mic.wav", "transcribe 100", "saved chunk-0-system.wav", "transcribe 200",
            "saved chunk-1-mic.wav", "transcribe 300" }));
}

TEST(ChunkedTranscriptionPipeline, StopRightAfterStartWithNoAudioReturnsAtOnce)
{
    PipelineRig rig({ "never" });
    rig.pipeline->start();
    auto stopped = rig.pipeline->stop();
    // Checked before any events have run, so with nothing to transcribe the future must come back
    // already finished.
    EXPECT_TRUE(stopped.isFinished());
    EXPECT_FALSE(rig.pipeline->isRunning());
    drainEvents();
    EXPECT_TRUE(rig.reports.empty());
    EXPECT_EQ(rig.script->callCount(), 0u);
    // stopping again, and cutting while stopped, do nothing
    EXPECT_TRUE(rig.pipeline->stop().isFinished());
    // Audio given while the pipeline is stopped leads to no call, even when a cut follows.
    rig.append(Source::mic, samples(10, 1));
    rig.pipeline->drainAndTranscribe();
    drainEvents();
    EXPECT_EQ(rig.script->callCount(), 0u);
}

TEST(ChunkedTranscriptionPipeline, EachChunkFileIsSavedBeforeItsTranscriptionAndHoldsItsSamples)
{
    PipelineRig rig({ "one", "two", "three" });
    rig.pipeline->start();
    const auto mic0 = samples(1601, 1);
    const auto system0 = samples(799, 2);
    const auto mic1 = samples(3, 3);
    // The microphone's 1601 samples arrive as 1000 and 601 with system audio in between. They must
    // come out as one piece in their own order, and the different lengths let the log show which
    // piece each call was given.
    rig.append(Source::mic, std::vector(mic0.begin(), mic0.begin() + 1000));
    rig.append(Source::system, system0);
    rig.append(Source::mic, std::vector(mic0.begin() + 1000, mic0.end()));
    rig.pipeline->drainAndTranscribe();
    rig.append(Source::mic, mic1);
    rig.stopAndWait();

    ASSERT_EQ(rig.saved.size(), 3u);
    EXPECT_EQ(rig.saved[0], std::pair(QDir(rig.chunkFolder).filePath("chunk-0-mic.wav"), Source::mic));
    EXPECT_EQ(rig.saved[1], std::pair(QDir(rig.chunkFolder).filePath("chunk-0-system.wav"), Source::system));
    EXPECT_EQ(rig.saved[2], std::pair(QDir(rig.chunkFolder).filePath("chunk-1-mic.wav"), Source::mic));
    // read back when onChunkSaved was called, and again now
    EXPECT_EQ(rig.savedContents, (std::vector<std::optional<std::vector<float>>> { mic0, system0, mic1 }));
    EXPECT_EQ(PipelineRig::readBack(rig.saved[0].first), mic0);
    // Read without the lock, which is all right once stop() has finished, because no further call
    // can come.
    EXPECT_EQ(rig.script->calls, (std::vector { mic0, system0, mic1 }));
    EXPECT_EQ(rig.script->events(),
        (QStringList { "saved chunk-0-mic.wav", "transcribe 1601", "saved chunk-0-system.wav", "transcribe 799",
            "saved chunk-1-mic.wav", "transcribe 3" }));
}

TEST(ChunkedTranscriptionPipeline, TheChunkFolderAndFilesArePrivate)
{
    QTemporaryDir dir;
    // None of the three levels exists yet, so the pipeline has to make them all, and the rule for
    // private folders applies to the parents as well as to the last one.
    const QString folder = dir.filePath(QStringLiteral("cache/meeting/chunks"));
    PipelineRig rig({ "text" }, 30, folder);
    rig.pipeline->start();
    rig.append(Source::mic, samples(10, 1));
    rig.append(Source::system, samples(10, 2));
    rig.stopAndWait();

    for (const char* level : { "cache", "cache/meeting", "cache/meeting/chunks" }) {
        EXPECT_EQ(fileMode(dir.filePath(QString::fromUtf8(level))), 0700) << level;
    }
    ASSERT_EQ(rig.files().size(), 2);
    for (const QString& name : rig.files()) {
        EXPECT_EQ(fileMode(QDir(folder).filePath(name)), 0600) << name.toStdString();
    }
}

TEST(ChunkedTranscriptionPipeline, AFolderThatCannotBeMadeStillTranscribesAndReports)
{
    QTemporaryDir dir;
    // A plain file takes the place of the folder, so the folder cannot be made and no chunk file
    // can be written inside it.
    const QString blocked = dir.filePath(QStringLiteral("chunks"));
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    PipelineRig rig({ "still heard" }, 30, blocked);
    rig.pipeline->start();
    rig.append(Source::mic, samples(10, 1));
    rig.stopAndWait();

    ASSERT_EQ(rig.saved.size(), 1u);
    // The callback still comes, with the path the file would have had, so a listener must not take
    // the call as proof that the file exists.
    EXPECT_EQ(rig.saved[0].first, blocked + QStringLiteral("/chunk-0-mic.wav"));
    EXPECT_EQ(rig.savedContents[0], std::nullopt);
    EXPECT_EQ(rig.reports, (std::vector { result(Source::mic, 0, 30, "still heard") }));
    EXPECT_TRUE(QFileInfo(blocked).isFile());
}

TEST(ChunkedTranscriptionPipeline, TwoThreadsAppendingWhileCutsRunLoseNoSample)
{
    // With an empty script every answer is none, so nothing is reported and the check rests on the
    // files alone.
    PipelineRig rig;
    rig.pipeline->start();
    constexpr int pieces = 400;
    std::vector<float> appended[2];
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < pieces; ++i) {
            // Piece lengths run from 37 to 236. The feeding function works them out again with the
            // same formula, where `source == Source::system` stands for s = 1; the two must agree,
            // or the slices would no longer match the pieces and could run past the end.
            const auto piece = samples(size_t(37 + (i * 13 + s) % 200), i * 2 + s);
            appended[s].insert(appended[s].end(), piece.begin(), piece.end());
        }
    }
    std::atomic<int> running = 2;
    std::atomic<int> cutsMade = 0;
    auto feed = [&](Source source, const std::vector<float>& all) {
        size_t offset = 0;
        for (int i = 0; i < pieces; ++i) {
            const size_t length = size_t(37 + (i * 13 + (source == Source::system)) % 200);
            rig.append(source, std::vector(all.begin() + offset, all.begin() + offset + length));
            offset += length;
            if (i % 50 == 49) {
                // let at least one cut happen in between, so cuts and appends interleave
                const int seen = cutsMade.load();
                // Ends because the main thread keeps cutting while `running` is above 0, and a
                // thread lowers that only after its last append.
                while (cutsMade.load() == seen) {
                    std::this_thread::yield();
                }
            }
        }
        --running;
    };
    std::thread mic(feed, Source::mic, std::cref(appended[0]));
    std::thread system(feed, Source::system, std::cref(appended[1]));
    while (running > 0) {
        rig.pipeline->drainAndTranscribe();
        ++cutsMade;
        // Keeps the main thread's events moving between cuts while both threads are still feeding.
        QCoreApplication::processEvents();
    }
    mic.join();
    system.join();
    // Picks up whatever arrived after the last cut of the loop; without it the end of the
    // recording would be missing from the files.
    rig.stopAndWait();

    std::vector<float> fromFiles[2];
    int cuts = 0;
    // Walks the indices until one has no file for either source. This works because an empty cut
    // uses no index; an index with a file for just one source is normal and does not end the walk.
    for (int index = 0;; ++index) {
        bool any = false;
        for (int s = 0; s < 2; ++s) {
            const QString path = QDir(rig.chunkFolder)
                                     .filePath(ChunkedTranscriptionPipeline::chunkFileName(
                                         index, s == 0 ? Source::mic : Source::system));
            if (QFile::exists(path)) {
                any = true;
                auto read = PipelineRig::readBack(path);
                ASSERT_TRUE(read.has_value()) << path.toStdString();
                fromFiles[s].insert(fromFiles[s].end(), read->begin(), read->end());
            }
        }
        if (!any) {
            break;
        }
        ++cuts;
    }
    EXPECT_GT(cuts, 1);
    // As many files as save callbacks means that no piece was written over another.
    EXPECT_EQ(qsizetype(rig.saved.size()), rig.files().size());
    // Joined in index order, the pieces must give back the input exactly, which covers lost,
    // doubled and reordered samples at once.
    EXPECT_EQ(fromFiles[0], appended[0]);
    EXPECT_EQ(fromFiles[1], appended[1]);
}

TEST(ChunkedTranscriptionPipeline, TheTimerCutsOnItsOwn)
{
    // An interval of 0.05 seconds lets the timer make the cut, and the reported end time follows
    // from it.
    PipelineRig rig({ "by the timer" }, 0.05);
    rig.pipeline->start();
    rig.append(Source::mic, samples(10, 1));
    ASSERT_TRUE(spinUntil([&] { return !rig.reports.empty(); }));
    EXPECT_EQ(rig.reports[0], result(Source::mic, 0, 0.05, "by the timer"));
    rig.stopAndWait();
    // The timer may fire again on empty buffers, and stop() cuts as well; neither may add a
    // report.
    EXPECT_EQ(rig.reports.size(), 1u);
}

TEST(ChunkedTranscriptionPipeline, ARestartBeginsAtIndexZeroWithEmptyTails)
{
    PipelineRig rig({ "alpha beta", "Alpha beta gamma" });
    rig.pipeline->start();
    rig.append(Source::mic, samples(10, 1));
    rig.stopAndWait();
    rig.pipeline->start();
    // Had the tail of the first run been kept, `Alpha beta` would match it and only `gamma` would
    // be reported.
    rig.append(Source::mic, samples(10, 2));
    rig.stopAndWait();
    // the second run overwrote chunk 0 and did not remove 'alpha beta' again
    EXPECT_EQ(rig.reports,
        (std::vector { result(Source::mic, 0, 30, "alpha beta"), result(Source::mic, 0, 30, "Alpha beta gamma") }));
    EXPECT_EQ(rig.files(), QStringList { "chunk-0-mic.wav" });
}

TEST(ChunkedTranscriptionPipeline, ADestroyedPipelineReportsNothingMoreAndDoesNotWait)
{
    PipelineRig rig({ "first", "second", "third" });
    // Stays on for the whole test, so that each release lets exactly one piece through.
    rig.script->hold(true);
    rig.pipeline->start();
    rig.append(Source::mic, samples(10, 1));
    rig.append(Source::system, samples(10, 2));
    rig.pipeline->drainAndTranscribe();
    rig.append(Source::mic, samples(10, 3));
    auto stopped = rig.pipeline->stop();
    ASSERT_TRUE(spinUntil([&] { return rig.script->heldCount() == 1; }));
    rig.script->release();
    // Both conditions are needed: the first report has been made, and the system piece has reached
    // its transcription and is held in turn.
    ASSERT_TRUE(spinUntil([&] { return rig.reports.size() == 1 && rig.script->heldCount() == 1; }));
    // the system piece's answer arrives; its report then waits for the main thread, which runs
    // no events from here on
    rig.script->release();
    QThread::msleep(50); // time for the queue to reach that wait (the checks below hold either way)

    QElapsedTimer clock;
    clock.start();
    // The main thread is now inside the destructor and cannot take the report that the queue may
    // be waiting to deliver. The destructor has to break off that wait, or the two would wait for
    // each other; the limit of 2000 ms makes a long wait a failure.
    rig.pipeline.reset();
    EXPECT_LT(clock.elapsed(), 2000);
    drainEvents();
    EXPECT_EQ(rig.reports, (std::vector { result(Source::mic, 0, 30, "first") }));
    EXPECT_EQ(rig.script->callCount(), 2u); // the queued cut was dropped
    // The future of stop() finishes although its remaining work was dropped, so code that waits
    // for it does not hang.
    EXPECT_TRUE(stopped.isFinished());
}

TEST(ChunkedTranscriptionPipeline, ADestroyedPipelineStopsWaitingForARunningTranscription)
{
    PipelineRig rig({ "never reported" });
    rig.script->hold(true);
    rig.pipeline->start();
    rig.append(Source::mic, samples(10, 1));
    rig.pipeline->drainAndTranscribe();
    ASSERT_TRUE(spinUntil([&] { return rig.script->heldCount() == 1; }));
    // Here the transcription itself is unanswered, and only the line after this one will answer
    // it, so the destructor must return without that answer.
    rig.pipeline.reset();
    // The rig still holds the script and its open promise, so the late answer is valid to give and
    // must find nothing left to report to.
    rig.script->release(); // the answer arrives after the pipeline has gone
    drainEvents();
    EXPECT_TRUE(rig.reports.empty());
}

TEST(ChunkedTranscriptionPipeline, TheTinyWhisperModelTranscribesTwoCutsInOrder)
{
    QTemporaryDir work;
    QString error;
    const auto clip = SpokenClip::make(work, &error);
    ASSERT_TRUE(clip.has_value()) << error.toStdString();
    auto manager = TinyWhisperModel::manager(work);
    auto load = manager->loadModel();
    ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(manager->isReady());
    // Declared ahead of the pipeline that uses it, as is the manager it points to, so both outlive
    // the pipeline.
    SpeechTranscriber transcriber(manager.get());

    const QString folder = work.filePath(QStringLiteral("chunks"));
    ChunkedTranscriptionPipeline pipeline(transcriber, folder, 30);
    std::vector<ChunkedTranscriptResult> reports;
    pipeline.onSegmentTranscribed = [&](const ChunkedTranscriptResult& result) { reports.push_back(result); };
    pipeline.start();
    pipeline.appendAudio({ Source::mic, clip->samples, 0 });
    pipeline.drainAndTranscribe();
    // The same clip again, but for the other source: each source has its own tail, so equal text
    // would not be removed as overlap. It is left for stop() to cut, which gives it index 1 and
    // the times 30 to 60.
    pipeline.appendAudio({ Source::system, clip->samples, 0 });
    auto stopped = pipeline.stop();
    ASSERT_TRUE(spinUntil([&] { return stopped.isFinished(); }, std::chrono::seconds(100)));

    // random weights: the words mean nothing; the mechanics are real
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].source, Source::mic);
    EXPECT_EQ(reports[0].startTime, 0);
    EXPECT_EQ(reports[1].source, Source::system);
    EXPECT_EQ(reports[1].startTime, 30);
    EXPECT_EQ(reports[1].endTime, 60);
    for (const auto& report : reports) {
        EXPECT_FALSE(report.text.isEmpty());
        EXPECT_EQ(report.text, report.text.trimmed());
    }
    EXPECT_EQ(
        QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList { "chunk-0-mic.wav", "chunk-1-system.wav" }));
}
