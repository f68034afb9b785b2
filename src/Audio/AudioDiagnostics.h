#pragma once
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

// The recorders' diagnostic lines on standard output and their number formats.
struct AudioDiagnostics {
    // Writes "<type>: <line>" and a newline to standard output at once.
    static void write(const char* type, const QString& line)
    {
        const QByteArray text = QByteArray(type) + ": " + line.toUtf8() + '\n';
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
        std::fflush(stdout);
    }

    // The lines a recorder writes when it stops: the length of what it kept and, when there is
    // any, its loudest sample.
    static void writeStopSummary(const char* type, const std::vector<float>& samples, double sampleRate)
    {
        write(type,
            QStringLiteral("stopped, buffer has %1 samples (%2s of audio)")
                .arg(samples.size())
                .arg(decimal(double(samples.size()) / sampleRate)));
        if (!samples.empty()) {
            float peak = 0.0f;
            for (float x : samples) {
                peak = std::max(peak, std::abs(x));
            }
            write(type, QStringLiteral("max amplitude = %1").arg(decimal(peak)));
        }
    }

    // The shortest text that reads back as the same value, with at least one decimal ("0.0", "1.5").
    template <class T> static QString decimal(T value)
    {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
        if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i')) {
            text += QStringLiteral(".0");
        }
        return text;
    }
};
