// A meeting's audio on disk while it records, and the meeting recovered from it after the app
// ended without stopping it: the audio reaches the files within a flush, a stopped meeting leaves
// nothing, a session let go while recording leaves its audio, and the recovery transcribes it
// into the note the meeting had begun.
#include "Meeting/MeetingAudioSpool.h"

#include "Meeting/InterruptedMeetingRecovery.h"
#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingSessionTestRig.h"
#include "support/ScopedTmpfs.h"

#include <QElapsedTimer>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace meetingsessiontest {

namespace {

qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}

class SpoolRig : public MeetingSessionRig {
protected:
    QString spoolRoot() const { return spool.path() + QStringLiteral("/meetings-in-progress"); }
    MeetingSession::Options spooled()
    {
        auto o = options();
        o.audioSpoolRoot = spoolRoot();
        return o;
    }
    QString audioFile(const ::MeetingSession& s, AudioStreamSource source) const
    {
        return *s.audioSpoolFolder() + u'/' + MeetingAudioSpool::audioFileName(source);
    }

    QTemporaryDir spool;
};

} // namespace

using MeetingAudioSpool = SpoolRig;
using InterruptedMeetingRecovery = SpoolRig;

TEST_F(MeetingAudioSpool, RecordedAudioReachesTheDiskWithinAFlushAndAStoppedMeetingLeavesNone)
{
    auto& s = make(QStringLiteral("Weekly sync"), spooled());
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    ASSERT_TRUE(s.audioSpoolFolder().has_value());
    // the record names the note the meeting began
    const auto record = ::MeetingAudioSpool::readRecord(*s.audioSpoolFolder());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->meetingName, QStringLiteral("Weekly sync"));
    EXPECT_EQ(record->noteFile, s.fileURL());
    EXPECT_EQ(record->sessionID, s.transcript().sessionID());

    QElapsedTimer sent;
    sent.start();
    capture->deliver(AudioStreamSource::mic, std::vector<float>(16000, 0.25f));
    capture->deliver(AudioStreamSource::system, std::vector<float>(8000, -0.5f));
    // no cut of the 30-second pipeline is needed: the audio is on disk within a flush
    ASSERT_TRUE(spinUntil(
        [&] {
            return fileSize(audioFile(s, AudioStreamSource::mic)) == 32000
                && fileSize(audioFile(s, AudioStreamSource::system)) == 16000;
        },
        10s));
    EXPECT_LT(sent.elapsed(), 2 * ::MeetingAudioSpool::flushInterval.count() + 1000);
    const std::vector<float> mic = ::MeetingAudioSpool::readAudio(audioFile(s, AudioStreamSource::mic));
    ASSERT_EQ(mic.size(), 16000u);
    EXPECT_NEAR(mic.front(), 0.25f, 1e-3);
    EXPECT_NEAR(::MeetingAudioSpool::readAudio(audioFile(s, AudioStreamSource::system)).back(), -0.5f, 1e-3);

    const QString folder = *s.audioSpoolFolder();
    ASSERT_TRUE(finishes(s.stop()));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(::InterruptedMeetingRecovery::find(spoolRoot()).isEmpty());
}

