#include "App/MeetingTestRig.h"

#include "Support/UuidString.h"

#include <QPromise>

namespace appstatetest {

class MeetingEnding : public MeetingRig {
protected:
    using Segment = SpeakerTaggedTranscript::Segment;
    using Attribution = SpeakerTaggedTranscript::Attribution;

    static TranscriptionLabSpeakerProfile profile(const QUuid& entry, const QString& speaker, const QString& name,
                                                  std::optional<QUuid> voice = std::nullopt)
    {
        return TranscriptionLabSpeakerProfile{entry, speaker, name, false, voice, QStringLiteral("words of ") + speaker};
    }
    // The tagging answers this transcript; the resolver answers `resolved` (and records its call).
    void answerTagging(AppState& app, SpeakerTaggedTranscript tagged, QList<TranscriptionLabSpeakerProfile> resolved)
    {
        app.speakerTaggingOverride = [tagged](const std::vector<float>&) {
            return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscriptionResult>(
                SpeakerTaggedTranscriptionResult{std::nullopt, DiarizationSummary{}, tagged}));
        };
        app.speakerProfileResolver = [this, resolved](const QUuid& entry, const std::vector<float>& samples, const DiarizationSummary&,
                                                      const SpeakerTaggedTranscript&) {
            resolvedFor = entry;
            resolvedSamples = samples.size();
            QPromise<QList<TranscriptionLabSpeakerProfile>> answer;
            answer.start();
            answer.addResult(resolved);
            answer.finish();
            return answer.future();
        };
    }
    std::optional<SpeakerTaggedTranscript> tag(AppState& app, const QUuid& session)
    {
        return awaitResult(app.remoteSpeakerTaggedTranscript(session, std::vector<float>(320, 0.1f)));
    }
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

TEST_F(MeetingEnding, PlaceholderNamesTakeTheSpeakersNumberedNamesInTheStoreAndTheTranscript)
{
    auto& app = build();
    const QUuid meeting = QUuid::createUuid();
    const QUuid ada = QUuid::createUuid();
    SpeakerTaggedTranscript tagged;
    Attribution odd;  // as read from somewhere that did not clamp
    odd.speakerID = QStringLiteral("A");
    odd.confidence = 1.4;
    odd.evidenceDuration = -2;
    odd.source = Attribution::Source::singleSpeakerFallback;
    tagged.segments = {Segment("A", 0, 1, "hello", odd), Segment("B", 1, 2, "hi"), Segment("C", 2, 3, "hey"),
                       Segment("E", 3, 4, "yo"),           Segment("F", 4, 5, "ho"), Segment("G", 5, 6, "unprofiled"),
                       Segment("H", 6, 7, "blank")};
    answerTagging(app, tagged,
                  {profile(meeting, "A", "Ada", ada), profile(meeting, "B", "  Recognized Voice 7  "),
                   profile(meeting, "C", "Recognized Voice 2"), profile(meeting, "E", "E"), profile(meeting, "F", "Recognized voice 5"),
                   profile(meeting, "H", "   "), profile(meeting, "Z", "Recognized Voice 1")});

    const auto named = tag(app, meeting);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(resolvedFor, meeting);
    EXPECT_EQ(resolvedSamples, 320u);
    EXPECT_EQ(names(*named), (QStringList{"A=Ada", "B=Speaker 2", "C=Speaker 3", "E=Speaker 4", "F=Recognized voice 5", "G=-",
                                          "H=Speaker 7"}));
    const auto& first = named->segments.first().attribution;
    EXPECT_EQ(first.recognizedVoiceID, ada);
    EXPECT_EQ(first.confidence, 1.0);
    EXPECT_EQ(first.evidenceDuration, 0.0);
    EXPECT_EQ(first.source, Attribution::Source::singleSpeakerFallback);
    EXPECT_EQ(named->segments.at(5), tagged.segments.at(5)) << "a speaker without a profile comes back unchanged";

    QStringList stored;
    const auto loaded = app.transcriptionLabSpeakerProfileStore().loadProfiles(meeting);
    ASSERT_TRUE(loaded.has_value());
    for (const auto& p : *loaded) {
        stored << p.speakerID + QLatin1Char('=') + p.displayName;
    }
    EXPECT_EQ(stored, (QStringList{"B=Speaker 2", "C=Speaker 3", "E=Speaker 4", "H=Speaker 7"}))
        << "only the renamed profiles are stored here; Z, absent from the meeting, keeps its name";
}

TEST_F(MeetingEnding, WithoutProfilesOrTagsTheAnswerIsTheDiarizationOrNothing)
{
    auto& app = build();
    SpeakerTaggedTranscript tagged;
    tagged.segments = {Segment("S1", 0, 1, "hello"), Segment("S2", 1, 2, "there")};
    answerTagging(app, tagged, {});
    EXPECT_EQ(tag(app, QUuid::createUuid()), tagged);

    app.speakerTaggingOverride = [](const std::vector<float>&) {
        return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscriptionResult>(SpeakerTaggedTranscriptionResult{}));
    };
    EXPECT_EQ(tag(app, QUuid::createUuid()), std::nullopt);
    app.speakerTaggingOverride = [](const std::vector<float>&) {
        return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscriptionResult>());
    };
    EXPECT_EQ(tag(app, QUuid::createUuid()), std::nullopt);
}

