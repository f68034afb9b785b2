// The dictation road of the application object with fakes: the chord callbacks of a fake
// monitor, a scripted microphone, the transcription and cleanup hooks, a fake clipboard.
#include "App/AppStartup.h"
#include "App/ChordRoad.h"
#include "App/DictationRoad.h"
#include "App/EmptyTranscriptionDisposition.h"
#include "App/OverlayMessage.h"
#include "App/RecordingOverlayController.h"
#include "App/SpeechModelRoad.h"
#include "Context/FrontmostWindowOCRService.h"
#include "Context/RecordingOCRPrefetch.h"
#include "Context/WindowCaptureServing.h"
#include "Lab/TranscriptionLabStore.h"
#include "Media/MediaPlaybackController.h"
#include "Platform/DesktopPlatform.h"
#include "Support/AppPaths.h"
#include "Support/UuidString.h"
#include "Transcription/ChunkedRecordingTranscriptionSession.h"
#include "Transcription/RecordingSessionCoordinator.h"
#include "Transcription/RecordingTranscriptionSession.h"
#include "UsageStats/UsageStatsStore.h"

#include "AppStateTestRig.h"
#include "support/FakeMediaPlaybackControl.h"
#include "support/FakeSpeechEngines.h"
#include "support/LocalHttpServer.h"
#include "support/MainThreadWatchdog.h"
#include "support/PasteProbes.h"
#include "support/TinyWhisperModel.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace appstatetest {

// A live session with a scripted final text.
struct ScriptedSession : RecordingTranscriptionSession {
    // Decides what happens when the live text is blank: true lets the road run a batch over the
    // whole recording, false makes the dictation end without text.
    bool batchFallback = true;
    bool concurrent = false;
    std::optional<QString> text;
    // Counts samples, not chunks, and adds up over the session's life: a chunk of 320 followed by
    // one of 160 leaves 480.
    std::size_t appended = 0;
    int finishes = 0;
    bool cancelled = false;
    bool allowsBatchFallback() const override { return batchFallback; }
    bool supportsConcurrentFinalization() const override { return concurrent; }
    void appendAudioChunk(const std::vector<float>& samples) override { appended += samples.size(); }
    // The future is already finished when it is handed out, so `text` has to be set before the
    // dictation stops. `finishes` goes up by one for each call.
    QFuture<std::optional<QString>> finishTranscription() override
    {
        ++finishes;
        return QtFuture::makeReadyFuture(text);
    }
    void cancel() override { cancelled = true; }
};

// A speaker filter with a scripted finish: it counts the samples handed to it and answers
// `result`.
struct ScriptedCoordinator : RecordingSessionCoordinator {
    // Read at the moment the finish hook runs, so a test may fill it in after construction as long
    // as the recording has not been stopped yet.
    RecordingSessionCoordinatorResult result;
    std::size_t appended = 0;
    // The base is constructed before `result` and `appended`, so the two hooks may do no more than
    // capture `this` here; the members are read when the hooks are called later. Because the hooks
    // hold that address, the object must stay where it was created, which the tests ensure by
    // keeping it in a shared pointer.
    ScriptedCoordinator()
        : RecordingSessionCoordinator([this](const std::vector<float>& chunk) { appended += chunk.size(); },
            [this] { return QtFuture::makeReadyFuture(result); })
    {
    }
};

// Inside this namespace the fixture hides the application's class of the same name. That is why
// the tests write `::DictationRoad` when they mean the road under test or its CleanupAnswer.
class DictationRoad : public AppStateRig {
protected:
    DictationRoad()
    {
        // 16 kHz mono: the recorder keeps exactly the samples delivered
        microphone->format = MicrophoneCapture::Format { 16000, 1, QStringLiteral("<fake 16 kHz mono>") };
    }

    // Ready for dictation: the speech model loaded, the chord monitor started, cleanup on and its
    // model ready when `cleanupReady`, the hooks answering at once.
    ::AppState& readyApp(bool cleanupReady = true, AppState::Dependencies deps = {})
    {
        // A Dependencies value without an audio recorder counts as "none given" and is replaced as
        // a whole by the fixture's own set, its other fields included. A test with its own
        // collaborators therefore starts from dependenciesWithKeystroke() and changes single
        // fields of that.
        auto& app = deps.audioRecorder ? build(std::move(deps)) : build(dependenciesWithKeystroke());
        auto load = app.speechModel().loadSpeechModel(app.settings().speechModel());
        answerLoad();
        EXPECT_TRUE(spinUntil([&] { return load.isFinished(); }));
        if (cleanupReady) {
            // The model file is put in place and cleanup switched on before the state is
            // refreshed, because the check that follows expects this one refresh to end with a
            // ready manager.
            models.place(LocalCleanupModelKind::qwen35_0_8b_q4_k_m, QByteArray("tiny model"));
            app.settings().setCleanupEnabled(true);
            EXPECT_TRUE(cleanuptest::awaitDone(app.refreshCleanupModelState()));
            EXPECT_TRUE(app.textCleanupManager().isReady());
        } else {
            app.settings().setCleanupEnabled(false);
        }
        app.chords().startHotkeyMonitor();
        EXPECT_EQ(app.status(), AppStatus::ready);
        // Connected only after the set-up, so `statuses` begins with the first change after ready;
        // the tests can then compare the whole list, starting at "Recording...". The app is sender
        // and context at once, so the connection ends with it and a rebuilt app is connected anew.
        QObject::connect(
            &app, &::AppState::statusChanged, &app, [this](AppStatus status) { statuses << rawValue(status); });
        // Stands in for the batch transcription. It reads `rawText` when it is called, so a test
        // may change or reset that member after this method has returned; an unset value plays a
        // recording in which nothing was recognised.
        app.dictation().transcribeAudioBufferOverride = [this](const std::vector<float>& samples) {
            transcribedSampleCounts.push_back(samples.size());
            return QtFuture::makeReadyFuture(rawText);
        };
        // The prefix tells a text that went through this hook from a raw one. The hook is asked
        // with cleanup switched off too, so tests on readyApp(false) still see "Clean: raw words".
        // A test that wants the road's own cleanup decision sets the hook to nullptr after this
        // method.
        app.dictation().cleanedTranscriptionResultOverride = [](const QString& text, const std::optional<OCRContext>&) {
            return QtFuture::makeReadyFuture(
                ::DictationRoad::CleanupAnswer { QStringLiteral("Clean: ") + text, QStringLiteral("p"), true, false });
        };
        return app;
    }

    // Ready for dictation on a loaded speech engine (`engine` as the tiny model's), cleanup off,
    // every recording transcribed by the engine.
    ::AppState& readyAppOnEngine(std::shared_ptr<FakeWhisperRecognizer> engine)
    {
        auto deps = dependenciesWithKeystroke();
        // Replaced before the app is built, so that the app starts with the manager on the fake
        // engine. Loads through this manager end by themselves; answerLoad() is not needed.
        deps.modelManager
            = managerOnEngine(TinyWhisperModel::modelName(), TinyWhisperModel::environment(speechModels), engine);
        auto& app = build(std::move(deps));
        // The selection has to name the model that the manager's environment offers before the
        // load is started, since the load below takes its name from the settings.
        app.settings().setSpeechModel(TinyWhisperModel::modelName());
        app.settings().setCleanupEnabled(false);
        auto load = app.speechModel().loadSpeechModel(app.settings().speechModel());
        EXPECT_TRUE(spinUntil([&] { return load.isFinished(); }));
        EXPECT_TRUE(app.modelManager().isReady());
        // No transcription hook and no status connection are set on this path:
        // `transcribedSampleCounts` and `statuses` stay empty, and what was transcribed has to be
        // read from the engine's `calls`.
        app.chords().startHotkeyMonitor();
        return app;
    }

    // The rig's collaborators with a paste keystroke that notes what the clipboard held.
    AppState::Dependencies dependenciesWithKeystroke()
    {
        auto deps = dependencies();
        TextPaster::Options options;
        options.pasteboard = pasteboard;
        // Both probes look at `targetAcceptsText` when they are asked, so a test can make the
        // target refuse a paste after the app has been built.
        options.canPasteIntoFocusedElement = pasteprobes::answering([this] { return targetAcceptsText; });
        options.frontmostAppHasPasteMenuItem = pasteprobes::answering([this] { return targetAcceptsText; });
        // Notes the clipboard's text at the moment of the keystroke instead of sending a key.
        // `pasted` thus shows what a target would have received, with one entry for each
        // keystroke, and an empty string if the clipboard held no text.
        options.prepareCommandV
            = pasteprobes::keystrokeWhile(alive, [this] { pasted << pasteboard->string().value_or(QString()); });
        options.pasteSessionProvider = pasteprobes::noSession();
        options.frontmostApplicationProvider = [this] { return std::optional<PasteTargetApplication>(frontmost); };
        deps.textPaster = std::make_shared<TextPaster>(options);
        return deps;
    }

    // Answers false when no recording began in time. A test in which the start is refused or fails
    // therefore calls onPushToTalkStart() directly and waits for the effect it expects.
    bool press()
    {
        hotkeyMonitor->onPushToTalkStart();
        return spinUntil([&] { return appState->isRecording(); });
    }
    // A failed ASSERT in a helper leaves just the helper, so the test itself runs on. The constant
    // level of 0.25 lets the WAV test predict the stored sample value.
    void speak(std::size_t samples) { ASSERT_TRUE(microphone->deliver(std::vector<float>(samples, 0.25f))); }
    // Releases the chord and waits until the app is ready again.
    bool release()
    {
        hotkeyMonitor->onPushToTalkStop();
        return spinUntil(
            [&] {
                // The wait ends at any status outside the three busy ones, error included, so a
                // test that cares checks the status itself. The paste may still be to come when
                // this returns, which is why the tests go on to wait for `pasted` or for a
                // performance line.
                return !appState->dictation().isTranscribing() && appState->status() != AppStatus::recording
                    && appState->status() != AppStatus::transcribing && appState->status() != AppStatus::cleaningUp;
            },
            std::chrono::seconds(10));
    }
    // A closed trace leaves one line in this category, so the size of the list tells how many
    // dictations have closed their trace.
    QStringList performanceLines() const
    {
        QStringList lines;
        for (const auto& entry : appState->debugLogStore().entries()) {
            if (entry.category == DebugLogCategory::performance) {
                lines << entry.message;
            }
        }
        return lines;
    }
    // What the application's lab store lists, once its inserts (on its worker) are written.
    QList<TranscriptionLabEntry> labEntries() const
    {
        EXPECT_TRUE(spinUntil([&] { return !appState->transcriptionLabStore().hasQueuedInserts(); }));
        auto entries = appState->transcriptionLabStore().loadEntries();
        // What follows << is evaluated only when the check fails, so error() is not asked of a
        // value. After a failure the caller gets an empty list and the test goes on as failed.
        EXPECT_TRUE(entries.has_value()) << entries.error().toStdString();
        return entries.value_or(QList<TranscriptionLabEntry>());
    }
    qsizetype dictationsCounted() const
    {
        // A key that is missing yields an empty list, so a usage store without any dictation
        // counts as 0.
        return appState->usageStats().events().value(QStringLiteral("dictation")).size();
    }

