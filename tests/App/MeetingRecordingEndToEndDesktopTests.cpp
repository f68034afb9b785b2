// A meeting recorded the way the app records one: the real dual-stream capture on the headless
// session's PulseAudio (a spoken clip played into the microphone's feed, a tone into the speaker
// whose monitor is the system audio), the real chunk pipeline and whisper.cpp on the talkative
// tiny model, then the menu's stop. The note must hold both sides and its end, and the chunk
// audio must be gone.
#include "AppStateTestRig.h"

#include "App/MeetingRoad.h"
#include "Audio/DualStreamCapture.h"
#include "Audio/WavFile.h"
#include "Cleanup/ModelFileVerifier.h"
#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"
#include "Platform/Linux/PulseAudioSystemAudioCapture.h"
#include "Support/Notifications.h"
#include "support/EventLoop.h"
#include "support/SpokenClip.h"
#include "support/TinyWhisperModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

namespace appstatetest {

namespace {

// Energy per 10 ms frame.
std::vector<double> envelope(const std::vector<float>& samples)
{
    std::vector<double> frames;
    // At 16 kHz, 160 samples are 10 ms. An incomplete frame at the end is dropped: 400 samples
    // give two frames, and the last 80 are not used.
    for (std::size_t i = 0; i + 160 <= samples.size(); i += 160) {
        double sum = 0;
        for (std::size_t k = i; k < i + 160; ++k) {
            sum += double(samples[k]) * samples[k];
        }
        // The root of the mean square, so a steady level of 0.5 gives 0.5 whatever its sign.
        frames.push_back(std::sqrt(sum / 160));
    }
    return frames;
}

// The best normalized correlation of the clip's envelope against the recording's at any offset.
double envelopeMatch(const std::vector<float>& clip, const std::vector<float>& recording)
{
    // Loudness over time is compared instead of the samples, because playing and recording again
    // shifts and reshapes the wave but keeps the rhythm of the speech.
    const auto a = envelope(clip);
    const auto b = envelope(recording);
    // A clip shorter than one frame, or a recording shorter than the clip, has no offset to try
    // and counts as no match.
    if (a.empty() || b.size() < a.size()) {
        return 0;
    }
    // Takes the mean off, so that only the rise and fall counts; otherwise any two steady signals
    // would seem alike.
    const auto centred = [](const std::vector<double>& v, std::size_t from, std::size_t count) {
        double mean = 0;
        for (std::size_t i = 0; i < count; ++i) {
            mean += v[from + i];
        }
        mean /= double(count);
        std::vector<double> out(count);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = v[from + i] - mean;
        }
        return out;
    };
    const auto x = centred(a, 0, a.size());
    double best = 0;
    // The clip slides along frame by frame: 100 frames against 150 give the offsets 0 to 50. Each
    // stretch is centred anew, as its mean changes with the offset.
    for (std::size_t offset = 0; offset + a.size() <= b.size(); ++offset) {
        const auto y = centred(b, offset, a.size());
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            xy += x[i] * y[i];
            xx += x[i] * x[i];
            yy += y[i] * y[i];
        }
        // A flat stretch, such as silence, has no variance and would divide by zero, so it is
        // passed over. As `best` starts at 0, a negative correlation never shows.
        if (xx > 0 && yy > 0) {
            best = std::max(best, xy / std::sqrt(xx * yy));
        }
    }
    return best;
}

// The share of the loud stretch's energy that lies at `frequency` (1 for a pure tone).
double toneShare(const std::vector<float>& samples, double frequency)
{
    const auto loud = [](float x) { return std::abs(x) > 0.05f; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    // base() of the reverse iterator points one past the last loud sample. With no loud sample
    // `first` is the end and `last` the beginning, which the next check catches.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    if (first >= last) {
        return 0;
    }
    double c = 0, s = 0, energy = 0;
    std::size_t n = 0;
    // Summing against both cosine and sine makes the phase of the recording irrelevant.
    for (auto it = first; it != last; ++it, ++n) {
        const double phase = 2 * std::numbers::pi * frequency * double(n) / 16000.0;
        c += *it * std::cos(phase);
        s += *it * std::sin(phase);
        energy += double(*it) * *it;
    }
    // Scaled so that a pure tone gives 1: at amplitude 0.5 over 24,000 samples, c² + s² is 6000²
    // and the energy 3000, so 2 · 36,000,000 / (24,000 · 3000) = 1.
    return energy > 0 ? 2 * (c * c + s * s) / (double(n) * energy) : 0;
}

