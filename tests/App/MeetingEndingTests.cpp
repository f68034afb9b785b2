/*
 * Brings meetings to their end in different ways and checks what is left in the note, the log, the
 * stop notice, the index trigger and the audio on disk. A meeting is stopped from the menu, cut
 * short by quitting the app, or found as a leftover spool and recovered. Fake captures and
 * promises that the test holds open fix the moment: samples are delivered, the session is brought
 * to the wanted stage, and only then does the stop or quit come. The naming tests call the tagging
 * directly, with stubs for the tagger and for the resolver of speaker profiles.
 */
#include "App/LabRoad.h"
#include "App/MeetingRoad.h"
#include "App/MeetingTestRig.h"
#include "App/SpeechModelRoad.h"
#include "App/WikiRoad.h"

#include "Meeting/InterruptedMeetingRecovery.h"
#include "Meeting/MeetingAudioSpool.h"
#include "Meeting/MeetingMarkdownWriter.h"
#include "Support/UuidString.h"

#include "support/FakeSpeechEngines.h"
#include "support/TinyWhisperModel.h"

#include <QFileInfo>

#include <QPromise>

namespace appstatetest {

class MeetingEnding : public MeetingRig {
protected:
    using Segment = SpeakerTaggedTranscript::Segment;
    using Attribution = SpeakerTaggedTranscript::Attribution;

    // The last field is filled with text derived from the speaker's ID, so profiles of different
    // speakers differ even when their names do not.
    static TranscriptionLabSpeakerProfile profile(
        const QUuid& entry, const QString& speaker, const QString& name, std::optional<QUuid> voice = std::nullopt)
    {
        return TranscriptionLabSpeakerProfile { entry, speaker, name, false, voice,
            QStringLiteral("words of ") + speaker };
    }
    // The tagging answers this transcript; the resolver answers `resolved` (and records its call).
    void answerTagging(AppState& app, SpeakerTaggedTranscript tagged, QList<TranscriptionLabSpeakerProfile> resolved)
    {
        // The transcript is captured by value, so each call gives the same answer, however long
        // the caller's own copy lives.
        app.meeting().speakerTaggingOverride = [tagged](const std::vector<float>&) {
            return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscriptionResult>(
                SpeakerTaggedTranscriptionResult { std::nullopt, DiarizationSummary {}, tagged }));
        };
        // Captures the fixture to note the entry and the sample count it was called with; the test
        // reads them once the tagging has answered.
        app.lab().speakerProfileResolver = [this, resolved](const QUuid& entry, const std::vector<float>& samples,
                                               const DiarizationSummary&, const SpeakerTaggedTranscript&) {
            resolvedFor = entry;
            resolvedSamples = samples.size();
            QPromise<QList<TranscriptionLabSpeakerProfile>> answer;
            answer.start();
            answer.addResult(resolved);
            // The promise is local and dies on return. It has to be finished by then, since the
            // destructor of an unfinished QPromise cancels its future.
            answer.finish();
            return answer.future();
        };
    }
    // The 320 samples are an arbitrary but countable input: the same number has to arrive at the
    // resolver.
    std::optional<SpeakerTaggedTranscript> tag(AppState& app, const QUuid& session)
    {
        return awaitResult(app.meeting().remoteSpeakerTaggedTranscript(session, std::vector<float>(320, 0.1f)));
    }
    // Gives one entry per segment, in order, such as "A=Ada". A speaker without a display name
    // reads "G=-", which keeps a missing name apart from an empty one.
    static QStringList names(const SpeakerTaggedTranscript& t)
    {
        QStringList list;
        for (const auto& s : t.segments) {
            list << s.speakerID + QLatin1Char('=') + s.attribution.displayName.value_or(QStringLiteral("-"));
        }
        return list;
    }

    QUuid resolvedFor;
    std::size_t resolvedSamples = 0;
};