    QStringList statuses;
    QStringList pasted;
    bool targetAcceptsText = true;
    // The first string identifies the application and the second is what the overlay shows.
    // Lookups and removals in the list of allowed applications go by the first.
    PasteTargetApplication frontmost { QStringLiteral("gedit"), QStringLiteral("Text Editor") };
    std::optional<QString> rawText = QStringLiteral("raw words");
    // One entry for each batch transcription, holding the number of samples it was given. The
    // tests read the size as "how often" and the value as "how much".
    std::vector<std::size_t> transcribedSampleCounts;
    QTemporaryDir speechModels;
    // what a paste keystroke of this fixture may touch: it goes with the fixture
    std::shared_ptr<const int> alive = std::make_shared<const int>(0);
};

// The limit is 8000 samples, half a second at 16 kHz: 7999 still counts as short and 8000 no
// longer does. Each case is put to both functions, so the road cannot drift away from the shared
// threshold. A recording of no samples counts as short.
TEST_F(DictationRoad, AnEmptyTranscriptWarnsOfNoSoundFromHalfASecond)
{
    const std::pair<std::size_t, EmptyTranscriptionDisposition> cases[] = {
        { 0, EmptyTranscriptionDisposition::shortRecording },
        { 7999, EmptyTranscriptionDisposition::shortRecording },
        { 8000, EmptyTranscriptionDisposition::noSoundDetected },
        { 16000 * 60, EmptyTranscriptionDisposition::noSoundDetected },
    };
    for (const auto& [samples, expected] : cases) {
        EXPECT_EQ(DictationThresholds::emptyTranscriptionDisposition(samples), expected) << samples;
        EXPECT_EQ(::DictationRoad::emptyTranscriptionDisposition(samples), expected) << samples;
    }
}

// The limit is inclusive: 799 samples are too few, 800 (a twentieth of a second) are enough. With
// the lab switched off the length does not matter, as the case of a full second shows.
TEST_F(DictationRoad, OnlyRecordingsFromEightHundredSamplesAreArchivedForTheLab)
{
    EXPECT_FALSE(DictationThresholds::shouldArchiveForLab(true, 799));
    EXPECT_TRUE(DictationThresholds::shouldArchiveForLab(true, 800));
    EXPECT_FALSE(DictationThresholds::shouldArchiveForLab(false, 800));
    EXPECT_FALSE(DictationThresholds::shouldArchiveForLab(false, 16000));
}

// Follows one dictation through everything it touches: owner and overlay while recording, the
// order of the statuses, the paste, the performance trace, the lab entry, the usage count and the
// stored log. The later tests each vary one condition of this run.
TEST_F(DictationRoad, AScriptedDictationRunsFromReadyBackToReadyAndPastesTheCleanedText)
{
    auto& app = readyApp();
    app.settings().setTranscriptionLabEnabled(true);
    ASSERT_TRUE(press());
    EXPECT_EQ(app.pipelineOwner(), PipelineOwner::liveRecording);
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::recording());
    speak(12000);
    ASSERT_TRUE(release());

    EXPECT_EQ(statuses, (QStringList { "Recording...", "Transcribing...", "Cleaning up...", "Ready" }));
    EXPECT_EQ(transcribedSampleCounts, std::vector<std::size_t> { 12000 });
    ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(pasted, QStringList { QStringLiteral("Clean: raw words") });
    // the trace closes when the paste ends, once
    ASSERT_TRUE(spinUntil([&] { return !performanceLines().isEmpty(); }, std::chrono::seconds(5)));
    // Lets queued events run before the lines are counted; a second closing of the trace would
    // otherwise turn up after the check and go unnoticed.
    drainEvents();
    ASSERT_EQ(performanceLines().size(), 1);
    const QString line = performanceLines().first();
    // The session is written as an upper-case UUID in groups of 8, 4, 4, 4 and 12 digits, and the
    // space at the end of the pattern makes sure that the field ends there.
    static const QRegularExpression session(
        QStringLiteral("^session=[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12} "));
    EXPECT_TRUE(session.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(" speechModel=") + app.settings().speechModel()
        + QStringLiteral(" cleanupBackend=localModels ")))
        << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("cleanup=skipped"))) << "cleanup was attempted";
    EXPECT_FALSE(line.contains(QStringLiteral("total=n/a")));
    EXPECT_FALSE(app.dictation().activePerformanceTrace());

    const auto archived = labEntries();
    ASSERT_EQ(archived.size(), 1);
    EXPECT_EQ(archived.first().rawTranscription, QStringLiteral("raw words"));
    EXPECT_EQ(archived.first().correctedTranscription, QStringLiteral("Clean: raw words"));
    // 12000 samples at 16000 per second are 0.75 s.
    EXPECT_DOUBLE_EQ(archived.first().audioDuration, 0.75);

    EXPECT_EQ(dictationsCounted(), 1);
    EXPECT_FALSE(app.pipelineOwner().has_value());
    EXPECT_FALSE(app.isRecording());
    EXPECT_FALSE(microphone->running());
    // What the overlay shows after the paste is left open here; the test only rules out that one
    // of the two working messages is left standing.
    EXPECT_NE(app.overlay().currentMessage(), OverlayMessage::transcribing());
    EXPECT_NE(app.overlay().currentMessage(), OverlayMessage::cleaningUp());
    // user text only on the sensitive channel: nothing of it reached the stored log
    for (const auto& stored : app.debugLogStore().entries()) {
        EXPECT_FALSE(stored.message.contains(QStringLiteral("raw words"))) << stored.message.toStdString();
    }
}

TEST_F(DictationRoad, WithCleanupOffTheRawTextIsPastedWithoutCleaningUp)
{
    auto& app = readyApp(false);
    // The fixture's hook answers even with cleanup off, so it has to go for the raw text to reach
    // the paste unchanged.
    app.dictation().cleanedTranscriptionResultOverride = nullptr;
    ASSERT_TRUE(press());
    speak(9000);
    ASSERT_TRUE(release());
    EXPECT_EQ(statuses, (QStringList { "Recording...", "Transcribing...", "Ready" }));
    ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(pasted, QStringList { QStringLiteral("raw words") });
    ASSERT_TRUE(spinUntil([&] { return !performanceLines().isEmpty(); }, std::chrono::seconds(5)));
    // Both stages are named as skipped in the line rather than left out, so a reader of the log
    // can tell a skipped stage from a missing one.
    EXPECT_TRUE(performanceLines().first().contains(QStringLiteral("cleanup=skipped ocr=skipped")));
}

// Goes past the chord and the microphone and hands the samples straight to the finishing step, so
// that the counts sit exactly on the limit of 800. Each case finishes one recording with text and
// one without.
TEST_F(DictationRoad, ALabArchiveNeedsTheLabOnAndEightHundredSamples)
{
    struct Case {
        bool labOn;
        std::size_t samples;
        qsizetype archived;
    };
    for (const Case& c :
        { Case { true, 799, 0 }, Case { true, 800, 1 }, Case { false, 800, 0 }, Case { false, 16000, 0 } }) {
        SCOPED_TRACE(testing::Message() << "lab " << c.labOn << ", " << c.samples << " samples");
        auto& app = readyApp(false);
        app.settings().setTranscriptionLabEnabled(c.labOn);
        // Entries of the earlier cases may still be in the store, so each case counts from what is
        // there when it starts.
        const qsizetype before = labEntries().size();
        // The arguments after the samples are the speaker filter, the live session, a window
        // context already at hand and a provider that could fetch one. With all of them empty the
        // text comes from the batch hook. The future's result tells whether there was any text.
        auto done = app.dictation().finishRecordingForTesting(
            std::vector<float>(c.samples, 0.1f), nullptr, nullptr, std::nullopt, {});
        ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));
        EXPECT_TRUE(done.result());
        EXPECT_EQ(labEntries().size(), before + c.archived);
        // a recording without text is archived under the same rule
        rawText.reset();
        auto empty = app.dictation().finishRecordingForTesting(
            std::vector<float>(c.samples, 0.1f), nullptr, nullptr, std::nullopt, {});
        ASSERT_TRUE(spinUntil([&] { return empty.isFinished(); }));
        EXPECT_FALSE(empty.result());
        // With the lab on and 800 samples the count goes from `before` to `before` + 1 with the
        // first recording and to `before` + 2 with this one; in the other three cases it stays at
        // `before`.
        EXPECT_EQ(labEntries().size(), before + 2 * c.archived);
        rawText = QStringLiteral("raw words");
        // The app is taken down and its queued events are run before the next case builds another,
        // so that late work of this case does not fall into that one.
        appState.reset();
        drainEvents();
    }
}