TEST_F(MeetingAudioSpool, AWriteTheDiskRefusesIsReportedOnceAndKeepsWhatWasOnDisk)
{
    // a tmpfs too small for the meeting stands for a full disk
    ScopedTmpfs disk(64);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why().toStdString();
    }
    const QString small = disk.path();

    QStringList reports;
    auto o = options();
    o.audioSpoolRoot = small;
    auto& s = make(QStringLiteral("Weekly sync"), std::move(o));
    s.onAudioNotSaved = [&](::MeetingSession&, const QString& message) { reports << message; };
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    capture->deliver(AudioStreamSource::mic, std::vector<float>(8000, 0.25f));
    ASSERT_TRUE(spinUntil([&] { return fileSize(audioFile(s, AudioStreamSource::mic)) == 16000; }, 10s));
    const QByteArray before = [&] {
        QFile file(audioFile(s, AudioStreamSource::mic));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    // far more than the disk holds, in several flushes
    for (int i = 0; i < 3; ++i) {
        capture->deliver(AudioStreamSource::mic, std::vector<float>(32000, -0.5f));
        spinUntil([] { return false; }, ::MeetingAudioSpool::flushInterval + 300ms);
    }
    ASSERT_TRUE(spinUntil([&] { return !reports.isEmpty(); }, 10s));
    spinUntil([] { return false; }, 2 * ::MeetingAudioSpool::flushInterval);
    EXPECT_EQ(reports.size(), 1) << "one report while the disk stays full";
    EXPECT_TRUE(reports.first().contains(QStringLiteral("No space left on device"))) << reports.first().toStdString();
    EXPECT_TRUE(console.filter(QStringLiteral("audio not saved")).size() == 1) << console.join(u'\n').toStdString();
    // what was on disk before is whole and unchanged; the file holds whole samples only
    QFile file(audioFile(s, AudioStreamSource::mic));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    EXPECT_TRUE(now.startsWith(before));
    EXPECT_EQ(now.size() % 2, 0);
    EXPECT_TRUE(finishes(s.stop()));
}

TEST_F(InterruptedMeetingRecovery, AMeetingLetGoWhileRecordingIsTranscribedIntoItsNoteAndItsAudioGoes)
{
    QString folder;
    QString note;
    {
        auto& s = make(QStringLiteral("Budget review"), spooled());
        ASSERT_TRUE(awaitResult(s.start()).has_value());
        folder = *s.audioSpoolFolder();
        note = *s.fileURL();
        // 40 s of the microphone and 10 s of the far side, as the capture gave them
        capture->deliver(AudioStreamSource::mic, std::vector<float>(40 * 16000, 0.25f));
        capture->deliver(AudioStreamSource::system, std::vector<float>(10 * 16000, 0.5f));
        ASSERT_TRUE(spinUntil([&] { return fileSize(folder + QStringLiteral("/mic.pcm")) == 40 * 32000; }, 10s));
        // a live recording is no interrupted one
        EXPECT_TRUE(::InterruptedMeetingRecovery::find(spoolRoot()).isEmpty());
        ASSERT_TRUE(read(note).contains(QStringLiteral("(in progress)")));
        session.reset(); // the app ends without a stop
    }
    const auto found = ::InterruptedMeetingRecovery::find(spoolRoot());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().folder, folder);
    EXPECT_EQ(found.first().record.noteFile, note);

    QList<std::size_t> pieces;
    auto recovered = awaitResult(::InterruptedMeetingRecovery::recover(found.first(), [&](std::vector<float> samples) {
        pieces << samples.size();
        const float first = samples.empty() ? 0.0f : samples.front();
        return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("heard %1").arg(qRound(first * 100))));
    }));
    ASSERT_TRUE(recovered.has_value()) << recovered.error().toStdString();
    EXPECT_EQ(recovered->noteFile, note);
    EXPECT_EQ(recovered->segments, 3);
    // 30-second pieces, the microphone before the far side
    EXPECT_EQ(pieces, (QList<std::size_t> { 30 * 16000, 10 * 16000, 10 * 16000 }));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(notes(), QStringList { note });

    auto parsed = MeetingMarkdownWriter::parse(note);
    ASSERT_TRUE(parsed.has_value());
    const QString text = read(note);
    EXPECT_FALSE(text.contains(QStringLiteral("(in progress)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("# Budget review")));
    const auto& segments = (*parsed)->segments();
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0].text, QStringLiteral("heard 25"));
    EXPECT_EQ(segments[0].speaker, SpeakerLabel::me());
    EXPECT_EQ(segments[1].text, QStringLiteral("heard 50"));
    EXPECT_NE(segments[1].speaker, SpeakerLabel::me());
    EXPECT_EQ(segments[2].text, QStringLiteral("heard 25"));
    EXPECT_EQ(segments[2].startTime, 30);
    EXPECT_TRUE(::InterruptedMeetingRecovery::find(spoolRoot()).isEmpty());
}