// A placeholder is replaced by "Speaker n", where n is the speaker's place in the transcript,
// counting also those who keep their names. A is 1, B 2, C 3, E 4, F 5, G 6 and H 7, so H becomes
// "Speaker 7" although only three others were renamed before it. The number inside the placeholder
// has no say: "Recognized Voice 2" becomes "Speaker 3".
TEST_F(MeetingEnding, PlaceholderNamesTakeTheSpeakersNumberedNamesInTheStoreAndTheTranscript)
{
    auto& app = build();
    const QUuid meeting = QUuid::createUuid();
    const QUuid ada = QUuid::createUuid();
    SpeakerTaggedTranscript tagged;
    Attribution odd; // as read from somewhere that did not clamp
    odd.speakerID = QStringLiteral("A");
    odd.confidence = 1.4;
    odd.evidenceDuration = -2;
    odd.source = Attribution::Source::singleSpeakerFallback;
    // Seven speakers with one segment each. D is left out on purpose of the count: E comes fourth,
    // which tells numbering by place from numbering by letter.
    tagged.segments = { Segment("A", 0, 1, "hello", odd), Segment("B", 1, 2, "hi"), Segment("C", 2, 3, "hey"),
        Segment("E", 3, 4, "yo"), Segment("F", 4, 5, "ho"), Segment("G", 5, 6, "unprofiled"),
        Segment("H", 6, 7, "blank") };
    // One profile for each case: a real name, a placeholder with spaces around it, a plain
    // placeholder, a name equal to the speaker's ID, a lower-case "voice" that does not count as a
    // placeholder, and a blank name. G gets no profile, and Z has a profile but no segment.
    answerTagging(app, tagged,
        { profile(meeting, "A", "Ada", ada), profile(meeting, "B", "  Recognized Voice 7  "),
            profile(meeting, "C", "Recognized Voice 2"), profile(meeting, "E", "E"),
            profile(meeting, "F", "Recognized voice 5"), profile(meeting, "H", "   "),
            profile(meeting, "Z", "Recognized Voice 1") });

    const auto named = tag(app, meeting);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(resolvedFor, meeting);
    EXPECT_EQ(resolvedSamples, 320u);
    EXPECT_EQ(names(*named),
        (QStringList {
            "A=Ada", "B=Speaker 2", "C=Speaker 3", "E=Speaker 4", "F=Recognized voice 5", "G=-", "H=Speaker 7" }));
    const auto& first = named->segments.first().attribution;
    // The tagged segment carried no recognized voice, so this ID can only have come from Ada's
    // profile.
    EXPECT_EQ(first.recognizedVoiceID, ada);
    // Naming builds the attribution anew within its ranges: 1.4 comes down to 1 and -2 goes up to
    // 0, while the source is carried over as it was.
    EXPECT_EQ(first.confidence, 1.0);
    EXPECT_EQ(first.evidenceDuration, 0.0);
    EXPECT_EQ(first.source, Attribution::Source::singleSpeakerFallback);
    EXPECT_EQ(named->segments.at(5), tagged.segments.at(5)) << "a speaker without a profile comes back unchanged";

    QStringList stored;
    // The stubbed resolver saves nothing, so whatever the store holds for this meeting was written
    // by the naming itself.
    const auto loaded = app.transcriptionLabSpeakerProfileStore().loadProfiles(meeting);
    ASSERT_TRUE(loaded.has_value());
    for (const auto& p : *loaded) {
        stored << p.speakerID + QLatin1Char('=') + p.displayName;
    }
    EXPECT_EQ(stored, (QStringList { "B=Speaker 2", "C=Speaker 3", "E=Speaker 4", "H=Speaker 7" }))
        << "only the renamed profiles are stored here; Z, absent from the meeting, keeps its name";
}

TEST_F(MeetingEnding, WithoutProfilesOrTagsTheAnswerIsTheDiarizationOrNothing)
{
    auto& app = build();
    SpeakerTaggedTranscript tagged;
    tagged.segments = { Segment("S1", 0, 1, "hello"), Segment("S2", 1, 2, "there") };
    // Tags without a single profile: the transcript comes back equal to what the tagger gave, with
    // no numbered names put in.
    answerTagging(app, tagged, {});
    EXPECT_EQ(tag(app, QUuid::createUuid()), tagged);

    // A result that is there but holds no tagged transcript has to read the same as no result at
    // all, which is the third case below.
    app.meeting().speakerTaggingOverride = [](const std::vector<float>&) {
        return QtFuture::makeReadyFuture(
            std::optional<SpeakerTaggedTranscriptionResult>(SpeakerTaggedTranscriptionResult {}));
    };
    EXPECT_EQ(tag(app, QUuid::createUuid()), std::nullopt);
    app.meeting().speakerTaggingOverride = [](const std::vector<float>&) {
        return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscriptionResult>());
    };
    EXPECT_EQ(tag(app, QUuid::createUuid()), std::nullopt);
}

