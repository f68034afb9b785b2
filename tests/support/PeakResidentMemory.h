#pragma once
#include <QByteArray>
#include <QFile>
#include <QList>

// The process's peak resident memory (VmHWM) since the last `reset`, in MB, for tests that hold
// a piece of work to a memory bound (a large file read in part). `reset` starts the peak over at
// what is resident now (/proc/self/clear_refs, Linux 4.0 and later).
struct PeakResidentMemory {
    static void reset()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly)) {
            clear.write("5");
        }
    }
    // A bound for a normal build, in MB, as the build at hand holds it: AddressSanitizer's shadow
    // memory and the red zones around every allocation about double what a process keeps resident.
    static qint64 bound(qint64 megabytes)
    {
#if defined(__SANITIZE_ADDRESS__)
        return 2 * megabytes;
#else
        return megabytes;
#endif
    }
    // -1 when the kernel does not say.
    static qint64 megabytes()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
            }
        }
        return -1;
    }
};
