#pragma once
// A short spoken sentence made at test time with espeak-ng, resampled by sox to what the pipe
// microphone of the headless session takes (16 kHz mono signed 16-bit little-endian). Both tools
// are pinned by their arguments, so the same packages give the same samples on every run.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>
#include <vector>

struct SpokenClip {
    // The sentence the clip says; with the tiny random-weight Whisper model it decodes to a
    // non-empty (meaningless) text.
    static QString sentence() { return QStringLiteral("Hello world, this is a dictation test."); }

    QByteArray pcm; // s16le, 16 kHz, mono
    std::vector<float> samples; // the same samples as the recorder delivers them (v / 32768)
    QString wavPath; // espeak-ng's own output (22,050 Hz)

    // Empty with `error` set when espeak-ng or sox is missing or fails.
    static std::optional<SpokenClip> make(const QTemporaryDir& folder, QString* error)
    {
        SpokenClip clip;
        clip.wavPath = folder.filePath(QStringLiteral("spoken.wav"));
        const QString rawPath = folder.filePath(QStringLiteral("spoken.raw"));
        if (!run(QStringLiteral("espeak-ng"),
                { QStringLiteral("-v"), QStringLiteral("en"), QStringLiteral("-s"), QStringLiteral("160"),
                    QStringLiteral("-w"), clip.wavPath, sentence() },
                error)
            || !run(QStringLiteral("sox"),
                { clip.wavPath, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                    QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                    QStringLiteral("signed-integer"), QStringLiteral("-t"), QStringLiteral("raw"), rawPath },
                error)) {
            return std::nullopt;
        }
        QFile raw(rawPath);
        if (!raw.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("sox wrote no samples");
            return std::nullopt;
        }
        clip.pcm = raw.readAll();
        for (qsizetype i = 0; i + 1 < clip.pcm.size(); i += 2) {
            const auto v = std::int16_t(
                std::uint16_t(std::uint8_t(clip.pcm[i])) | (std::uint16_t(std::uint8_t(clip.pcm[i + 1])) << 8));
            clip.samples.push_back(float(v) / 32768.0f);
        }
        return clip;
    }

private:
    static bool run(const QString& program, const QStringList& arguments, QString* error)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            *error = program + QStringLiteral(" failed: ") + process.errorString() + QLatin1Char(' ')
                + QString::fromLocal8Bit(process.readAllStandardError());
            return false;
        }
        return true;
    }
};