TEST_F(DictationRoad, TheLabArchiveHoldsTheRecordingAsAWavFileAndTheTimeInSecondsSince2001)
{
    auto& app = readyApp(false);
    app.settings().setTranscriptionLabEnabled(true);
    ASSERT_TRUE(press());
    speak(12000);
    ASSERT_TRUE(release());
    const auto archived = labEntries();
    ASSERT_EQ(archived.size(), 1);
    const TranscriptionLabEntry& entry = archived.first();
    EXPECT_EQ(entry.audioFileName, UuidString::from(entry.id) + QStringLiteral(".wav"));
    // With cleanup off the entry holds this fixed wording in the place of a model name.
    EXPECT_EQ(entry.cleanupModelName, QStringLiteral("Cleanup disabled"));

    const QString folder = app.transcriptionLabStore().directoryPath();
    EXPECT_EQ(folder, AppPaths::applicationSupport() + QStringLiteral("/transcription-lab"));
    QFile audio(folder + QStringLiteral("/audio/") + entry.audioFileName);
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    const QByteArray wav = audio.readAll();
    // The header takes 44 bytes and each sample two, which makes 24044 bytes for 12000 samples.
    // The size is asserted first because the reads below go to fixed offsets without a check of
    // their own.
    ASSERT_EQ(wav.size(), 44 + 2 * 12000);
    // WAV stores its numbers with the low byte first, whatever the byte order of the machine, so
    // both helpers convert explicitly. `at` is an offset in bytes from the start of the file.
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    // The four bytes skipped between offsets 4 and 8 are the RIFF size field, which this test
    // leaves unchecked.
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(u16(20), 1) << "PCM";
    EXPECT_EQ(u16(22), 1) << "mono";
    EXPECT_EQ(u32(24), 16000u);
    EXPECT_EQ(u16(34), 16) << "bits per sample";
    EXPECT_EQ(wav.mid(36, 4), QByteArray("data"));
    // The length of the audio data in bytes: 12000 samples of two bytes each.
    EXPECT_EQ(u32(40), 24000u);
    // The first sample. 0.25 * 32767 is 8191.75, so the tolerance of 1 accepts both 8191 and 8192
    // and does not tie the test to one way of rounding.
    EXPECT_NEAR(qint16(u16(44)), 0.25 * 32767, 1.0);

    // the rig's clock, 2026-03-01 09:00 UTC
    QFile index(folder + QStringLiteral("/transcription-lab-index.json"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QJsonArray stored = QJsonDocument::fromJson(index.readAll()).array();
    ASSERT_EQ(stored.size(), 1);
    // 1 March 2026 is 9190 days after 1 January 2001: 9190 * 86400 s plus nine hours of 3600 s are
    // 794048400 s. A time counted from 1970 would be larger by 978307200.
    EXPECT_EQ(stored.first().toObject().value(QStringLiteral("createdAt")), QJsonValue(794048400.0));
}

// A lab write that takes its time (a slow or busy disk, a long recording): the dictation ends and
// the main thread goes on while the audio is written, and the recording is in the lab after it.
TEST_F(DictationRoad, ASlowLabWriteNeverHoldsTheMainThreadAndTheRecordingIsArchivedAfterIt)
{
    auto& app = readyApp(false);
    app.settings().setTranscriptionLabEnabled(true);
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    // Both flags pass between the thread that writes and the main thread, so they are atomic.
    // `writer` doubles as the signal that the write has begun.
    std::atomic<Qt::HANDLE> writer { nullptr };
    std::atomic<bool> letGo { false };
    // The hook belongs to the store's type and not to one store, and it captures locals by
    // reference, so it must not stay installed after this test.
    TranscriptionLabStore::Testing::beforeInsert() = [&] {
        writer = QThread::currentThreadId();
        // held until the test lets go (at most 2 s, so that a write on the main thread ends)
        for (int waited = 0; !letGo && waited < 2000; waited += 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    // Declared after `writer` and `letGo` and therefore run before they end, also when an ASSERT
    // leaves the test early.
    const auto unhook = qScopeGuard([] { TranscriptionLabStore::Testing::beforeInsert() = nullptr; });
    // Started before the chord, so that the longest pause of the main thread is measured over the
    // whole dictation and not just over the write.
    MainThreadWatchdog watchdog;
    ASSERT_TRUE(press());
    speak(12000);
    ASSERT_TRUE(release());
    // release() has already returned by now although the write is still held; the wait is for the
    // writing thread to reach the hook.
    ASSERT_TRUE(spinUntil([&] { return writer.load() != nullptr; }));
    runEventsFor(std::chrono::milliseconds(300)); // the write is held meanwhile
    // Much shorter than the time the write is held, so a write that blocked the main thread could
    // not pass. The stack of the longest pause is printed to show where it was spent.
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(writer.load(), mainThread);
    EXPECT_EQ(app.status(), AppStatus::ready);
    // Has to come before labEntries(), which waits until no insert is queued any more and would
    // otherwise sit out the hook's own time limit.
    letGo = true;
    const auto archived = labEntries();
    ASSERT_EQ(archived.size(), 1);
    EXPECT_NEAR(archived.first().audioDuration, 12000.0 / 16000.0, 1e-9);
}

TEST_F(DictationRoad, ALabArchiveThatFailsIsLoggedAndTheTextIsStillPasted)
{
    // An ordinary file takes the path at which the store expects its folder, so nothing can be
    // created beneath it and each insert fails, whatever rights the user running the tests has.
    QFile blocker(home.filePath(QStringLiteral("lab-is-a-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto deps = dependenciesWithKeystroke();
    deps.transcriptionLabStore = std::make_shared<TranscriptionLabStore>(blocker.fileName());
    auto& app = readyApp(false, std::move(deps));
    app.dictation().cleanedTranscriptionResultOverride = nullptr;
    app.settings().setTranscriptionLabEnabled(true);
    ASSERT_TRUE(press());
    speak(9000);
    ASSERT_TRUE(release());
    ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(pasted, QStringList { QStringLiteral("raw words") });
    // The failure arises in the insert, away from the dictation, so the test waits for the insert
    // to end and then runs the queued events before it looks for the log line.
    ASSERT_TRUE(spinUntil([&] { return !app.transcriptionLabStore().hasQueuedInserts(); }));
    drainEvents();
    const QStringList failures
        = logMessages().filter(QStringLiteral("Failed to archive transcription lab recording: "));
    ASSERT_EQ(failures.size(), 1) << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failures.first().startsWith(QStringLiteral("Failed to archive transcription lab recording: ")));
    // Something has to follow the prefix: a line without the reason would not help anybody.
    EXPECT_GT(failures.first().size(), QStringLiteral("Failed to archive transcription lab recording: ").size());
    EXPECT_EQ(app.status(), AppStatus::ready);
}

// Runs both sides of the limit through the real chord, one sample apart. The recording is handed
// to the transcription in both cases; the length matters only once no text has come back.
TEST_F(DictationRoad, NothingRecognizedWarnsOfNoSoundOnlyFromEightThousandSamples)
{
    for (const std::size_t samples : { std::size_t(7999), std::size_t(8000) }) {
        SCOPED_TRACE(samples);
        auto& app = readyApp(false);
        rawText.reset();
        ASSERT_TRUE(press());
        speak(samples);
        ASSERT_TRUE(release());
        const bool warned = samples >= 8000;
        // Below the limit the overlay ends up empty, so an accidental tap brings no warning. From
        // the limit on the notice about the missing sound stays.
        EXPECT_EQ(app.overlay().currentMessage(),
            warned ? std::optional<OverlayMessage>(OverlayMessage::noSoundDetected()) : std::nullopt);
        const QStringList lines = logMessages();
        // Each run logs exactly one of these two lines, so the log tells which way the decision
        // went.
        EXPECT_EQ(lines.contains(QStringLiteral("No sound detected. Check mic in Settings → Recording.")), warned);
        EXPECT_EQ(lines.contains(QStringLiteral("Empty transcription cancelled after a short recording.")), !warned);
        EXPECT_EQ(transcribedSampleCounts, std::vector<std::size_t> { samples });
        // the stop closes the trace itself; nothing was pasted or counted
        ASSERT_EQ(performanceLines().size(), 1);
        // Without a paste that stage has no time, yet the total is filled in: the trace was closed
        // properly and not just dropped.
        EXPECT_TRUE(performanceLines().first().contains(QStringLiteral(" paste=n/a total=")));
        EXPECT_FALSE(performanceLines().first().contains(QStringLiteral("total=n/a")));
        EXPECT_TRUE(pasted.isEmpty());
        EXPECT_EQ(dictationsCounted(), 0);
        EXPECT_EQ(app.status(), AppStatus::ready);
        EXPECT_FALSE(app.pipelineOwner().has_value());
        EXPECT_EQ(app.errorMessage(), std::nullopt);
        // The lists and `rawText` belong to the fixture and outlive the app, so they are put back
        // by hand after the app has gone.
        appState.reset();
        drainEvents();
        statuses.clear();
        transcribedSampleCounts.clear();
        rawText = QStringLiteral("raw words");
    }
}

TEST_F(DictationRoad, ARecorderThatCannotStartLeavesTheErrorFreesThePipelineAndResumesMedia)
{
    auto media = std::make_shared<FakeMediaPlaybackControl>();
    // One player is already playing, so the dictation has something to pause and to resume.
    media->playing = QStringList { QStringLiteral("org.mpris.MediaPlayer2.player") };
    DesktopPlatform::Services services;
    services.media = media;
    DesktopPlatform::install(services);
    // The chosen device 7 reports a failure while the microphone's format stays valid, so the
    // start breaks down at the device and not for want of any input.
    selectedDevice = 7;
    microphone->deviceStatus[7] = -1;
    auto& app = readyApp(false);
    app.settings().setPauseMediaWhileRecording(true);

    hotkeyMonitor->onPushToTalkStart();
    // press() would wait in vain here, because no recording ever begins. The error status is the
    // sign that the start has run to its end.
    ASSERT_TRUE(spinUntil([&] { return app.status() == AppStatus::error; }));
    // The message shown to the user stops here; the reason in brackets is expected in the log
    // alone, where it is looked for below.
    EXPECT_EQ(app.errorMessage(), QStringLiteral("Failed to start recording: No audio input device available."));
    EXPECT_FALSE(app.isRecording());
    EXPECT_FALSE(app.pipelineOwner().has_value());
    EXPECT_FALSE(app.dictation().activePerformanceTrace());
    // the user is told that there is no microphone, and the log says why
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::noSoundDetected());
    EXPECT_TRUE(std::ranges::any_of(app.debugLogStore().entries(), [](const DebugLogEntry& entry) {
        return entry.message
            == QStringLiteral(
                "Failed to start recording: No audio input device available. (the chosen microphone is not available)");
    }));
    // the player paused for this dictation plays again
    EXPECT_TRUE(spinUntil([&] {
        return media->calls.contains(QStringLiteral("resume:org.mpris.MediaPlayer2.player"));
    })) << media->calls.join(QLatin1Char(',')).toStdString();

    // the release that follows does nothing
    hotkeyMonitor->onPushToTalkStop();
    // Gives a wrongly started stop the chance to run before the checks; the status must still be
    // the error and the transcription unasked.
    drainEvents();
    EXPECT_EQ(app.status(), AppStatus::error);
    EXPECT_TRUE(transcribedSampleCounts.empty());
    // The services are not tied to this app or fixture, so an empty set is installed at the end;
    // the fake player would otherwise stay in place for the tests after this one.
    DesktopPlatform::install({});
}

TEST_F(DictationRoad, TheSpeechEngineIsReadiedAtADictationsStartAndLetGoAtItsEnd)
{
    auto engine = std::make_shared<FakeWhisperRecognizer>();
    auto& app = readyAppOnEngine(engine);
    ASSERT_EQ(app.status(), AppStatus::ready);
    // A loaded model alone takes no hold on the engine; the counter starts to move with the first
    // chord.
    EXPECT_EQ(engine->holdsAsked, 0) << "the engine was readied at rest";

    // The engine transcribes away from the main thread, so its state is read under its own mutex.
    const auto running = [&engine] {
        std::lock_guard lock(engine->mutex);
        return engine->running;
    };
    for (int dictation = 1; dictation <= 2; ++dictation) {
        // Closed before the chord, so the transcription gets stuck inside the engine and the test
        // can look at the hold while it runs.
        engine->setGateOpen(false);
        ASSERT_TRUE(press());
        // One hold for each dictation: the counter of requests is 1 in the first round and 2 in
        // the second, while the number of live holds is back to 1 each time.
        EXPECT_EQ(engine->holdsAsked, dictation) << "not readied while the user speaks";
        EXPECT_EQ(*engine->liveHolds, 1);
        speak(12000);
        hotkeyMonitor->onPushToTalkStop();
        ASSERT_TRUE(spinUntil([&] { return running() == 1; }));
        EXPECT_EQ(*engine->liveHolds, 1) << "let go before its transcription ran";
        engine->setGateOpen(true);
        // The three events may come in any order, so the test waits for all of them before it
        // expects the hold to be gone.
        ASSERT_TRUE(spinUntil(
            [&] { return pasted.size() == dictation && app.status() == AppStatus::ready && !app.pipelineOwner(); }));
        EXPECT_EQ(*engine->liveHolds, 0) << "still held after the dictation";
    }
    std::lock_guard lock(engine->mutex);
    EXPECT_EQ(engine->calls.size(), 2u);
}

TEST_F(DictationRoad, ADictationWhoseMicrophoneFailsToStartLetsTheSpeechEngineGo)
{
    selectedDevice = 7;
    microphone->deviceStatus[7] = -1;
    auto engine = std::make_shared<FakeWhisperRecognizer>();
    auto& app = readyAppOnEngine(engine);

    hotkeyMonitor->onPushToTalkStart();
    ASSERT_TRUE(spinUntil([&] { return app.status() == AppStatus::error; }));
    // The hold is asked for before the microphone turns out to be unusable, so the failing start
    // has to give it back itself; no stop will follow that could do it.
    EXPECT_EQ(engine->holdsAsked, 1);
    EXPECT_EQ(*engine->liveHolds, 0) << "a dictation that never recorded keeps the engine ready";
}

TEST_F(DictationRoad, AChordAfterAFailedStartResetsTheAudioEngineAndRecords)
{
    auto& app = readyApp(false);
    // No rate and no channels stand for a machine without any input. The start fails here because
    // of the format, unlike in the tests that use a failing device.
    microphone->format = MicrophoneCapture::Format { 0, 0, QStringLiteral("<no input>") };
    hotkeyMonitor->onPushToTalkStart();
    ASSERT_TRUE(spinUntil([&] { return app.status() == AppStatus::error; }));
    EXPECT_TRUE(app.dictation().hasAudioStartError());
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::noSoundDetected());
    hotkeyMonitor->onPushToTalkStop();
    drainEvents();

    // a microphone is there now: the next chord needs neither the menu nor a restart
    microphone->format = MicrophoneCapture::Format { 16000, 1, QStringLiteral("<fake 16 kHz mono>") };
    // Emptied so that the list afterwards holds just what the second chord caused. One reset is
    // expected, brought about by the error that the first start left behind.
    events.clear();
    ASSERT_TRUE(press());
    EXPECT_EQ(events, QStringList { QStringLiteral("recorder reset") }) << "the engine was rebuilt first";
    // The successful start clears the message; without that the old failure would still be shown
    // beside a running recording.
    EXPECT_EQ(app.errorMessage(), std::nullopt);
    speak(9000);
    ASSERT_TRUE(release());
    EXPECT_EQ(app.status(), AppStatus::ready);
    EXPECT_EQ(transcribedSampleCounts, std::vector<std::size_t> { 9000 });
    ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(5)));
}

TEST_F(DictationRoad, AMicrophoneThatVanishesMidRecordingEndsItAndTranscribesWhatWasRecorded)
{
    auto& app = readyApp(false);
    ASSERT_TRUE(press());
    // 7000 samples are below the limit of the sound warning. That limit matters for empty
    // transcripts only, so a short recording with text is pasted like any other.
    speak(7000);
    ASSERT_TRUE(microphone->fail(QStringLiteral("the input source virtmic went away")));
    // the recording ends by itself, the notice stays through the transcription, nothing is lost
    ASSERT_TRUE(spinUntil(
        [&] { return !app.isRecording() && !app.dictation().isTranscribing() && app.status() == AppStatus::ready; },
        std::chrono::seconds(10)));
    // No stop was requested by the user, yet the transcription gets each sample delivered before
    // the source went away.
    EXPECT_EQ(transcribedSampleCounts, std::vector<std::size_t> { 7000 });
    ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(pasted, QStringList { QStringLiteral("Clean: raw words") });
    // The paste has been done by now and the notice is still up, so neither the working messages
    // nor the end of the dictation may take it away.
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::audioInputLost());
    EXPECT_TRUE(std::ranges::any_of(app.debugLogStore().entries(), [](const DebugLogEntry& entry) {
        return entry.message
            == QStringLiteral(
                "Recording interrupted: the input source virtmic went away. Transcribing what was recorded.");
    }));
    EXPECT_FALSE(app.pipelineOwner().has_value());
    // the release of the chord that follows does nothing more
    hotkeyMonitor->onPushToTalkStop();
    drainEvents();
    EXPECT_EQ(transcribedSampleCounts.size(), 1u);
}

TEST_F(DictationRoad, AStartWhileTheLabHoldsThePipelineIsRefusedAndDropsItsTrace)
{
    auto& app = readyApp(false);
    // Taking the pipeline in the lab's name stands in for a running lab job; whoever holds it
    // keeps any second user out.
    ASSERT_TRUE(app.acquirePipeline(PipelineOwner::transcriptionLab));
    hotkeyMonitor->onPushToTalkStart();
    ASSERT_TRUE(spinUntil([&] {
        return logMessages().contains(
            QStringLiteral("Recording start skipped because the transcription pipeline is busy."));
    }));
    // The chord had begun a trace before the start was refused. If it were kept, its times would
    // run into the next dictation's figures.
    EXPECT_FALSE(app.dictation().activePerformanceTrace());
    EXPECT_FALSE(app.dictation().activeCleanupAttempted());
    EXPECT_EQ(app.status(), AppStatus::ready);
    // The refused start must not free a pipeline that it does not own, or the lab and a dictation
    // could run at once.
    EXPECT_EQ(app.pipelineOwner(), PipelineOwner::transcriptionLab);
    EXPECT_FALSE(microphone->running());
    EXPECT_TRUE(statuses.isEmpty());
}

TEST_F(DictationRoad, AStartBeforeTheModelIsReadyIsSkippedWithTheLoadingNotice)
{
    auto& app = build(dependenciesWithKeystroke());
    // No model is loaded and the status is set by hand. The start is then called directly, so the
    // refusal comes from the road itself and not from the chord handling before it.
    app.setStatus(AppStatus::loading);
    app.dictation().startRecording();
    const QString skip = logMessages().last();
    // The line is checked from both ends; the value of loadedSpeechModel in the middle is left
    // open.
    EXPECT_TRUE(skip.startsWith(QStringLiteral("Recording start skipped because app is not ready. status=Loading "
                                               "model..., modelReady=false, loadedSpeechModel=")))
        << skip.toStdString();
    EXPECT_TRUE(skip.endsWith(QStringLiteral(", selectedSpeechModel=") + app.settings().speechModel()
        + QStringLiteral(", speechAnalyzerReloadsInFlight=0")));
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::modelLoading());
    EXPECT_FALSE(app.pipelineOwner().has_value());
    EXPECT_TRUE(spinUntil([&] { return !app.overlay().currentMessage().has_value(); }, std::chrono::seconds(5)))
        << "dismissed after 1.5 s";
}

