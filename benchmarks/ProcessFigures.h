#pragma once
// Figures of a process and of the machine that benchmarks report beside their timings.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>

// The resident memory of a process in MB (VmRSS; this process by default), 0 when unreadable.
inline double residentMegabytes(const QString& process = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0;
}

// The 1-minute load average, as `uptime` shows it (the machine is shared: say how busy it was).
inline double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}