TEST_F(MeetingEnding, TheMenuStopEndsTheMeetingWithItsLineNoticeAndIndexUpdate)
{
    auto& app = build();
    QStringList indexed;
    // Collects the paths instead of updating an index, so both the number of updates and the file
    // can be checked.
    app.wiki().indexUpdateTrigger = [&](const QString& file) { indexed << file; };
    SpeakerTaggedTranscript tagged;
    tagged.segments = { Segment("S1", 1, 4, "far words") };
    answerTagging(app, tagged, {});
    auto m = makeMeeting(app);
    ASSERT_TRUE(awaitResult(m.session->start()).has_value());
    app.meeting().setActiveMeetingSession(m.session);
    // At 16,000 samples a second this is a tenth of a second from the far side, delivered but not
    // cut into a chunk before the stop.
    m.capture->deliver(AudioStreamSource::system, std::vector<float>(1600, 0.5f));
    m.transcribed(AudioStreamSource::mic, 0, QStringLiteral("my words"));

    app.meeting().stopMeetingTranscription();
    EXPECT_EQ(app.meeting().activeMeetingSession(), m.session.get()) << "the meeting runs until its stop is done";
    // The stop goes on after the call has returned, so the test turns the event loop until the
    // notice is there; the state checked below is settled by then.
    ASSERT_TRUE(spinUntil([&] { return !stoppedNotices.isEmpty(); }));
    EXPECT_EQ(app.meeting().activeMeetingSession(), nullptr);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Meeting transcription stopped: Weekly sync")));
    ASSERT_TRUE(m.session->fileURL().has_value());
    // Comparing whole lists also checks the count: one notice and one index update, both with the
    // note's path.
    EXPECT_EQ(stoppedNotices, (QList<QVariant> { QVariant(*m.session->fileURL()) }));
    EXPECT_EQ(indexed, QStringList { *m.session->fileURL() });
    const QString note = read(*m.session->fileURL());
    // The tagged segment has neither a profile nor a display name, yet the note gives its speaker
    // a number instead of showing "S1".
    EXPECT_TRUE(note.contains(QStringLiteral("Speaker 1"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("my words")));
    EXPECT_TRUE(m.session->transcript().endDate().has_value());
}

TEST_F(MeetingEnding, AMeetingWithoutANoteIsAnnouncedWithoutOneAndNotIndexed)
{
    auto& app = build();
    int indexUpdates = 0;
    app.wiki().indexUpdateTrigger = [&](const QString&) { ++indexUpdates; };
    auto m = makeMeeting(app);
    // Set before start(), which then answers with an error and leaves the session without a note.
    // The session is made active by hand so that the stop has something to end.
    m.capture->mode = FakeMeetingAudioCapture::Mode::fail;
    EXPECT_FALSE(awaitResult(m.session->start()).has_value());
    app.meeting().setActiveMeetingSession(m.session);

    app.meeting().stopMeetingTranscription();
    ASSERT_TRUE(spinUntil([&] { return !stoppedNotices.isEmpty(); }));
    // The invalid QVariant stands for "no note"; the notice is still posted, so its receivers must
    // expect one without a path.
    EXPECT_EQ(stoppedNotices, (QList<QVariant> { QVariant() }));
    EXPECT_EQ(indexUpdates, 0);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Meeting transcription stopped: Weekly sync")));
}

TEST_F(MeetingEnding, AnotherActiveMeetingIsLeftAloneAndASecondRequestFinishesWithTheFirst)
{
    auto& app = build();
    int indexUpdates = 0;
    app.wiki().indexUpdateTrigger = [&](const QString&) { ++indexUpdates; };
    // With the tagger's answer held back, the stop hangs halfway, which gives the test time to ask
    // again and to start another meeting.
    auto tagging = holdTagging(app);
    auto m = makeMeeting(app);
    ASSERT_TRUE(awaitResult(m.session->start()).has_value());
    m.capture->deliver(AudioStreamSource::system, std::vector<float>(1600, 0.5f));
    app.meeting().setActiveMeetingSession(m.session);

    app.meeting().stopMeetingTranscription();
    app.meeting().stopMeetingTranscription();
    ASSERT_TRUE(spinUntil([&] { return m.session->isTaggingRemoteSpeakers(); }));
    // A third request, by another way and with its own wording. It joins the stop that is under
    // way: its future finishes with the first, and its wording never reaches the log.
    auto window = app.meeting().finishMeetingSession(m.session, QStringLiteral("Meeting stopped"));

    // The second meeting becomes the active one while the first is still ending. The end of the
    // first may clear the active session only if that is still its own.
    auto other = makeMeeting(app, QStringLiteral("Standup"));
    app.meeting().setActiveMeetingSession(other.session);
    tagging->addResult(std::nullopt);
    tagging->finish();
    ASSERT_TRUE(spinUntil([&] { return window.isFinished(); }));
    // Lets queued events run, so that a second notice, log line or index update would be there to
    // be counted.
    drainEvents();

    EXPECT_EQ(app.meeting().activeMeetingSession(), other.session.get());
    EXPECT_EQ(logMessages().filter(QStringLiteral("Weekly sync")),
        QStringList { "Meeting transcription stopped: Weekly sync" });
    EXPECT_EQ(stoppedNotices.size(), 1);
    EXPECT_EQ(indexUpdates, 1);
    // Three requests, but the capture is stopped once.
    EXPECT_EQ(m.capture->stops, 1);
}

TEST_F(MeetingEnding, QuittingMidRecordingSavesTheLastChunkAndTheEndDateQuietly)
{
    auto& app = build();
    auto m = makeMeeting(app);
    ASSERT_TRUE(awaitResult(m.session->start()).has_value());
    app.meeting().setActiveMeetingSession(m.session);
    // Too little has happened for a chunk to exist, so these samples reach the note only if
    // quitting cuts and transcribes them.
    m.capture->deliver(AudioStreamSource::mic, std::vector<float>(1600, 0.25f)); // not cut yet

    auto quit = app.prepareForTermination();
    ASSERT_TRUE(spinUntil([&] { return quit.isFinished(); }));
    ASSERT_TRUE(m.session->fileURL().has_value());
    const QString note = read(*m.session->fileURL());
    // The rig's answer holds the level in hundredths: samples of 0.25 read "heard 25", and those
    // of 0.5 in the last test read "heard 50".
    EXPECT_TRUE(note.contains(QStringLiteral("heard 25"))) << note.toStdString();
    EXPECT_TRUE(m.session->transcript().endDate().has_value());
    EXPECT_TRUE(stoppedNotices.isEmpty());
    EXPECT_TRUE(logMessages().filter(QStringLiteral("Weekly sync")).isEmpty());
}

// Quitting while the last chunk is still being transcribed (a loaded machine): the note is
// written at once with what was transcribed, its end and the line that the rest will follow; the
// quit waits no longer than its grace; the meeting's audio stays on disk, whole, for the next
// launch, and a transcription that comes in after all changes nothing. The recovery then
// completes the note from that audio.
TEST_F(MeetingEnding, QuittingWhileTheLastChunkIsTranscribedLeavesWhatWasHeardAndTheAudioForTheNextLaunch)
{
    auto& app = build();
    // Short enough to wait out in a test, and long enough to look at the note while the quit is
    // still pending.
    app.terminationGrace = std::chrono::milliseconds(400);
    const QString spoolRoot = home.path() + QStringLiteral("/spool");
    // Shared because a QPromise can only be moved, while the lambdas that use it have to be
    // copyable.
    auto late = std::make_shared<QPromise<std::optional<QString>>>();
    late->start();
    // Filled in by the factory once the session asks for its pipeline. The session owns the
    // pipeline; this is a mere view of it, for use only while the session lives.
    std::shared_ptr<ChunkedTranscriptionPipeline*> pipeline = std::make_shared<ChunkedTranscriptionPipeline*>(nullptr);
    MeetingSession::Options o;
    auto capture = std::make_shared<FakeMeetingAudioCapture>();
    o.capture = capture;
    // The timers are fakes as well, so the test cuts the first chunk itself by calling
    // drainAndTranscribe().
    o.timers = std::make_shared<FakeMeetingTimerSource>();
    o.consoleLine = [](const QString&) {};
    o.audioSpoolRoot = spoolRoot;
    // the first chunk is heard at once, the last one only when the test lets it
    o.pipelineFactory = [pipeline, late](const QString& directory, double interval) {
        auto made = std::make_unique<ChunkedTranscriptionPipeline>(
            [late](std::vector<float> samples) {
                // The level tells the chunks apart: the first is at 0.25 and is answered at once,
                // the last at 0.5 and gets the held future.
                if (!samples.empty() && samples.front() > 0.4f) {
                    return late->future();
                }
                return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("heard first")));
            },
            directory, interval);
        *pipeline = made.get();
        return made;
    };
    auto session
        = std::make_shared<MeetingSession>(QStringLiteral("Weekly sync"), &app.transcriber(), archive(), std::move(o));
    ASSERT_TRUE(awaitResult(session->start()).has_value());
    app.meeting().setActiveMeetingSession(session);
    capture->deliver(AudioStreamSource::mic, std::vector<float>(16000, 0.25f));
    (*pipeline)->drainAndTranscribe();
    // The first segment has to be in the transcript before the second chunk is delivered, or the
    // note might be written without "heard first".
    ASSERT_TRUE(spinUntil([&] { return session->transcript().segments().size() == 1; }));
    capture->deliver(AudioStreamSource::mic, std::vector<float>(8000, 0.5f));
    const QString note = *session->fileURL();

    auto quit = app.prepareForTermination();
    // The note is looked at before the quit is done: it has to be written ahead of the wait, not
    // after it.
    ASSERT_TRUE(spinUntil([&] { return read(note).contains(MeetingMarkdownWriter::restWillFollowLine()); }))
        << "the note says at once that the rest will follow: " << read(note).toStdString();
    EXPECT_FALSE(quit.isFinished()) << "while the last chunk may still come in time";
    ASSERT_TRUE(spinUntil([&] { return quit.isFinished(); }, std::chrono::seconds(5))) << "the grace bounds the wait";
    const QString written = read(note);
    EXPECT_TRUE(written.contains(QStringLiteral("heard first"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral(" \u2014 "))) << "the date line has the end: " << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("(in progress)")));

    // the late answer writes nothing and removes nothing
    late->addResult(std::optional<QString>(QStringLiteral("heard late")));
    late->finish();
    drainEvents();
    EXPECT_EQ(read(note), written);
    const auto folder = session->audioSpoolFolder();
    ASSERT_TRUE(folder.has_value());
    // 16,000 samples of the first chunk and 8,000 of the last make 24,000: the spool keeps also
    // what was already transcribed.
    const auto kept = MeetingAudioSpool::readAudio(*folder + QStringLiteral("/mic.pcm"));
    EXPECT_EQ(kept.size(), 24000u) << "both chunks' audio stays, written out";

    // the next launch: the app that held the meeting is gone, the recovery completes the note
    app.meeting().setActiveMeetingSession(nullptr);
    // The app's reference went on the line above and the test's goes here. The view of the
    // pipeline must not be used from now on.
    session.reset();
    const auto interrupted = InterruptedMeetingRecovery::find(spoolRoot);
    ASSERT_EQ(interrupted.size(), 1);
    EXPECT_EQ(interrupted.first().record.noteFile, note);
    // The stub answers with the number of samples it was given, so "recovered 24000 samples" shows
    // that both chunks came to it in one piece.
    const auto recovered
        = awaitResult(InterruptedMeetingRecovery::recover(interrupted.first(), [](std::vector<float> samples) {
              return QtFuture::makeReadyFuture(
                  std::optional<QString>(QStringLiteral("recovered %1 samples").arg(samples.size())));
          }));
    ASSERT_TRUE(recovered.has_value()) << recovered.error().toStdString();
    const QString completed = read(note);
    EXPECT_TRUE(completed.contains(QStringLiteral("recovered 24000 samples"))) << completed.toStdString();
    EXPECT_FALSE(completed.contains(MeetingMarkdownWriter::restWillFollowLine())) << completed.toStdString();
    // The audio is removed only now that the note is complete, so a later launch does not find
    // this meeting again.
    EXPECT_FALSE(QFileInfo::exists(*folder));
}