TEST_F(DictationRoad, ADictationBegunWhileTheSpeechModelLoadsIsTranscribedOnceItIsIn)
{
    standard->set(QStringLiteral("onboardingCompleted"), true);
    auto& app = build(dependenciesWithKeystroke());
    app.settings().setCleanupEnabled(false);
    // readyApp() is not used here because it would finish the load, so the hook is set by hand. It
    // checks at the moment of the call that the model is in.
    app.dictation().transcribeAudioBufferOverride = [this](const std::vector<float>& samples) {
        EXPECT_EQ(appState->modelManager().state(), ModelManagerState::ready) << "transcribed only with the model in";
        transcribedSampleCounts.push_back(samples.size());
        return QtFuture::makeReadyFuture(rawText);
    };
    // The load stays open until answerLoad() is called further down, so the start-up cannot finish
    // yet. The future is kept to see it end together with the dictation.
    auto started = app.startup().initialize(true);
    ASSERT_TRUE(spinUntil([&] { return logMessages().contains(QStringLiteral("Hotkey monitor is ready.")); }));
    // The point of the test is that both hold at once: the chord already works while the model is
    // still loading.
    ASSERT_EQ(app.modelManager().state(), ModelManagerState::loading);
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::modelLoading());

    ASSERT_TRUE(press());
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::recording());
    EXPECT_FALSE(app.dictation().activeRecordingTranscriptionSession) << "no live session without the engines";
    speak(12000);
    hotkeyMonitor->onPushToTalkStop();
    ASSERT_TRUE(spinUntil([&] {
        return logMessages().contains(QStringLiteral("Waiting for the speech model to load before transcribing."));
    }));
    // the event loop runs on meanwhile; nothing is transcribed without the model
    EXPECT_FALSE(happensWithin([&] { return !transcribedSampleCounts.empty(); }, std::chrono::milliseconds(300)));
    EXPECT_EQ(app.status(), AppStatus::transcribing);
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::transcribing());

    // This answer sets off the rest: the waiting dictation goes on to its one transcription and
    // its paste without another chord.
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(transcribedSampleCounts, std::vector<std::size_t> { 12000 }) << "the whole recording, once";
    EXPECT_EQ(pasted, QStringList { QStringLiteral("raw words") });
    ASSERT_TRUE(
        spinUntil([&] { return started.isFinished() && app.status() == AppStatus::ready; }, std::chrono::seconds(5)));
    EXPECT_FALSE(app.pipelineOwner().has_value());
}

TEST_F(DictationRoad, ADictationThatWaitedForAFailedModelLoadSaysSoInsteadOfNoSound)
{
    standard->set(QStringLiteral("onboardingCompleted"), true);
    auto& app = build(dependenciesWithKeystroke());
    app.settings().setCleanupEnabled(false);
    // Stays installed although it should not be asked, so that a transcription without a model
    // would show up in the counts.
    app.dictation().transcribeAudioBufferOverride = [this](const std::vector<float>& samples) {
        transcribedSampleCounts.push_back(samples.size());
        return QtFuture::makeReadyFuture(rawText);
    };
    auto started = app.startup().initialize(true);
    ASSERT_TRUE(spinUntil([&] { return logMessages().contains(QStringLiteral("Hotkey monitor is ready.")); }));
    ASSERT_TRUE(press());
    speak(12000);
    hotkeyMonitor->onPushToTalkStop();
    ASSERT_TRUE(spinUntil([&] {
        return logMessages().contains(QStringLiteral("Waiting for the speech model to load before transcribing."));
    }));

    // The load is answered with a failure instead of a model. Its text has to come back at the end
    // of the log line below.
    answerLoad(ModelManagerError {
        ModelManagerError::engineDomain(), 3, QStringLiteral("the model file is damaged"), nullptr });
    ASSERT_TRUE(spinUntil([&] { return !app.dictation().isTranscribing() && !app.pipelineOwner().has_value(); },
        std::chrono::seconds(5)));
    EXPECT_TRUE(logMessages().contains(QStringLiteral(
        "The speech model did not load, so the recording was not transcribed: the model file is damaged")));
    // 12000 samples lie above the limit of 8000, so a road that treated the missing model as an
    // empty transcript would put up exactly this warning.
    EXPECT_FALSE(logMessages().contains(QStringLiteral("No sound detected. Check mic in Settings → Recording.")));
    EXPECT_NE(app.overlay().currentMessage(), OverlayMessage::noSoundDetected());
    EXPECT_TRUE(transcribedSampleCounts.empty());
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_EQ(app.status(), AppStatus::error);
}