TEST_F(MeetingEnding, TheMenuStopEndsTheMeetingWithItsLineNoticeAndIndexUpdate)
{
    auto& app = build();
    QStringList indexed;
    app.indexUpdateTrigger = [&](const QString& file) { indexed << file; };
    SpeakerTaggedTranscript tagged;
    tagged.segments = {Segment("S1", 1, 4, "far words")};
    answerTagging(app, tagged, {});
    auto m = makeMeeting(app);
    ASSERT_TRUE(awaitResult(m.session->start()).has_value());
    app.setActiveMeetingSession(m.session);
    m.capture->deliver(AudioStreamSource::system, std::vector<float>(1600, 0.5f));
    m.transcribed(AudioStreamSource::mic, 0, QStringLiteral("my words"));

    app.stopMeetingTranscription();
    EXPECT_EQ(app.activeMeetingSession(), m.session.get()) << "the meeting runs until its stop is done";
    ASSERT_TRUE(spinUntil([&] { return !stoppedNotices.isEmpty(); }));
    EXPECT_EQ(app.activeMeetingSession(), nullptr);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Meeting transcription stopped: Weekly sync")));
    ASSERT_TRUE(m.session->fileURL().has_value());
    EXPECT_EQ(stoppedNotices, (QList<QVariant>{QVariant(*m.session->fileURL())}));
    EXPECT_EQ(indexed, QStringList{*m.session->fileURL()});
    const QString note = read(*m.session->fileURL());
    EXPECT_TRUE(note.contains(QStringLiteral("Speaker 1"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("my words")));
    EXPECT_TRUE(m.session->transcript().endDate().has_value());
}

TEST_F(MeetingEnding, AMeetingWithoutANoteIsAnnouncedWithoutOneAndNotIndexed)
{
    auto& app = build();
    int indexUpdates = 0;
    app.indexUpdateTrigger = [&](const QString&) { ++indexUpdates; };
    auto m = makeMeeting(app);
    m.capture->mode = FakeMeetingAudioCapture::Mode::fail;
    EXPECT_FALSE(awaitResult(m.session->start()).has_value());
    app.setActiveMeetingSession(m.session);

    app.stopMeetingTranscription();
    ASSERT_TRUE(spinUntil([&] { return !stoppedNotices.isEmpty(); }));
    EXPECT_EQ(stoppedNotices, (QList<QVariant>{QVariant()}));
    EXPECT_EQ(indexUpdates, 0);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Meeting transcription stopped: Weekly sync")));
}

TEST_F(MeetingEnding, AnotherActiveMeetingIsLeftAloneAndASecondRequestFinishesWithTheFirst)
{
    auto& app = build();
    int indexUpdates = 0;
    app.indexUpdateTrigger = [&](const QString&) { ++indexUpdates; };
    auto tagging = holdTagging(app);
    auto m = makeMeeting(app);
    ASSERT_TRUE(awaitResult(m.session->start()).has_value());
    m.capture->deliver(AudioStreamSource::system, std::vector<float>(1600, 0.5f));
    app.setActiveMeetingSession(m.session);

    app.stopMeetingTranscription();
    app.stopMeetingTranscription();
    ASSERT_TRUE(spinUntil([&] { return m.session->isTaggingRemoteSpeakers(); }));
    auto window = app.finishMeetingSession(m.session, QStringLiteral("Meeting stopped"));

    auto other = makeMeeting(app, QStringLiteral("Standup"));
    app.setActiveMeetingSession(other.session);
    tagging->addResult(std::nullopt);
    tagging->finish();
    ASSERT_TRUE(spinUntil([&] { return window.isFinished(); }));
    drainEvents();

    EXPECT_EQ(app.activeMeetingSession(), other.session.get());
    EXPECT_EQ(logMessages().filter(QStringLiteral("Weekly sync")), QStringList{"Meeting transcription stopped: Weekly sync"});
    EXPECT_EQ(stoppedNotices.size(), 1);
    EXPECT_EQ(indexUpdates, 1);
    EXPECT_EQ(m.capture->stops, 1);
}

TEST_F(MeetingEnding, QuittingMidRecordingSavesTheLastChunkAndTheEndDateQuietly)
{
    auto& app = build();
    auto m = makeMeeting(app);
    ASSERT_TRUE(awaitResult(m.session->start()).has_value());
    app.setActiveMeetingSession(m.session);
    m.capture->deliver(AudioStreamSource::mic, std::vector<float>(1600, 0.25f));  // not cut yet

    auto quit = app.prepareForTermination();
    ASSERT_TRUE(spinUntil([&] { return quit.isFinished(); }));
    ASSERT_TRUE(m.session->fileURL().has_value());
    const QString note = read(*m.session->fileURL());
    EXPECT_TRUE(note.contains(QStringLiteral("heard 25"))) << note.toStdString();
    EXPECT_TRUE(m.session->transcript().endDate().has_value());
    EXPECT_TRUE(stoppedNotices.isEmpty());
    EXPECT_TRUE(logMessages().filter(QStringLiteral("Weekly sync")).isEmpty());
}

TEST_F(MeetingEnding, QuittingWhileTaggingStopsWaitingForTheTagger)
{
    auto& app = build();
    int indexUpdates = 0;
    app.indexUpdateTrigger = [&](const QString&) { ++indexUpdates; };
    auto tagging = holdTagging(app);
    auto m = makeMeeting(app);
    ASSERT_TRUE(awaitResult(m.session->start()).has_value());
    app.setActiveMeetingSession(m.session);
    m.capture->deliver(AudioStreamSource::system, std::vector<float>(1600, 0.5f));
    app.stopMeetingTranscription();
    ASSERT_TRUE(spinUntil([&] { return m.session->isTaggingRemoteSpeakers(); }));

    auto quit = app.prepareForTermination();
    ASSERT_TRUE(spinUntil([&] { return quit.isFinished(); }, std::chrono::seconds(5))) << "well before the 15 s grace";
    EXPECT_FALSE(m.session->isDraining());
    EXPECT_TRUE(m.session->transcript().endDate().has_value());
    EXPECT_TRUE(read(*m.session->fileURL()).contains(QStringLiteral("heard 50")));
    drainEvents();
    EXPECT_TRUE(stoppedNotices.isEmpty());
    EXPECT_EQ(indexUpdates, 0);
    tagging->addResult(std::nullopt);
    tagging->finish();
}

}  // namespace appstatetest