// A meeting the app did not end (a crash) is recovered at the next launch piece by piece: the
// speech engine is kept ready from the first piece to the last, so its pieces do not make and
// free its working memory each, and let go once the note is written.
TEST_F(MeetingEnding, TheRecoveryOfAnInterruptedMeetingKeepsTheSpeechEngineReadyUntilItsLastPiece)
{
    // the engine's holds alive as each call begins
    struct Engine : FakeWhisperRecognizer {
        // Notes the holds before the work begins. The lock covers only the push and not the call
        // to the base, so holds() can be polled while a piece is being transcribed.
        std::expected<QStringList, QString> transcribe(
            const std::vector<float>& samples, const WhisperDecodingOptions& options) override
        {
            {
                std::lock_guard lock(seen);
                holdsAtCalls.push_back(*liveHolds);
            }
            return FakeWhisperRecognizer::transcribe(samples, options);
        }
        // Returns a copy made under the lock, so the caller can compare it while further calls
        // come in.
        std::vector<int> holds()
        {
            std::lock_guard lock(seen);
            return holdsAtCalls;
        }
        std::mutex seen;
        std::vector<int> holdsAtCalls;
    };
    QTemporaryDir speechModels;
    auto engine = std::make_shared<Engine>();
    auto deps = dependencies();
    deps.modelManager
        = managerOnEngine(TinyWhisperModel::modelName(), TinyWhisperModel::environment(speechModels), engine);
    auto& app = build(std::move(deps));
    app.settings().setSpeechModel(TinyWhisperModel::modelName());
    auto load = app.speechModel().loadSpeechModel(app.settings().speechModel());
    ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }));
    ASSERT_TRUE(app.modelManager().isReady());

    // the spool a crashed meeting left: 75 s of the microphone, three pieces
    const QString spoolRoot = home.path() + QStringLiteral("/spool");
    {
        // The inner scope ends the spool object before the recovery looks at the folder, so only
        // the flushed files remain, as after a crash. 75 s are 1,200,000 samples.
        auto spool = MeetingAudioSpool::begin(spoolRoot,
            { QUuid::createUuid(), QStringLiteral("Crashed sync"), QDateTime::currentDateTime(), archive(),
                std::nullopt });
        ASSERT_TRUE(spool.has_value()) << spool.error().toStdString();
        (*spool)->append(AudioStreamSource::mic, std::vector<float>(16000 * 75, 0.25f));
        (*spool)->flush();
    }
    app.meeting().meetingAudioSpoolRoot = spoolRoot;
    app.meeting().recoverInterruptedMeetings();
    // Both conditions are needed: the third call is counted as it begins, when the hold is still
    // alive, and the hold is let go only after the note.
    ASSERT_TRUE(spinUntil([&] { return engine->holds().size() == 3 && *engine->liveHolds == 0; }))
        << "calls: " << engine->holds().size() << ", holds alive: " << *engine->liveHolds;
    EXPECT_EQ(engine->holds(), std::vector<int>({ 1, 1, 1 })) << "a piece found the engine not kept ready";
    // Three ones alone would also fit a fresh hold for each piece; a single request proves that
    // one hold spans them all.
    EXPECT_EQ(engine->holdsAsked, 1);
}