TEST_F(DictationRoad, AChordAfterAFailedModelDownloadShowsTheFailureNotTheLoadingNotice)
{
    // A hub that sends part of the model file and then closes the connection.
    LocalHttpServer hub;
    const QByteArray modelFile(200000, 'w');
    LocalHttpServer::Route cut = LocalHttpServer::Route::reply(200, modelFile);
    // The connection closes after 1000 of the 200000 bytes, so the download starts and then breaks
    // off.
    cut.closeAfter = 1000;
    hub.setRoute(QStringLiteral("/files/model.bin"), cut);
    auto environment = speechEnvironment();
    environment.hub.hubAddress = hub.baseAddress();
    environment.hub.catalogOverrideFile = home.filePath(QStringLiteral("catalog.json"));
    {
        // The block closes the file, which writes out the buffered text before a manager reads the
        // catalog from this path.
        QFile catalog(environment.hub.catalogOverrideFile);
        ASSERT_TRUE(catalog.open(QIODevice::WriteOnly));
        catalog.write(
            QJsonDocument(QJsonObject { { SpeechModelCatalog::defaultModelID(),
                              QJsonObject { { QStringLiteral("url"), QStringLiteral("/files/model.bin") } } } })
                .toJson());
    }
    auto deps = dependenciesWithKeystroke();
    deps.modelManager
        = managerOnEngine(SpeechModelCatalog::defaultModelID(), environment, std::make_shared<FakeWhisperRecognizer>());
    auto& app = build(std::move(deps));
    // The catalog has an entry for the default model only, so the test depends on that one being
    // selected.
    ASSERT_EQ(app.settings().speechModel(), SpeechModelCatalog::defaultModelID());
    app.settings().setCleanupEnabled(false);
    app.chords().startHotkeyMonitor();

    // This manager really downloads from the local hub, so the load ends by itself and gets more
    // time than usual.
    auto load = app.speechModel().loadSpeechModel(app.settings().speechModel());
    ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }, std::chrono::seconds(20)));
    ASSERT_FALSE(hub.requestedPaths().isEmpty());
    ASSERT_EQ(app.modelManager().state(), ModelManagerState::error);
    ASSERT_EQ(app.status(), AppStatus::error);
    // Taken from the manager and then looked for in the app and in the overlay, which keeps the
    // test independent of the exact words of the network error.
    const QString reason = app.modelManager().error()->localizedDescription();
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(app.errorMessage(), reason);

    // the chord: the failure with its reason, no recording
    hotkeyMonitor->onPushToTalkStart();
    ASSERT_TRUE(spinUntil([&] { return app.overlay().currentMessage().has_value(); }));
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::speechModelFailed(reason));
    EXPECT_EQ(app.overlay().currentMessage()->primaryText(), QStringLiteral("Speech model failed to load"));
    EXPECT_FALSE(app.isRecording());
    EXPECT_FALSE(microphone->running());
    hotkeyMonitor->onPushToTalkStop();
    drainEvents();
    EXPECT_FALSE(app.pipelineOwner().has_value());

    // Tried again while the download really runs (the hub holds it): the loading notice.
    app.overlay().dismiss();
    LocalHttpServer::Route held = LocalHttpServer::Route::reply(200, modelFile);
    // The reply carries the file's SHA-256, put in quotes as an ETag is written, because this
    // catalog entry gives no digest of its own.
    held.headers = { { "X-Linked-Etag",
        "\"" + QCryptographicHash::hash(modelFile, QCryptographicHash::Sha256).toHex() + "\"" } };
    // After 1000 bytes the connection stays open and silent instead of closing, so the load
    // remains in progress until releaseStalled().
    held.stallAfter = 1000;
    hub.setRoute(QStringLiteral("/files/model.bin"), held);
    auto retry = app.speechModel().loadSpeechModel(app.settings().speechModel());
    ASSERT_TRUE(spinUntil([&] { return hub.stalledConnections() == 1; }, std::chrono::seconds(10)));
    ASSERT_EQ(app.modelManager().state(), ModelManagerState::loading);
    hotkeyMonitor->onPushToTalkStart();
    // This wait is satisfied by any message, which is why the failure notice had to be dismissed
    // before the second chord.
    ASSERT_TRUE(spinUntil([&] { return app.overlay().currentMessage().has_value(); }));
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::modelLoading());
    hotkeyMonitor->onPushToTalkStop();

    // the held download ends and the model loads
    hub.releaseStalled();
    // The rest of the file arrives and the same load finishes; the earlier broken attempt does not
    // stand in its way.
    ASSERT_TRUE(spinUntil([&] { return retry.isFinished(); }, std::chrono::seconds(20)));
    EXPECT_EQ(app.modelManager().state(), ModelManagerState::ready)
        << (app.modelManager().error() ? app.modelManager().error()->localizedDescription() : QString()).toStdString();
}

// A switch to a model the hub does not have (404), then back to the model on disk: the model
// that loads takes the failure's error away, and the chord records again.
TEST_F(DictationRoad, AModelThatLoadsAfterAFailedSwitchTakesItsErrorAwayAndTheChordRecords)
{
    LocalHttpServer hub;
    const QByteArray modelFile(200000, 'w');
    hub.setRoute(QStringLiteral("/files/model.bin"), LocalHttpServer::Route::reply(200, modelFile));
    // The entry exists in the catalog but the file does not exist on the hub, so the failure comes
    // from the server's answer.
    hub.setRoute(QStringLiteral("/files/multilingual.bin"), LocalHttpServer::Route::reply(404, "Not Found"));
    auto environment = speechEnvironment();
    environment.hub.hubAddress = hub.baseAddress();
    environment.hub.catalogOverrideFile = home.filePath(QStringLiteral("catalog.json"));
    {
        QFile catalog(environment.hub.catalogOverrideFile);
        ASSERT_TRUE(catalog.open(QIODevice::WriteOnly));
        // The default model's entry gives size and digest, so the complete file can be checked
        // once it has been received.
        const QString digest
            = QString::fromLatin1(QCryptographicHash::hash(modelFile, QCryptographicHash::Sha256).toHex());
        catalog.write(QJsonDocument(
            QJsonObject {
                { SpeechModelCatalog::defaultModelID(),
                    QJsonObject { { QStringLiteral("url"), QStringLiteral("/files/model.bin") },
                        { QStringLiteral("byteCount"), modelFile.size() }, { QStringLiteral("sha256"), digest } } },
                { QStringLiteral("openai_whisper-small"),
                    QJsonObject { { QStringLiteral("url"), QStringLiteral("/files/multilingual.bin") } } },
            })
                          .toJson());
    }
    auto deps = dependenciesWithKeystroke();
    deps.modelManager
        = managerOnEngine(SpeechModelCatalog::defaultModelID(), environment, std::make_shared<FakeWhisperRecognizer>());
    auto& app = build(std::move(deps));
    app.settings().setCleanupEnabled(false);
    app.chords().startHotkeyMonitor();
    auto first = app.speechModel().loadSpeechModel(SpeechModelCatalog::defaultModelID());
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }, std::chrono::seconds(20)));
    ASSERT_EQ(app.status(), AppStatus::ready);

    // the switch whose download fails
    app.settings().setSpeechModel(QStringLiteral("openai_whisper-small"));
    auto failed = app.speechModel().loadSpeechModel(QStringLiteral("openai_whisper-small"));
    ASSERT_TRUE(spinUntil([&] { return failed.isFinished(); }, std::chrono::seconds(20)));
    ASSERT_EQ(app.status(), AppStatus::error);
    ASSERT_EQ(app.errorMessage(), QStringLiteral("The server answered with HTTP status 404."));

    // back to the model on disk
    app.settings().setSpeechModel(SpeechModelCatalog::defaultModelID());
    // The file from the first load is already on disk. Besides giving a ready model, this load has
    // to take down the error left by the failed switch.
    auto back = app.speechModel().loadSpeechModel(SpeechModelCatalog::defaultModelID());
    ASSERT_TRUE(spinUntil([&] { return back.isFinished(); }, std::chrono::seconds(20)));
    ASSERT_EQ(app.modelManager().state(), ModelManagerState::ready);
    EXPECT_EQ(app.status(), AppStatus::ready);
    EXPECT_EQ(app.errorMessage(), std::nullopt) << "the menu keeps no stale error line";

    hotkeyMonitor->onPushToTalkStart();
    ASSERT_TRUE(spinUntil([&] { return app.isRecording(); }, std::chrono::seconds(5)))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::recording());
    hotkeyMonitor->onPushToTalkStop();
    // No audio was delivered, so this stop ends an empty recording; the test just makes sure that
    // the pipeline is free again.
    ASSERT_TRUE(spinUntil([&] { return !app.pipelineOwner().has_value(); }, std::chrono::seconds(10)));
}

// An error that is not the speech model's keeps the app from recording: the chord says so in the
// overlay, in the error's words, instead of doing nothing.
TEST_F(DictationRoad, AChordRefusedForAnotherErrorSaysWhyInTheOverlay)
{
    auto& app = readyApp();
    const QString reason = QStringLiteral("The key chords could not be registered.");
    // The message is set by hand and does not come from a model load. The road may clear errors of
    // its own loads, but not this one.
    app.setErrorMessage(reason);
    app.setStatus(AppStatus::error);
    // a model that loads meanwhile leaves an error it did not put up
    auto load = app.speechModel().loadSpeechModel(app.settings().speechModel());
    ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }, std::chrono::seconds(5)));
    // The load has succeeded and the message is unchanged, so a successful load does not clear
    // errors wholesale.
    ASSERT_EQ(app.errorMessage(), reason);
    hotkeyMonitor->onPushToTalkStart();
    ASSERT_TRUE(spinUntil([&] { return app.overlay().currentMessage().has_value(); }));
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::dictationUnavailable(reason));
    EXPECT_EQ(app.overlay().currentMessage()->primaryText(), QStringLiteral("Dictation is not available"));
    EXPECT_EQ(app.overlay().currentMessage()->secondaryText(), reason);
    EXPECT_FALSE(app.isRecording());
    hotkeyMonitor->onPushToTalkStop();
}

TEST_F(DictationRoad, TheLoadingNoticesDismissalLeavesTheRecordingPillOfALaterDictation)
{
    auto& app = readyApp();
    // The refused start puts up the notice and with it the dismissal due after 1.5 s. The
    // recording below begins before that time is up, and the watch of 2.5 s is long enough for a
    // late dismissal to show itself.
    app.setStatus(AppStatus::loading);
    app.dictation().startRecording();
    ASSERT_EQ(app.overlay().currentMessage(), OverlayMessage::modelLoading());
    app.setStatus(AppStatus::ready);
    ASSERT_TRUE(press());
    ASSERT_EQ(app.overlay().currentMessage(), OverlayMessage::recording());
    // past the notice's 1.5 s: the recording pill is still there
    EXPECT_FALSE(happensWithin([&] { return app.overlay().currentMessage() != OverlayMessage::recording(); },
        std::chrono::milliseconds(2500)));
    speak(12000);
    ASSERT_TRUE(release());
}