// A stream without a sample above the no-audio loudness is silence: it is not given to the
// speech model, and a meeting of silence alone still ends in its note. One sound in a piece is
// enough for it to be heard.
TEST_F(InterruptedMeetingRecovery, SilenceIsNotTranscribedAndAMeetingOfSilenceStillEnds)
{
    const float quiet = ::MeetingSession::loudnessThreshold;
    std::vector<float> oneSound(16000, 0.0f);
    oneSound[8000] = 0.25f;
    struct Case {
        const char* what;
        std::vector<float> mic;
        std::vector<float> system;
        QList<std::size_t> heard;
    };
    const QList<Case> cases {
        { "quiet far side", std::vector<float>(16000, 0.25f), std::vector<float>(16000, quiet / 2), { 16000 } },
        { "silence alone", std::vector<float>(16000, quiet / 2), std::vector<float>(16000, 0.0f), {} },
        { "one sound", oneSound, std::vector<float>(16000, -quiet / 2), { 16000 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto& s = make(QStringLiteral("Budget review"), spooled());
            ASSERT_TRUE(awaitResult(s.start()).has_value());
            capture->deliver(AudioStreamSource::mic, c.mic);
            capture->deliver(AudioStreamSource::system, c.system);
            ASSERT_TRUE(spinUntil(
                [&] {
                    return fileSize(audioFile(s, AudioStreamSource::mic)) == 32000
                        && fileSize(audioFile(s, AudioStreamSource::system)) == 32000;
                },
                10s));
            session.reset();
        }
        const auto found = ::InterruptedMeetingRecovery::find(spoolRoot());
        ASSERT_EQ(found.size(), 1);
        QList<std::size_t> heard;
        const auto recovered
            = awaitResult(::InterruptedMeetingRecovery::recover(found.first(), [&](std::vector<float> samples) {
                  heard << samples.size();
                  return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("words")));
              }));
        ASSERT_TRUE(recovered.has_value()) << recovered.error().toStdString();
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(recovered->segments, int(c.heard.size()));
        EXPECT_TRUE(::InterruptedMeetingRecovery::find(spoolRoot()).isEmpty())
            << "the audio goes once its note is written";
        const QString text = read(recovered->noteFile);
        EXPECT_FALSE(text.contains(QStringLiteral("(in progress)"))) << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("words")), c.heard.size()) << text.toStdString();
    }
}

TEST_F(InterruptedMeetingRecovery, ANoteThatCannotBeWrittenOrHeardKeepsTheAudioForTheNextLaunch)
{
    {
        auto& s = make(QStringLiteral("Budget review"), spooled());
        ASSERT_TRUE(awaitResult(s.start()).has_value());
        capture->deliver(AudioStreamSource::mic, std::vector<float>(16000, 0.25f));
        ASSERT_TRUE(spinUntil([&] { return fileSize(audioFile(s, AudioStreamSource::mic)) == 32000; }, 10s));
        session.reset();
    }
    auto found = ::InterruptedMeetingRecovery::find(spoolRoot());
    ASSERT_EQ(found.size(), 1);
    // the note's place has become a folder: the write fails
    const QString note = *found.first().record.noteFile;
    QFile::remove(note);
    ASSERT_TRUE(QDir().mkpath(note));
    auto recovered = awaitResult(::InterruptedMeetingRecovery::recover(found.first(),
        [](std::vector<float>) { return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("words"))); }));
    ASSERT_FALSE(recovered.has_value());
    EXPECT_EQ(::InterruptedMeetingRecovery::find(spoolRoot()).size(), 1);

    // without a speech model to hear it, the audio waits too, and the note is untouched
    QDir(note).removeRecursively();
    QFile placeholder(note);
    ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly));
    placeholder.write("# Budget review\n");
    placeholder.close();
    recovered = awaitResult(::InterruptedMeetingRecovery::recover(
        found.first(), [](std::vector<float>) { return QtFuture::makeReadyFuture(std::optional<QString>()); }));
    ASSERT_FALSE(recovered.has_value());
    EXPECT_EQ(::InterruptedMeetingRecovery::find(spoolRoot()).size(), 1);
    EXPECT_EQ(read(note), QStringLiteral("# Budget review\n"));
}

} // namespace meetingsessiontest