TEST_F(MeetingEnding, QuittingWhileTaggingStopsWaitingForTheTagger)
{
    auto& app = build();
    int indexUpdates = 0;
    app.wiki().indexUpdateTrigger = [&](const QString&) { ++indexUpdates; };
    auto tagging = holdTagging(app);
    auto m = makeMeeting(app);
    ASSERT_TRUE(awaitResult(m.session->start()).has_value());
    app.meeting().setActiveMeetingSession(m.session);
    m.capture->deliver(AudioStreamSource::system, std::vector<float>(1600, 0.5f));
    app.meeting().stopMeetingTranscription();
    // Quitting any earlier could come before the tagger is asked, and then the test would not
    // cover the wait it is about.
    ASSERT_TRUE(spinUntil([&] { return m.session->isTaggingRemoteSpeakers(); }));

    auto quit = app.prepareForTermination();
    // The tagger has not answered at this point, so the quit can finish only by giving up on it.
    ASSERT_TRUE(spinUntil([&] { return quit.isFinished(); }, std::chrono::seconds(5))) << "well before the 15 s grace";
    EXPECT_FALSE(m.session->isDraining());
    EXPECT_TRUE(m.session->transcript().endDate().has_value());
    EXPECT_TRUE(read(*m.session->fileURL()).contains(QStringLiteral("heard 50")));
    drainEvents();
    // The menu's stop was asked for first, but once the quit takes over, neither its notice nor
    // its index update follows.
    EXPECT_TRUE(stoppedNotices.isEmpty());
    EXPECT_EQ(indexUpdates, 0);
    // The tagger answers only after the last check, so nothing above can have depended on it.
    tagging->addResult(std::nullopt);
    tagging->finish();
}

} // namespace appstatetest