TEST_F(DictationRoad, AReleaseDuringTheStartStopsTheDictationOnceTheMicrophoneRuns)
{
    auto& app = readyApp(false);
    // the release is handled while the start is preparing its live session
    int preparations = 0;
    // The factory is called in the middle of the start, so stopping from inside it plays a release
    // that arrives before the microphone runs. Returning no session leaves the batch
    // transcription.
    app.dictation().recordingTranscriptionSessionFactory
        = [&](const SpeechModelDescriptor&) -> std::shared_ptr<RecordingTranscriptionSession> {
        ++preparations;
        app.dictation().stopRecordingAndTranscribe();
        return nullptr;
    };
    hotkeyMonitor->onPushToTalkStart();
    ASSERT_TRUE(spinUntil(
        [&] {
            return preparations == 1 && !app.dictation().isTranscribing() && app.status() == AppStatus::ready
                && !app.pipelineOwner().has_value();
        },
        std::chrono::seconds(10)));
    // The early stop is kept and carried out after the start, so the dictation still passes
    // through its ordinary statuses instead of being cut off.
    EXPECT_EQ(statuses, (QStringList { "Recording...", "Transcribing...", "Ready" }));
    EXPECT_FALSE(microphone->running()) << "a quick tap never leaves the microphone on";
    EXPECT_FALSE(app.isRecording());
}

TEST_F(DictationRoad, AReleaseStopsARunningDictationWhateverTheStatusShows)
{
    auto& app = readyApp(false);
    ASSERT_TRUE(press());
    speak(9000);
    app.setStatus(AppStatus::loading); // e.g. a reload shown meanwhile
    hotkeyMonitor->onPushToTalkStop();
    // release() does not fit here: loading is none of the busy statuses it waits on, so it could
    // return too early. The free pipeline is the reliable sign of the end.
    ASSERT_TRUE(spinUntil([&] { return !app.pipelineOwner().has_value(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(microphone->running());
    EXPECT_FALSE(app.isRecording());
    ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(pasted, QStringList { QStringLiteral("Clean: raw words") });
}

TEST_F(DictationRoad, AStopWithoutARecordingAndASecondStopDoNothing)
{
    auto& app = readyApp(false);
    // Nothing is being recorded, so the call must return without a status change and without the
    // log line that opens a transcription.
    app.dictation().stopRecordingAndTranscribe();
    drainEvents();
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_FALSE(logMessages().contains(QStringLiteral("Recording stopped. Starting transcription.")));

    ASSERT_TRUE(press());
    speak(9000);
    hotkeyMonitor->onPushToTalkStop();
    hotkeyMonitor->onPushToTalkStop();
    // release() sends the stop a third time and then waits. Three requests in all may leave a
    // single log line and a single transcription.
    ASSERT_TRUE(release());
    EXPECT_EQ(logMessages().count(QStringLiteral("Recording stopped. Starting transcription.")), 1);
    EXPECT_EQ(transcribedSampleCounts.size(), 1u);
}

TEST_F(DictationRoad, ARefusedPasteOffersAlwaysAllowWhichAddsTheTargetOnceInNameOrderAndPastesAgain)
{
    auto& app = readyApp(false);
    auto started = app.startup().initialize(true); // installs the overlay's actions
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
    // Given in reverse order on purpose, so that the sorted list further down can only come from
    // the insertion of the new target.
    app.settings().setAlwaysAllowedPasteApplications(
        { PasteTargetApplication { QStringLiteral("zed"), QStringLiteral("zed") },
            PasteTargetApplication { QStringLiteral("Alacritty"), QStringLiteral("Alacritty") } });
    targetAcceptsText = false;
    auto done
        = app.dictation().finishRecordingForTesting(std::vector<float>(9000, 0.1f), nullptr, nullptr, std::nullopt, {});
    ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_EQ(pasteboard->string(), QStringLiteral("Clean: raw words")) << "left on the clipboard";
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::clipboardFallback(QStringLiteral("Text Editor")));

    // The action is called twice: the second call must not add "Text Editor" again, and the list
    // stays at three names.
    for (int press = 0; press < 2; ++press) {
        app.overlay().onAlwaysAllowPaste();
        QStringList names;
        for (const auto& application : app.settings().alwaysAllowedPasteApplications()) {
            names << application.displayName;
        }
        EXPECT_EQ(names, (QStringList { "Alacritty", "Text Editor", "zed" })) << "press " << press;
        EXPECT_FALSE(app.overlay().currentMessage());
    }
    // the retry pasted the dictated text into the target, now allowed
    ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(5)));
    // `targetAcceptsText` is still false at this point, so the keystroke went through because of
    // the new entry in the list and not because the target changed its answer.
    EXPECT_EQ(pasted.first(), QStringLiteral("Clean: raw words"));

    // Removed by the identifying string and not by the name shown; two of the three entries
    // remain.
    app.removeAlwaysAllowedPasteApplication(QStringLiteral("gedit"));
    EXPECT_EQ(app.settings().alwaysAllowedPasteApplications().size(), 2);
    EXPECT_FALSE(app.settings().isPasteApplicationAlwaysAllowed(QStringLiteral("gedit")));
}

TEST_F(DictationRoad, TheLiveSessionAndTheSpeakerFilterFollowTheSelectedModel)
{
    auto& app = build(dependenciesWithKeystroke());
    // a toolkit model without a streaming session of its own: the chunked session over batch runs
    app.settings().setSpeechModel(QStringLiteral("toolkit_parakeet-v3"));
    // The app is deliberately not ready: a toolkit model must be able to use its live session all
    // the same.
    app.setStatus(AppStatus::error);
    EXPECT_TRUE(app.speechModel().canStartSpeechAnalyzerConsumer())
        << "only the system speech analyzer waits for the app";
    app.dictation().prepareRecordingSessionIfNeeded();
    // The session is held as the base type, so the cast shows which kind was chosen; it gives a
    // null pointer for any other kind.
    const auto* chunked = dynamic_cast<ChunkedRecordingTranscriptionSession*>(
        app.dictation().activeRecordingTranscriptionSession.get());
    ASSERT_NE(chunked, nullptr);
    // 17920 samples are 1.12 s and the shift of 8960 is exactly half of that, so neighbouring
    // chunks overlap by 0.56 s and words at a chunk's edge are heard twice.
    EXPECT_EQ(chunked->chunkSizeSamples(), 17920);
    EXPECT_EQ(chunked->shiftSamples(), 8960);
    EXPECT_TRUE(app.audioRecorder().onConvertedAudioChunk);

    // a Whisper model: batch transcription at the stop, nothing routed
    app.settings().setSpeechModel(QStringLiteral("openai_whisper-small.en"));
    app.dictation().prepareRecordingSessionIfNeeded();
    // Preparing again takes away the session and the recorder's chunk hook of the model before;
    // left in place, they would keep receiving audio for a model no longer selected.
    EXPECT_FALSE(app.dictation().activeRecordingTranscriptionSession);
    EXPECT_FALSE(app.audioRecorder().onConvertedAudioChunk);

    // the hook alone decides, an empty answer included; an unknown model asks nobody
    int asked = 0;
    app.dictation().recordingTranscriptionSessionFactory
        = [&](const SpeechModelDescriptor&) -> std::shared_ptr<RecordingTranscriptionSession> {
        ++asked;
        return nullptr;
    };
    app.settings().setSpeechModel(QStringLiteral("toolkit_parakeet-v3"));
    app.dictation().prepareRecordingSessionIfNeeded();
    EXPECT_FALSE(app.dictation().activeRecordingTranscriptionSession);
    app.settings().setSpeechModel(QStringLiteral("no-such-model"));
    app.dictation().prepareRecordingSessionIfNeeded();
    // The toolkit model asked the factory once; the unknown model stopped the preparation before
    // the factory, so the counter stays at 1.
    EXPECT_EQ(asked, 1);

    // speaker filtering: only for a model that supports it; every chunk reaches both
    auto session = std::make_shared<ScriptedSession>();
    auto coordinator = std::make_shared<ScriptedCoordinator>();
    int coordinators = 0;
    app.dictation().recordingTranscriptionSessionFactory
        = [&](const SpeechModelDescriptor&) -> std::shared_ptr<RecordingTranscriptionSession> { return session; };
    app.dictation().recordingSessionCoordinatorFactory = [&]() -> std::shared_ptr<RecordingSessionCoordinator> {
        ++coordinators;
        return coordinator;
    };
    app.settings().setIgnoreOtherSpeakers(true);
    app.settings().setSpeechModel(QStringLiteral("openai_whisper-small.en"));
    app.dictation().prepareRecordingSessionIfNeeded();
    // The option is on, but this model does not support the filter, so the coordinator factory is
    // not even asked and the chunks go to the session alone.
    EXPECT_EQ(coordinators, 0);
    EXPECT_FALSE(app.dictation().activeRecordingSessionCoordinator);
    // Calls the recorder's hook directly in the place of the microphone, so no recording has to
    // run.
    app.audioRecorder().onConvertedAudioChunk(std::vector<float>(320, 0.f));
    EXPECT_EQ(session->appended, 320u);

    app.settings().setSpeechModel(QStringLiteral("toolkit_parakeet-v3"));
    app.dictation().prepareRecordingSessionIfNeeded();
    EXPECT_EQ(coordinators, 1);
    EXPECT_EQ(app.dictation().activeRecordingSessionCoordinator, coordinator);
    app.audioRecorder().onConvertedAudioChunk(std::vector<float>(160, 0.f));
    EXPECT_EQ(coordinator->appended, 160u);
    // 320 from the model before plus 160 now: the factory returned the same session both times,
    // and with the filter in place it still gets each chunk.
    EXPECT_EQ(session->appended, 480u);
}

TEST_F(DictationRoad, TheRawTranscriptComesFromTheFilterThenTheLiveSessionThenABatch)
{
    struct Case {
        const char* name;
        std::optional<QString> filtered; // no coordinator when unset and `filterRuns` is false
        bool filterRuns;
        // True marks a filter that gave up and reported a fallback; its text must then not be used
        // even if there is one.
        bool filterFellBack;
        bool withSession;
        std::optional<QString> live;
        bool batchFallback;
        std::optional<QString> expected;
        // Whether the batch hook is expected to run, which the test reads from the recorded sample
        // counts.
        bool batchRun;
        // Expected where the filter's text was used, because the live session's result is then no
        // longer wanted; a session whose text was asked for is finished and not cancelled.
        bool sessionCancelled;
    };
    // The blanks in the scripted texts test the trimming: " filtered " is pasted as "filtered" and
    // " live\n" as "live", while a text of two blanks counts as none and passes the decision on to
    // the next source.
    const Case cases[] = {
        { "filtered text wins", QStringLiteral(" filtered "), true, false, true, QStringLiteral("live"), true,
            QStringLiteral("filtered"), false, true },
        { "a filter that fell back gives way", QStringLiteral("filtered"), true, true, true, QStringLiteral(" live\n"),
            true, QStringLiteral("live"), false, false },
        { "an empty filter text gives way", QStringLiteral("  "), true, false, false, std::nullopt, true,
            QStringLiteral("raw words"), true, false },
        { "a blank live text falls back to a batch", std::nullopt, false, false, true, QStringLiteral("  "), true,
            QStringLiteral("raw words"), true, false },
        { "a session without batch fallback gives nothing", std::nullopt, false, false, true, QString(), false,
            std::nullopt, false, false },
        { "no session: a batch", std::nullopt, false, false, false, std::nullopt, true, QStringLiteral("raw words"),
            true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& app = readyApp(false);
        app.dictation().cleanedTranscriptionResultOverride = nullptr;
        app.settings().setTranscriptionLabEnabled(true);
        // Keeps the whole entries and not just their number, because the new one is found below by
        // comparing against this list.
        const auto archivedBefore = labEntries();
        std::shared_ptr<ScriptedCoordinator> coordinator;
        if (c.filterRuns) {
            coordinator = std::make_shared<ScriptedCoordinator>();
            // Filled in before the recording is finished, since the coordinator hands out a copy
            // of its result at that moment.
            coordinator->result.filteredTranscript = c.filtered;
            coordinator->result.summary.usedFallback = c.filterFellBack;
        }
        std::shared_ptr<ScriptedSession> session;
        if (c.withSession) {
            session = std::make_shared<ScriptedSession>();
            session->text = c.live;
            session->batchFallback = c.batchFallback;
        }
        auto done = app.dictation().finishRecordingForTesting(
            std::vector<float>(9000, 0.1f), coordinator, session, std::nullopt, {});
        ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));
        EXPECT_EQ(done.result(), c.expected.has_value());
        EXPECT_EQ(!transcribedSampleCounts.empty(), c.batchRun);
        if (session) {
            EXPECT_EQ(session->cancelled, c.sessionCancelled);
        }
        if (c.expected) {
            ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(5)));
            EXPECT_EQ(pasted.first(), *c.expected);
        }
        // the rig's clock stands still: the new entry is the one not listed before
        auto stored = labEntries();
        // One more entry in each case, also where no text came out: 9000 samples are above the
        // lab's limit of 800 and the lab is on.
        ASSERT_EQ(stored.size(), archivedBefore.size() + 1);
        stored.removeIf([&](const TranscriptionLabEntry& e) { return archivedBefore.contains(e); });
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().speakerFilteringRan, c.filterRuns);
        // The summary is kept whenever the filter ran, even if its text was not used, so the lab
        // can show why.
        EXPECT_EQ(stored.first().diarizationSummary.has_value(), c.filterRuns);
        EXPECT_EQ(stored.first().speakerFilteringUsedFallback, c.filterFellBack);
        appState.reset();
        drainEvents();
        pasted.clear();
        transcribedSampleCounts.clear();
    }
}

