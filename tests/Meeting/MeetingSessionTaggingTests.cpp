#include "Meeting/MeetingSessionTestRig.h"

#include "Audio/WavFile.h"
#include "Support/AtomicFile.h"

#include <QFile>

namespace meetingsessiontaggingtest {

// Adds chunk files and short ways to build and print segments to the session rig. The builders are
// static, so a tagger lambda can call them without capturing the fixture.
class MeetingSessionTagging : public MeetingSessionRig {
protected:
    // A real chunk file: 16-bit WAV of the samples, or raw floats.
    QString writeChunk(const QString& name, const std::vector<float>& samples, bool wav = true)
    {
        const QString path = chunks.path() + QLatin1Char('/') + name;
        QByteArray data;
        if (wav) {
            // The serialized result is dereferenced unchecked, so the samples passed in must be
            // ones that serialize.
            data = *WavFile::serializePlayableArchiveAudioBuffer(samples);
        } else {
            // Raw floats go out under the same .wav name, so a reader has to tell the two forms
            // apart by content.
            data = QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(float)));
        }
        QFile file(path);
        // An ASSERT cannot be used here because it returns void from a function that must return a
        // path. The file is closed, and its data flushed, when it goes out of scope on return.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }
    // Values that survive 16-bit storage exactly.
    static std::vector<float> ramp(int count, int first)
    {
        std::vector<float> samples;
        for (int i = 0; i < count; ++i) {
            // Exact only while first + count - 1 stays within 32767. The overlong chunk goes far
            // past that, so its test checks that chunk by length and not by value.
            samples.push_back(float(first + i) / 32767.0f);
        }
        return samples;
    }
    static SpeakerTaggedTranscript::Segment tagged(const QString& speaker, double start, double end,
        const QString& text, std::optional<QString> name = std::nullopt)
    {
        SpeakerTaggedTranscript::Segment segment(speaker, start, end, text);
        segment.attribution.displayName = std::move(name);
        return segment;
    }
    // Flattens segments to "speaker start-end text". Ids are left out because each made segment
    // has its own, so comparing whole segments with expected ones would fail.
    static QStringList described(const QList<TranscriptSegment>& segments)
    {
        QStringList lines;
        for (const auto& s : segments) {
            lines << QStringLiteral("%1 %2-%3 %4")
                         .arg(s.speaker.displayName())
                         .arg(s.startTime)
                         .arg(s.endTime)
                         .arg(s.text);
        }
        return lines;
    }

    QTemporaryDir chunks;
};

TEST_F(MeetingSessionTagging, OnlyChunkFileNamesGiveAnIndex)
{
    const std::vector<std::pair<QString, std::optional<int>>> cases {
        { "/tmp/x/chunk-12-system.wav", 12 },
        { "chunk-0-mic.wav", 0 },
        { "chunk--7--mic.wav", 7 },
        { "chunk-x-mic.wav", std::nullopt },
        { "chunk-3.wav", std::nullopt },
        { "take-3-mic.wav", std::nullopt },
    };
    for (const auto& [name, index] : cases) {
        // Repeated dashes are tolerated, but the chunk prefix, a number and a source part after it
        // are all needed: "chunk-3.wav" gives nothing.
        EXPECT_EQ(::MeetingSession::chunkIndex(name), index) << name.toStdString();
    }

    auto& s = make();
    s.recordSavedChunk(writeChunk(QStringLiteral("chunk-x-system.wav"), ramp(10, 1)), AudioStreamSource::system);
    s.recordSavedChunk(writeChunk(QStringLiteral("take-3-system.wav"), ramp(10, 1)), AudioStreamSource::system);
    // With no usable chunk the result is no buffer at all, not an empty one.
    EXPECT_EQ(s.timelineAlignedAudioBuffer(AudioStreamSource::system), std::nullopt)
        << "names without an index are ignored";
}

