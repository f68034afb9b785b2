#pragma once
#include "Audio/WavFile.h"
#include "Transcription/SpeakerDiarizationEngine.h"
#include "Transcription/SpeakerEmbeddingExtractor.h"
#include "Transcription/VoiceActivityDetector.h"

#include <QFile>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

// The files the set-up installs for the speaker tests: the tiny random-weight segmentation and
// embedding graphs (with the broken variants), the real Silero model and an 11 s speech clip.
namespace speakertest {

inline QString tinyModel(const char* name)
{
    return QStringLiteral(VS_TINY_MODELS_DIR "/speaker/") + QLatin1String(name);
}
inline QString sileroModel()
{
    return QStringLiteral(VS_TINY_MODELS_DIR "/silero_vad_v5.onnx");
}
// jfk.wav: 11 s of real speech, 16 kHz mono
inline std::vector<float> speechClip()
{
    QFile file(QStringLiteral(VS_TINY_MODELS_DIR "/../audio/jfk.wav"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return WavFile::deserializeArchivedAudioBuffer(file.readAll()).value_or(std::vector<float> {});
}

// A diarization engine with scripted segments (or error) that keeps what it was given and can
// hold its caller until the test opens the gate.
class FakeDiarizationEngine : public SpeakerDiarizationEngine {
public:
    std::expected<QList<SpeakerDiarizationSegment>, QString> diarize(const std::vector<float>& samples) override
    {
        std::unique_lock lock(mutex);
        diarized.push_back(samples);
        changed.wait(lock, [this] { return gateOpen; });
        if (!error.isEmpty()) {
            return std::unexpected(error);
        }
        return segments;
    }
    void setGateOpen(bool open)
    {
        std::lock_guard lock(mutex);
        gateOpen = open;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool gateOpen = true;
    QList<SpeakerDiarizationSegment> segments;
    QString error;
    std::vector<std::vector<float>> diarized;
};

// Speech segments as scripted (or an error).
class FakeVoiceActivityDetector : public VoiceActivityDetector {
public:
    std::expected<QList<DiarizationSummary::MergedSpan>, QString> speechSegments(const std::vector<float>&) override
    {
        if (!error.isEmpty()) {
            return std::unexpected(error);
        }
        return segments;
    }
    QList<DiarizationSummary::MergedSpan> segments;
    QString error;
};

// An embedding of the sample count and first sample.
class FakeEmbeddingExtractor : public SpeakerEmbeddingExtractor {
public:
    int dimension() const override { return 2; }
    std::expected<std::vector<float>, QString> embedding(const std::vector<float>& samples) override
    {
        if (samples.empty()) {
            return std::unexpected(QStringLiteral("no samples"));
        }
        return std::vector<float> { float(samples.size()), samples.front() };
    }
};

} // namespace speakertest