TEST_F(DictationRoad, TheWindowContextComesFromTheArchiveOrThePrefetchAndTheSnapshotGoesToTheSensitiveChannel)
{
    auto& app = readyApp(true);
    app.settings().setFrontmostWindowContextEnabled(true);
    // One element for each cleanup request; an unset element means that the cleanup ran without
    // window text.
    std::vector<std::optional<OCRContext>> seen;
    app.dictation().cleanedTranscriptionResultOverride
        = [&](const QString& text, const std::optional<OCRContext>& context) {
              seen.push_back(context);
              return QtFuture::makeReadyFuture(
                  ::DictationRoad::CleanupAnswer { text + QStringLiteral("."), QStringLiteral("p"), true, false });
          };
    int provided = 0;
    // Answers at once with no result, like a capture that found nothing, and counts how often it
    // was asked.
    const auto provider = [&]() {
        ++provided;
        return QtFuture::makeReadyFuture(std::optional<RecordingOCRPrefetchResult>());
    };

    // an archived context is used as it is; the provider is not asked
    auto first = app.dictation().finishRecordingForTesting(
        std::vector<float>(9000, 0.1f), nullptr, nullptr, OCRContext { QStringLiteral("Inbox") }, provider);
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }));
    EXPECT_EQ(provided, 0);
    EXPECT_EQ(seen.back(), OCRContext { QStringLiteral("Inbox") });
    EXPECT_FALSE(logMessages().contains(QStringLiteral("No frontmost-window OCR context was captured.")));

    // a prefetch that captured nothing: the cleanup runs without window text and says so
    app.debugLogStore().beginLiveViewing();
    auto second = app.dictation().finishRecordingForTesting(
        std::vector<float>(9000, 0.1f), nullptr, nullptr, std::nullopt, provider);
    ASSERT_TRUE(spinUntil([&] { return second.isFinished(); }));
    EXPECT_EQ(provided, 1);
    EXPECT_EQ(seen.back(), std::nullopt);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("No frontmost-window OCR context was captured.")));

    QStringList snapshot;
    // Live viewing began after the first dictation, so the list holds the four messages of the
    // second one alone, in the order in which they were written.
    for (const auto& entry : app.debugLogStore().entries()) {
        if (entry.category == DebugLogCategory::cleanup) {
            snapshot << entry.message;
        }
    }
    EXPECT_EQ(snapshot,
        (QStringList { QStringLiteral("Raw transcription:\nraw words"),
            QStringLiteral("cleanupEnabled=true attemptedCleanup=true backend=localModels"),
            QStringLiteral("Cleanup context summary: windowContext=none"),
            QStringLiteral("Final cleaned output:\nraw words.") }));
    // the stored log never holds them
    app.debugLogStore().endLiveViewing();
    // A second store on the same path reads back what was written to disk, independently of what
    // the app's own store still holds in memory.
    DebugLogStore reread(250, app.debugLogStore().storagePath());
    for (const auto& entry : reread.entries()) {
        EXPECT_NE(entry.category, DebugLogCategory::cleanup) << entry.message.toStdString();
    }
}

// The third case shows the order of the two settings: with cleanup off the window context has no
// use, so nothing is captured even though that option is on.
TEST_F(DictationRoad, TheStartPrefillsThePromptOnlyForCleanupAndCapturesWindowTextOnlyWithWindowContext)
{
    struct Case {
        bool cleanup;
        bool windowContext;
        bool prefill;
        bool capture;
    };
    for (const Case& c :
        { Case { true, false, true, false }, Case { true, true, true, true }, Case { false, true, false, false } }) {
        SCOPED_TRACE(testing::Message() << "cleanup " << c.cleanup << ", window context " << c.windowContext);
        auto& app = readyApp(c.cleanup);
        app.settings().setFrontmostWindowContextEnabled(c.windowContext);
        // The prefills are compared with this starting value, so that one finished before the
        // chord is not taken for one caused by it.
        const int prefillsBefore = app.textCleanupManager().finishedPromptPrefills();
        ASSERT_TRUE(press());
        EXPECT_EQ(app.recordingOCRPrefetch().hasTask(), c.capture);
        if (c.prefill) {
            // The prefill runs on beside the recording, so its end is waited for. The other branch
            // runs the queued events first and then expects the count unchanged.
            EXPECT_TRUE(spinUntil([&] { return app.textCleanupManager().finishedPromptPrefills() > prefillsBefore; },
                std::chrono::seconds(10)));
        } else {
            drainEvents();
            EXPECT_EQ(app.textCleanupManager().finishedPromptPrefills(), prefillsBefore);
        }
        speak(9000);
        ASSERT_TRUE(release());
        // The trace closes after the paste, later than release() returns, and the capture is
        // expected to be gone only then.
        ASSERT_TRUE(spinUntil([&] { return !app.dictation().activePerformanceTrace(); }, std::chrono::seconds(5)));
        EXPECT_FALSE(app.recordingOCRPrefetch().hasTask()) << "the closed trace leaves no capture behind";
        appState.reset();
        drainEvents();
        pasted.clear();
    }
}

TEST_F(DictationRoad, AChordRefusedDuringADictationLeavesThatDictationsTrace)
{
    auto& app = readyApp();
    ASSERT_TRUE(press());
    ASSERT_TRUE(app.dictation().activePerformanceTrace());
    // The identifier is noted before the second chord, since a replaced trace could otherwise look
    // just like the first one.
    const QString session = app.dictation().activePerformanceTrace()->sessionID;
    // a second chord while recording is refused and starts no trace of its own
    hotkeyMonitor->onToggleToTalkStart();
    drainEvents();
    ASSERT_TRUE(app.dictation().activePerformanceTrace());
    EXPECT_EQ(app.dictation().activePerformanceTrace()->sessionID, session);
    speak(9000);
    ASSERT_TRUE(release());
    ASSERT_TRUE(spinUntil([&] { return !performanceLines().isEmpty(); }, std::chrono::seconds(5)));
    drainEvents();
    ASSERT_EQ(performanceLines().size(), 1);
    const QString line = performanceLines().first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("session=") + session)) << line.toStdString();
    // These stages were measured over the whole dictation. A trace replaced halfway would lack at
    // least its beginning and show it as n/a.
    for (const char* stage : { "hotkey_to_mic_live=n/a", "transcription=n/a", "total=n/a" }) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(stage))) << line.toStdString();
    }
}

// The cleanup model's file is served from 127.0.0.1 and held after a few bytes until the test
// lets it go: dictations meanwhile paste the raw text at once, and the model downloads once.
TEST_F(DictationRoad, ACleanupModelThatIsNotReadyNeverHoldsUpADictationAndDownloadsOnce)
{
    const QByteArray body("a tiny cleanup model served slowly");
    for (const bool loadAtStartUp : { true, false }) {
        SCOPED_TRACE(loadAtStartUp ? "the start-up load runs" : "nothing loads until a dictation");
        LocalHttpServer server;
        server.setRoute(QStringLiteral("/cleanup.gguf"), LocalHttpServer::Route { 200, body, {}, true, 4 });
        models.pin(LocalCleanupModelKind::qwen35_0_8b_q4_k_m, body, QStringLiteral("/cleanup.gguf"));
        auto deps = dependenciesWithKeystroke();
        // A manager of its own, so that its downloads go to the local server and its models run on
        // the fake engine.
        deps.textCleanupManager = std::make_shared<TextCleanupManager>(
            standard, std::nullopt, QHash<LocalCleanupModelKind, bool> {},
            TextCleanupManager::ProbeExecutionOverride {}, [] {},
            TextCleanupManager::Environment { .modelsDirectory = models.modelsDirectory(),
                .hub = models.hub(server.baseAddress()),
                .engine = llm.engine(),
                .promptStateDirectory = QString() });
        // Built with cleanup off, because readyApp(true) would insist on a ready model, which is
        // just what is missing here. Cleanup is switched on right after.
        auto& app = readyApp(false, std::move(deps));
        app.dictation().cleanedTranscriptionResultOverride = nullptr;
        app.settings().setCleanupEnabled(true);
        // In the first pass the download is already hanging when the first chord comes; in the
        // second pass it is a dictation that starts it. Both must end with one request.
        if (loadAtStartUp) {
            app.refreshCleanupModelState();
            ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1; }));
        }

        for (qsizetype dictation = 0; dictation < 2; ++dictation) {
            pasted.clear();
            ASSERT_TRUE(press());
            speak(9000);
            QElapsedTimer sinceRelease;
            sinceRelease.start();
            hotkeyMonitor->onPushToTalkStop();
            ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(5)));
            // The model stays out of reach for the whole time, so a dictation that waited for it
            // would run far beyond this second.
            EXPECT_LT(sinceRelease.elapsed(), 1000);
            EXPECT_EQ(pasted, QStringList { QStringLiteral("raw words") });
            ASSERT_TRUE(spinUntil([&] { return app.status() == AppStatus::ready; }));
            // the paste's end closes the trace
            ASSERT_TRUE(spinUntil([&] { return performanceLines().size() == dictation + 1; }, std::chrono::seconds(5)));
        }
        ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1; }));
        // Two dictations have found the model missing and the server has still seen one request:
        // the second one joined the running download.
        EXPECT_EQ(server.requestedPaths(), QStringList { QStringLiteral("/cleanup.gguf") });
        EXPECT_TRUE(app.textCleanupManager().state().isDownloading());
        EXPECT_TRUE(logMessages().contains(QStringLiteral("Cleanup model not ready (")
            + app.textCleanupManager().state().description() + QStringLiteral("), returning raw transcription.")));
        EXPECT_TRUE(performanceLines().last().endsWith(QStringLiteral(" prefill=skipped(model not ready)")))
            << performanceLines().last().toStdString();

        // the model arrives: the next dictation is cleaned, from the prompt prefilled while speaking
        server.releaseStalled();
        ASSERT_TRUE(spinUntil([&] { return app.textCleanupManager().isReady(); }, std::chrono::seconds(10)))
            << app.textCleanupManager().state().description().toStdString();
        pasted.clear();
        // From this chord on the model is ready, so the prompt can be prefilled while the user
        // speaks.
        ASSERT_TRUE(press());
        speak(9000);
        ASSERT_TRUE(release());
        ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(5)));
        // This is the fake engine's answer. The fixture's hook was removed above, so the text went
        // through the real cleanup manager.
        EXPECT_EQ(pasted, QStringList { QStringLiteral("Cleaned text.") });
        ASSERT_TRUE(spinUntil([&] { return performanceLines().size() == 3; }, std::chrono::seconds(5)));
        EXPECT_TRUE(performanceLines().last().endsWith(QStringLiteral(" prefill=used")))
            << performanceLines().last().toStdString();
        EXPECT_EQ(server.requestedPaths().size(), 1);

        // The model file is deleted so that the second pass starts without it and has to download
        // again.
        app.textCleanupManager().deleteCachedModel(LocalCleanupModelKind::qwen35_0_8b_q4_k_m);
        appState.reset();
        drainEvents();
    }
}