TEST_F(MeetingSessionTagging, AMissingChunkBecomesSilenceOnTheMeetingClock)
{
    auto& s = make();
    const auto zero = ramp(100, 1);
    const auto two = ramp(50, 1000);
    // Chunk 2 is recorded before chunk 0 on purpose: position comes from the index in the name,
    // not from the order of recording.
    s.recordSavedChunk(writeChunk(QStringLiteral("chunk-2-system.wav"), two), AudioStreamSource::system);
    s.recordSavedChunk(writeChunk(QStringLiteral("chunk-0-system.wav"), zero), AudioStreamSource::system);
    s.recordSavedChunk(writeChunk(QStringLiteral("chunk-1-mic.wav"), ramp(10, 5)), AudioStreamSource::mic);

    const auto track = s.timelineAlignedAudioBuffer(AudioStreamSource::system);
    ASSERT_TRUE(track.has_value());
    // Each index stands for 480,000 samples, so chunk 2 starts at 2 * 480,000 = 960,000 and the
    // track ends 50 samples later. Chunk 0 fills only 100 samples; the rest of its slot and all of
    // slot 1 are zeros.
    ASSERT_EQ(track->size(), 960'000u + two.size());
    EXPECT_TRUE(std::equal(zero.begin(), zero.end(), track->begin()));
    EXPECT_TRUE(std::all_of(track->begin() + 100, track->begin() + 960'000, [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(std::equal(two.begin(), two.end(), track->begin() + 960'000));
    // The mic track is built separately: its only chunk has index 1, so 480,000 zeros come before
    // its 10 samples.
    EXPECT_EQ(s.timelineAlignedAudioBuffer(AudioStreamSource::mic)->size(), 480'010u);
}

TEST_F(MeetingSessionTagging, AnOverlongChunkPushesTheNextAndRawFloatsAndBrokenFilesAreHandled)
{
    auto& s = make();
    // 25 samples longer than a slot, so chunk 1 cannot begin at its usual 480,000 and moves to
    // 480,025.
    const auto longChunk = ramp(480'000 + 25, 0);
    const auto next = ramp(10, 7);
    s.recordSavedChunk(writeChunk(QStringLiteral("chunk-0-system.wav"), longChunk), AudioStreamSource::system);
    s.recordSavedChunk(writeChunk(QStringLiteral("chunk-1-system.wav"), next, false), AudioStreamSource::system);
    s.recordSavedChunk(
        chunks.path() + QStringLiteral("/chunk-3-system.wav"), AudioStreamSource::system); // never written
    {
        // The inner scope closes the file, so the bytes are on disk before the chunk is recorded.
        QFile broken(chunks.path() + QStringLiteral("/chunk-4-system.wav"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("RIFF but nothing else");
    }
    s.recordSavedChunk(chunks.path() + QStringLiteral("/chunk-4-system.wav"), AudioStreamSource::system);

    const auto track = s.timelineAlignedAudioBuffer(AudioStreamSource::system);
    ASSERT_TRUE(track.has_value());
    // 480,025 + 10 = 480,035 samples. Chunks 3 and 4 add no trailing silence either, since padding
    // is written only ahead of a chunk that could be read.
    ASSERT_EQ(track->size(), longChunk.size() + next.size()) << "nothing is cut, the unreadable chunks add nothing";
    EXPECT_TRUE(std::equal(next.begin(), next.end(), track->begin() + qsizetype(longChunk.size())));
}

TEST_F(MeetingSessionTagging, NamesComeFromUsableDisplayNamesOrNumberedLabels)
{
    SpeakerTaggedTranscript t;
    // Numbers go to unnamed speakers in order of first appearance: B is 1, V is 2, A is 3. A
    // generic "Recognized Voice 3" or a blank name counts as unnamed, while Dana is trimmed and
    // uses up no number. A segment holding only bracketed markers is dropped, and B keeps number 1
    // when heard again.
    t.segments = {
        tagged("B", 0, 1, "first from B"),
        tagged("V", 1, 2, "recognized", QStringLiteral("Recognized Voice 3")),
        tagged("D", 2, 3, "from Dana", QStringLiteral("  Dana  ")),
        tagged("A", 3, 4, "[BLANK_AUDIO] then A"),
        tagged("A", 4, 5, "  [MUSIC] [BLANK_AUDIO]  "),
        tagged("B", 5, 6, "B again", QStringLiteral("   ")),
    };
    EXPECT_EQ(described(::MeetingSession::remoteTranscriptSegments(t)),
        (QStringList { "Speaker 1 0-1 first from B", "Speaker 2 1-2 recognized", "Dana 2-3 from Dana",
            "Speaker 3 3-4 then A", "Speaker 1 5-6 B again" }));
}

TEST_F(MeetingSessionTagging, TheMergeOrdersByStartThenEndAndKeepsTies)
{
    const QList<TranscriptSegment> current {
        TranscriptSegment::make(SpeakerLabel::me(), 0, 30, QStringLiteral("me first")),
        TranscriptSegment::make(SpeakerLabel::remote(), 0, 30, QStringLiteral("live far side")),
        TranscriptSegment::make(SpeakerLabel::remote(QStringLiteral("Kim")), 5, 6, QStringLiteral("named stays")),
        TranscriptSegment::make(SpeakerLabel::me(), 10, 12, QStringLiteral("me tie")),
    };
    SpeakerTaggedTranscript t;
    t.segments = { tagged("A", 10, 12, "tag tie"), tagged("A", 10, 11, "shorter"),
        tagged("B", 2, 4, "early", QStringLiteral("Ola")) };
    // The unnamed live segment at 0-30 overlaps tagged spans and gives way to them. At start 10
    // the shorter 10-11 comes first, and for the equal 10-12 pair the current segment precedes the
    // tagged one.
    EXPECT_EQ(described(::MeetingSession::transcriptSegments(t, current)),
        (QStringList { "Me 0-30 me first", "Ola 2-4 early", "Kim 5-6 named stays", "Speaker 1 10-11 shorter",
            "Me 10-12 me tie", "Speaker 1 10-12 tag tie" }));

    SpeakerTaggedTranscript onlyArtifacts;
    onlyArtifacts.segments = { tagged("A", 0, 1, "[BLANK_AUDIO]") };
    // Once the markers are removed no tagged words remain, so the current list comes back whole,
    // unnamed far side included.
    EXPECT_EQ(::MeetingSession::transcriptSegments(onlyArtifacts, current), current);
}

TEST_F(MeetingSessionTagging, LiveFarSideSpeechOutsideTheTaggedSpansStays)
{
    const QList<TranscriptSegment> current {
        TranscriptSegment::make(SpeakerLabel::remote(), 0, 30, QStringLiteral("chunk zero live")),
        TranscriptSegment::make(SpeakerLabel::remote(), 30, 60, QStringLiteral("chunk one the tagger could not read")),
    };
    SpeakerTaggedTranscript t;
    t.segments = { tagged("A", 3, 9, "tagged in chunk zero") };
    // Replacement goes by overlap: 3-9 falls inside 0-30 and displaces it, while 30-60 touches no
    // tagged span and is kept as "Others".
    EXPECT_EQ(described(::MeetingSession::transcriptSegments(t, current)),
        (QStringList { "Speaker 1 3-9 tagged in chunk zero", "Others 30-60 chunk one the tagger could not read" }));
}

TEST_F(MeetingSessionTagging, SegmentsDifferOnlyBeyondTheTolerance)
{
    const auto a = TranscriptSegment::make(SpeakerLabel::remote(QStringLiteral("Dana")), 1, 2, QStringLiteral("hi"));
    auto b = a;
    b.id = QUuid::createUuid();
    // A shift of 0.00009 is within the tolerance and 0.0002 below is beyond it. The new id must
    // not count as a difference either.
    b.startTime += 0.00009;
    EXPECT_FALSE(::MeetingSession::segmentsDiffer({ a }, { b }));
    auto later = a;
    later.endTime += 0.0002;
    auto unnamed = a;
    unnamed.speaker = SpeakerLabel::remote();
    auto other = a;
    other.text = QStringLiteral("ho");
    for (const auto& changed : { later, unnamed, other }) {
        EXPECT_TRUE(::MeetingSession::segmentsDiffer({ a }, { changed }));
    }
    EXPECT_TRUE(::MeetingSession::segmentsDiffer({ a }, { a, a }));
}

TEST_F(MeetingSessionTagging, TheStopHandsTheAlignedSystemAudioToTheTaggerAndSavesItsNames)
{
    QUuid askedFor;
    std::vector<float> handedOver;
    SpeakerTaggedTranscript answer;
    answer.segments = { tagged("S0", 0.5, 1.5, "tagged words", QStringLiteral("Dana")) };
    auto o = options();
    // The lambda writes to locals by reference, so the stop has to finish before they are read or
    // go out of scope.
    o.remoteSpeakerTagger = [&](const QUuid& id, const std::vector<float>& samples) {
        askedFor = id;
        handedOver = samples;
        return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscript>(answer));
    };
    auto& s = make(QStringLiteral("Weekly sync"), std::move(o));
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    capture->deliver(AudioStreamSource::mic, std::vector<float>(800, 0.25f));
    capture->deliver(AudioStreamSource::system, std::vector<float>(1600, 0.5f));
    ASSERT_TRUE(finishes(s.stop()));

    EXPECT_EQ(askedFor, s.transcript().sessionID());
    ASSERT_EQ(handedOver.size(), 1600u);
    // Compared loosely because 0.5 * 32767 = 16383.5 has no exact 16-bit value.
    EXPECT_NEAR(handedOver.front(), 0.5f, 1e-4);
    EXPECT_EQ(described(s.transcript().segments()), (QStringList { "Me 0-30 heard 25", "Dana 0.5-1.5 tagged words" }));
    EXPECT_TRUE(read(*s.fileURL()).contains(QStringLiteral("Dana")));
    EXPECT_FALSE(s.isTaggingRemoteSpeakers());
}

TEST_F(MeetingSessionTagging, AnAnswerWithoutWordsKeepsTheLiveSegments)
{
    auto o = options();
    o.remoteSpeakerTagger = [](const QUuid&, const std::vector<float>&) {
        SpeakerTaggedTranscript blank;
        blank.segments = { tagged("S0", 0, 30, "[BLANK_AUDIO]", QStringLiteral("Dana")) };
        return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscript>(blank));
    };
    auto& s = make(QStringLiteral("Weekly sync"), std::move(o));
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    capture->deliver(AudioStreamSource::system, std::vector<float>(1600, 0.5f));
    // Transcribing before the stop puts a live segment in place, so its id can be noted and
    // compared afterwards. The segment arrives asynchronously, hence the wait.
    pipeline->drainAndTranscribe();
    ASSERT_TRUE(spinUntil([&] { return s.transcript().segments().size() == 1; }));
    const QUuid before = s.transcript().segments().first().id;
    ASSERT_TRUE(finishes(s.stop()));
    ASSERT_EQ(s.transcript().segments().size(), 1);
    // An equal-looking but rebuilt segment would carry a new id, so the id shows that the list was
    // left alone.
    EXPECT_EQ(s.transcript().segments().first().id, before) << "the list was not replaced";
    EXPECT_EQ(s.transcript().segments().first().speaker, SpeakerLabel::remote());
}

TEST_F(MeetingSessionTagging, NoSystemAudioMeansNoTagging)
{
    int calls = 0;
    auto o = options();
    o.remoteSpeakerTagger = [&](const QUuid&, const std::vector<float>&) {
        ++calls;
        return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscript>());
    };
    auto& s = make(QStringLiteral("Weekly sync"), std::move(o));
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    capture->deliver(AudioStreamSource::mic, std::vector<float>(800, 0.25f));
    ASSERT_TRUE(finishes(s.stop()));
    // The tagger is not even asked when there is no system track, and the mic segment remains.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(s.transcript().segments().size(), 1);
}

} // namespace meetingsessiontaggingtest