// Returns as soon as the player has started, not when it is done, so two files can play at the
// same time. The caller keeps the QProcess and waits for its end.
bool play(QProcess& player, const QString& sink, const QString& file)
{
    player.start(QStringLiteral("paplay"), { QStringLiteral("-d"), sink, file });
    return player.waitForStarted(scaledWaitMs());
}

} // namespace

class MeetingRecordingEndToEnd : public AppStateRig { };

TEST_F(MeetingRecordingEndToEnd, ASpokenMeetingEndsAsANoteWithBothSidesAndNoChunkAudio)
{
    QTemporaryDir work;
    QString error;
    const auto clip = SpokenClip::make(work, &error);
    ASSERT_TRUE(clip.has_value()) << error.toStdString();

    // 1.5 s of a 1 kHz tone for the far side
    std::vector<float> tone(24000);
    // One period is 16 samples, and the amplitude of 0.5 is ten times the threshold from which
    // toneShare() counts a sample as loud.
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 16000.0));
    }
    const QString tonePath = work.filePath(QStringLiteral("tone.wav"));
    {
        // The block closes the file, and so writes it out, before the player opens it.
        QFile file(tonePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*WavFile::serializePlayableArchiveAudioBuffer(tone));
    }

    // the tiny model with talkative embeddings, so that the tone decodes to words as well
    QTemporaryDir speechModels;
    auto environment = TinyWhisperModel::environment(speechModels);
    const QString modelPath
        = *ModelManager::modelFilePath(*SpeechModelCatalog::model(TinyWhisperModel::modelName()), environment);
    QProcess maker;
    maker.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(VS_SOURCE_DIR "/tests/helpers/make-talkative-whisper.py"), TinyWhisperModel::modelFile(),
            work.filePath(QStringLiteral("talkative.bin")) });
    ASSERT_TRUE(maker.waitForFinished(60000) && maker.exitCode() == 0) << maker.readAllStandardError().toStdString();
    // QFile::copy() does not overwrite an existing file, so the tiny model has to go first.
    QFile::remove(modelPath);
    ASSERT_TRUE(QFile::copy(work.filePath(QStringLiteral("talkative.bin")), modelPath));
    {
        QFile model(modelPath);
        ASSERT_TRUE(model.open(QIODevice::ReadOnly));
        // The file in place is no longer the tiny model, so the digest is taken anew from its
        // present content, before the model manager is built and loads it.
        ModelFileVerifier::recordDigest(modelPath,
            QString::fromLatin1(QCryptographicHash::hash(model.readAll(), QCryptographicHash::Sha256).toHex()));
    }
    auto deps = dependencies();
    deps.modelManager
        = std::make_shared<ModelManager>(TinyWhisperModel::modelName(), ModelManager::ModelLoadOverride {},
            ModelManager::LoadRetryDelayOverride {}, ModelManager::SpeechAnalyzerBackendFactory {}, environment);
    auto& app = build(std::move(deps));
    auto loaded = app.modelManager().loadModel();
    ASSERT_TRUE(spinUntil([&] { return loaded.isFinished(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(app.modelManager().isReady());

    // what the tagger is handed, looked at before the chunk folder goes
    std::shared_ptr<MeetingSession> session;
    std::optional<std::vector<float>> micChunk;
    std::vector<float> farSide;
    // Captures by reference: `session` is still null here and is set further down, before the
    // tagger is called. The tagger runs during the stop, while the chunk files still exist, so
    // this is the place to read one.
    app.meeting().speakerTaggingOverride = [&](const std::vector<float>& samples) {
        farSide = samples;
        QFile chunk(session->chunkDirectory() + QStringLiteral("/chunk-0-mic.wav"));
        if (chunk.open(QIODevice::ReadOnly)) {
            if (auto decoded = WavFile::deserializeArchivedAudioBuffer(chunk.readAll())) {
                micChunk = *decoded;
            }
        }
        // No tagging result, so the far side's words stay without speaker names and appear in the
        // note as "Others".
        return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscriptionResult>());
    };
    QList<QVariant> notices;
    QObject receiver;
    QObject::connect(&Notifications::instance(), &Notifications::meetingRecordingStopped, &receiver,
        [&](const QVariant& object) { notices << object; });

    MeetingSession::Options options;
    options.capture = std::make_shared<DualStreamCapture>(
        [] { return std::make_unique<PulseAudioMicrophoneCapture>(); },
        [] { return std::make_unique<PulseAudioSystemAudioCapture>(); }, [] { return std::optional<std::uint32_t>(); });
    // The session is constructed directly and not through the app's createMeetingSession(), so the
    // tagger is handed over here; without it the stub above would not see the far side's samples.
    options.remoteSpeakerTagger = app.meeting().remoteSpeakerTagger();
    const QString archive = home.path() + QStringLiteral("/Meetings");
    session = std::make_shared<MeetingSession>(QStringLiteral("Weekly sync"), &app.transcriber(), archive, options);
    // The recording has to run before anything is played, or the start of the clip would be
    // missing from the first chunk.
    const auto started = awaitResult(session->start());
    ASSERT_TRUE(started.has_value()) << started.error().localizedDescription().toStdString();
    app.meeting().setActiveMeetingSession(session);

    QProcess speaker;
    QProcess microphone;
    // Both players are started before either is waited for, so the two sides sound together, as in
    // a call.
    ASSERT_TRUE(play(microphone, QStringLiteral("micfeed"), clip->wavPath));
    ASSERT_TRUE(play(speaker, QStringLiteral("speaker"), tonePath));
    ASSERT_TRUE(
        spinUntil([&] { return microphone.state() == QProcess::NotRunning && speaker.state() == QProcess::NotRunning; },
            std::chrono::seconds(30)));
    // A player that failed is told apart here from a capture that recorded nothing.
    ASSERT_EQ(microphone.exitCode(), 0) << microphone.readAllStandardError().toStdString();
    ASSERT_EQ(speaker.exitCode(), 0) << speaker.readAllStandardError().toStdString();
    // the recorders deliver what was played a moment later
    runEventsFor(std::chrono::milliseconds(600));

    app.meeting().stopMeetingTranscription();
    // The wait is long because the remaining audio of both sides goes through whisper.cpp before
    // the notice comes.
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }, std::chrono::seconds(240)));

    ASSERT_TRUE(micChunk.has_value()) << "the microphone's first chunk was there for the tagger";
    const double clipMatch = envelopeMatch(clip->samples, *micChunk);
    RecordProperty("clipMatch", std::to_string(clipMatch));
    // Not 1, since the clip has been through the sound server and back; the measured value is
    // recorded above for the report.
    EXPECT_GT(clipMatch, 0.8);
    // The far side also holds the silence around the tone; toneShare() measures only from the
    // first loud sample to the last.
    const double share = toneShare(farSide, 1000.0);
    RecordProperty("toneShare", std::to_string(share));
    EXPECT_GT(share, 0.8) << "the far side's samples are the tone";

    EXPECT_TRUE(logMessages().contains(QStringLiteral("Meeting transcription stopped: Weekly sync")));
    ASSERT_TRUE(session->fileURL().has_value());
    EXPECT_EQ(notices, (QList<QVariant> { QVariant(*session->fileURL()) }));
    // Taken from the meeting's start in local time and not from the current date, so a run across
    // midnight still looks in the right folder.
    const QString day = session->transcript().startDate().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(*session->fileURL(), archive + QLatin1Char('/') + day + QStringLiteral("/weekly-sync.md"));
    QFile note(*session->fileURL());
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(note.readAll());
    RecordProperty("note", text.toStdString());
    // "Me" comes from the microphone and "Others" from the system audio, so the pair shows that
    // each stream was transcribed under its own label.
    EXPECT_TRUE(text.contains(QStringLiteral("] Me:** "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("] Others:** "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" \u2014 ")) && session->transcript().endDate().has_value())
        << "the date line has an end";
    // The chunks were there when the tagger ran, so the folder was removed between that call and
    // the notice.
    EXPECT_FALSE(QFileInfo::exists(session->meetingDirectory()));
    EXPECT_EQ(app.meeting().activeMeetingSession(), nullptr);
}

} // namespace appstatetest