namespace {

// A frontmost window whose text takes long to recognise: the capture answers a small image at
// once, the recogniser holds on until released (at most `hold`).
struct SlowWindowText {
    struct Capture : WindowCaptureServing {
        std::expected<std::optional<QImage>, PlatformError> captureFrontmostWindowImage() override
        {
            // The picture's content has no influence: the recogniser below ignores its arguments
            // and returns a fixed text.
            QImage image(64, 32, QImage::Format_RGB32);
            image.fill(Qt::white);
            return image;
        }
    };

    explicit SlowWindowText(std::chrono::milliseconds hold)
        : hold(hold)
    {
    }
    ~SlowWindowText() { release(); }

    std::shared_ptr<FrontmostWindowOCRService> service()
    {
        return std::make_shared<FrontmostWindowOCRService>([] { return true; }, std::make_shared<Capture>(),
            [this](const QImage&, const QStringList&) {
                std::unique_lock lock(mutex);
                // Waits on the flag and not on the bare signal, so a release that came earlier is
                // not missed. Once released, later captures answer at once; after `hold` the text
                // is returned as well.
                released.wait_for(lock, hold, [this] { return isReleased; });
                return std::expected<std::optional<QString>, PlatformError>(QStringLiteral("Quarterly report draft"));
            });
    }
    void release()
    {
        {
            // The flag is changed under the mutex the recogniser waits with, so the change cannot
            // slip in between its look at the flag and its going to sleep.
            const std::lock_guard lock(mutex);
            isReleased = true;
        }
        released.notify_all();
    }

    std::chrono::milliseconds hold;
    std::mutex mutex;
    std::condition_variable released;
    bool isReleased = false;
};

} // namespace

TEST_F(DictationRoad, ASlowWindowTextIsAwaitedAtMostTheLimitThenTheDictationGoesOnWithoutIt)
{
    // Five seconds lie well beyond the limit of 1.5 s, so waiting for the text itself would break
    // the upper bound checked below.
    SlowWindowText window(std::chrono::seconds(5));
    auto deps = dependenciesWithKeystroke();
    deps.frontmostWindowOCRService = window.service();
    auto& app = readyApp(true, std::move(deps));
    app.settings().setFrontmostWindowContextEnabled(true);
    std::vector<std::optional<OCRContext>> seen;
    app.dictation().cleanedTranscriptionResultOverride
        = [&](const QString& text, const std::optional<OCRContext>& context) {
              seen.push_back(context);
              return QtFuture::makeReadyFuture(
                  ::DictationRoad::CleanupAnswer { text + QStringLiteral("."), QStringLiteral("p"), true, false });
          };

    ASSERT_TRUE(press());
    EXPECT_TRUE(app.recordingOCRPrefetch().hasTask());
    speak(9000);
    QElapsedTimer sinceTranscript;
    hotkeyMonitor->onPushToTalkStop(); // the transcription hook answers at once
    sinceTranscript.start();
    ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(10)));
    const qint64 waited = sinceTranscript.elapsed();
    // The lower bound leaves 100 ms below the limit of 1.5 s for the measuring, the upper one 500
    // ms above it for the cleanup and the paste.
    EXPECT_GE(waited, 1400);
    EXPECT_LE(waited, 2000) << "the paste waited " << waited << " ms for the window text";
    EXPECT_EQ(pasted, QStringList { QStringLiteral("raw words.") });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front(), std::nullopt) << "cleaned without window context";
    const QStringList lines = logMessages();
    EXPECT_EQ(
        lines.count(QStringLiteral(
            "Frontmost-window OCR was not ready 1.5 s after the transcript; cleaning up without window context.")),
        1);
    // A text that comes too late and a capture that found nothing are logged differently, and only
    // the first applies here.
    EXPECT_FALSE(lines.contains(QStringLiteral("No frontmost-window OCR context was captured.")));
    ASSERT_TRUE(spinUntil([&] { return app.status() == AppStatus::ready; }));

    // a capture that answers within the limit is used
    window.release();
    ASSERT_TRUE(press());
    speak(9000);
    ASSERT_TRUE(release());
    // The recogniser has been released for good, so this capture answers while the user speaks and
    // its text is in time for the cleanup.
    ASSERT_TRUE(spinUntil([&] { return pasted.size() == 2; }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back(), OCRContext { QStringLiteral("Quarterly report draft") });
}

// While the user speaks the cleanup prompt is evaluated as far as it is known: the stable part
// and the markup up to the transcript at once, the window text once it is captured. After the
// release only the transcript and the closing markup are left.
TEST_F(DictationRoad, TheWindowTextCapturedWhileSpeakingExtendsThePrefillUpToTheTranscript)
{
    SlowWindowText window(std::chrono::seconds(5));
    auto deps = dependenciesWithKeystroke();
    deps.frontmostWindowOCRService = window.service();
    auto& app = readyApp(true, std::move(deps));
    app.settings().setFrontmostWindowContextEnabled(true);
    app.dictation().cleanedTranscriptionResultOverride = nullptr;
    TextCleanupManager& cleanup = app.textCleanupManager();

    ASSERT_TRUE(press());
    // The first extension needs no window text, so it is finished while the recogniser is still
    // being held.
    ASSERT_TRUE(spinUntil([&] { return cleanup.finishedPromptExtensions() == 1; }));
    EXPECT_EQ(cleanup.preparedPromptExtension(), QString()) << "the markup up to the transcript, no window text yet";
    const QString base = app.dictation().activeCleanupPromptComponents(std::nullopt).basePrompt;
    const auto model = llm.lastModel();
    ASSERT_TRUE(model);
    // The base prompt is followed by the markup that closes the system turn and opens the user's.
    // The transcript can be appended right there.
    EXPECT_TRUE(model->contextText().endsWith(base + QStringLiteral("<|im_end|>\n<|im_start|>user\n")));

    window.release();
    ASSERT_TRUE(spinUntil([&] { return cleanup.finishedPromptExtensions() == 2; }, std::chrono::seconds(10)));
    // The expected block is built by the app's own method from the text the fake recogniser
    // returns, so the test does not repeat the wording around it.
    const QString windowBlock
        = app.dictation()
              .activeCleanupPromptComponents(OCRContext { QStringLiteral("Quarterly report draft") })
              .windowContextBlock;
    EXPECT_EQ(cleanup.preparedPromptExtension(), windowBlock);
    // The block stands between the base prompt and the markup, so the markup evaluated first has
    // been replaced and not merely followed by the window text.
    EXPECT_TRUE(model->contextText().endsWith(base + windowBlock + QStringLiteral("<|im_end|>\n<|im_start|>user\n")));

    speak(9000);
    ASSERT_TRUE(release());
    ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(pasted, QStringList { QStringLiteral("Cleaned text.") });
    ASSERT_FALSE(model->generatedSegments().empty());
    const LocalLanguageModelPrompt afterRelease = model->generatedSegments().back();
    ASSERT_EQ(afterRelease.size(), 2) << "the transcript and the closing markup only";
    EXPECT_TRUE(afterRelease[0].text.contains(QStringLiteral("raw words")));
    // The spoken words are passed as plain text and the closing part as markup, so the two remain
    // distinguishable to the model.
    EXPECT_FALSE(afterRelease[0].markup);
    EXPECT_TRUE(afterRelease[1].markup);
    ASSERT_TRUE(spinUntil([&] { return !performanceLines().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(performanceLines().last().endsWith(QStringLiteral(" prefill=used")))
        << performanceLines().last().toStdString();
}

// A window text captured for an earlier dictation extends no later prefill.
TEST_F(DictationRoad, AWindowTextOfAnEarlierDictationDoesNotExtendTheNextPrefill)
{
    SlowWindowText window(std::chrono::seconds(5));
    auto deps = dependenciesWithKeystroke();
    deps.frontmostWindowOCRService = window.service();
    auto& app = readyApp(true, std::move(deps));
    app.settings().setFrontmostWindowContextEnabled(true);
    TextCleanupManager& cleanup = app.textCleanupManager();

    ASSERT_TRUE(press());
    // Kept because the second dictation moves on from this capture, and the test has to know when
    // the old one finally ends.
    const auto capture = app.recordingOCRPrefetch().pending();
    ASSERT_TRUE(capture);
    speak(9000);
    // released before the capture: the cleanup goes on without the window text after the limit
    ASSERT_TRUE(release());
    // The second dictation starts no capture of its own, so any window text that turned up in its
    // prefill could only be the old one.
    app.settings().setFrontmostWindowContextEnabled(false);
    ASSERT_TRUE(press());
    // One extension for each of the two chords, both with the markup alone.
    ASSERT_TRUE(spinUntil([&] { return cleanup.finishedPromptExtensions() == 2; }));
    window.release();
    ASSERT_TRUE(spinUntil([&] { return capture->isFinished(); }));
    // The old capture has just delivered its text. Within this time a third extension would show
    // that it had reached the running dictation.
    EXPECT_FALSE(happensWithin([&] { return cleanup.finishedPromptExtensions() > 2; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(cleanup.preparedPromptExtension(), QString());
    speak(9000);
    ASSERT_TRUE(release());
}

} // namespace appstatetest
