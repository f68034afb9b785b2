#pragma once
// Records what the headless session's sink "speaker" plays, through its monitor source, with
// `parec` (16-bit mono at 16 kHz), so that a desktop test can tell whether a sound was heard.
#include "support/EventLoop.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>

class SinkMonitorRecording {
public:
    static constexpr int sampleRate = 16000;

    // Whether `parec` is there at all.
    static bool isAvailable() { return !QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty(); }

    SinkMonitorRecording()
    {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_,
            [this] { data_ += process_.readAllStandardOutput(); });
        process_.start(QStringLiteral("parec"),
            { QStringLiteral("-d"), QStringLiteral("speaker.monitor"), QStringLiteral("--raw"),
                QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                QStringLiteral("--latency-msec=20") });
    }
    ~SinkMonitorRecording()
    {
        process_.kill();
        process_.waitForFinished(2000);
    }

    bool started() { return process_.waitForStarted(scaledWaitMs()); }
    // Samples recorded so far (the event loop delivers them).
    qsizetype sampleCount() const { return data_.size() / 2; }
    // The largest magnitude (0…32768) among the samples from `from` on.
    int peakSince(qsizetype from) const
    {
        int peak = 0;
        for (qsizetype i = std::max<qsizetype>(from, 0); i < sampleCount(); ++i) {
            qint16 value = 0;
            std::memcpy(&value, data_.constData() + 2 * i, 2);
            peak = std::max(peak, std::abs(int(value)));
        }
        return peak;
    }

private:
    QProcess process_;
    QByteArray data_;
};
