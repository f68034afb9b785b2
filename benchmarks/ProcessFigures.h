#pragma once
// Figures of a process and of the machine that benchmarks report beside their timings.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cctype>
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
    double load[1] = { 0 };
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The resident memory of a process by what holds it, in MB, from its /proc/<pid>/smaps (the
// Rss of every mapping, summed by kind): the model files mapped by the engines (`weights`), memory
// no file backs (`anonymous`: the heap, buffers the engines allocate, a speech model read into
// memory), and the code and data of libraries: Qt's own, the web engine's (with the Quick and QML
// modules it pulls in), OpenGL's (Mesa with LLVM), the engines' (ggml, llama.cpp, whisper.cpp,
// sherpa-onnx) and every other file.
struct ResidentBreakdown {
    double total = 0;
    double weights = 0;
    double anonymous = 0;
    double heap = 0; // (of `anonymous`) the allocator's main heap, [heap]
    double qt = 0;
    double webEngine = 0;
    double openGL = 0;
    double engines = 0;
    double otherFiles = 0;
};

inline ResidentBreakdown residentBreakdown(const QString& process = QStringLiteral("self"))
{
    ResidentBreakdown figures;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(process));
    if (!smaps.open(QIODevice::ReadOnly)) {
        return figures;
    }
    const auto kindOf = [&figures](const QByteArray& path) -> double* {
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        if (path == "[heap]") {
            return &figures.heap;
        }
        if (path.isEmpty() || path.startsWith('[')) {
            return &figures.anonymous;
        }
        if (name.endsWith(".gguf") || name.endsWith(".bin") || name.endsWith(".onnx")) {
            return &figures.weights;
        }
        if (name.startsWith("libQt6WebEngine") || name.startsWith("libQt6Quick") || name.startsWith("libQt6Qml")
            || name.startsWith("libQt6WebChannel") || name.startsWith("libQt6Positioning")) {
            return &figures.webEngine;
        }
        if (name.startsWith("libQt6")) {
            return &figures.qt;
        }
        if (name.startsWith("libLLVM") || name.contains("_dri.so") || name.startsWith("libgallium")
            || name.startsWith("libGL") || name.startsWith("libEGL") || name.startsWith("libglapi")
            || name.startsWith("libdrm") || name.startsWith("libOpenGL")) {
            return &figures.openGL;
        }
        if (name.startsWith("libggml") || name.startsWith("libllama") || name.startsWith("libwhisper")
            || name.startsWith("libparakeet") || name.startsWith("libsherpa") || name.startsWith("libonnxruntime")) {
            return &figures.engines;
        }
        // (a deleted file or a memfd is memory all the same)
        if (path.endsWith("(deleted)") || path.startsWith("/memfd:")) {
            return &figures.anonymous;
        }
        return &figures.otherFiles;
    };
    const auto isHeader = [](const QByteArray& line) {
        // "address perms offset dev inode [path]", the address as "start-end" in hex
        const qsizetype space = line.indexOf(' ');
        const QByteArray range = line.left(space);
        return space > 0 && range.count('-') == 1
            && std::ranges::all_of(range, [](char c) { return c == '-' || std::isxdigit(uchar(c)) != 0; });
    };
    double* current = &figures.anonymous;
    // (read whole: a file of /proc tells no size, so it is "at its end" from the start)
    for (const QByteArray& raw : smaps.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("Rss:")) {
            const double megabytes = line.mid(4).trimmed().split(' ').front().toDouble() / 1024.0;
            *current += megabytes;
            figures.total += megabytes;
        } else if (isHeader(line)) {
            // the path is what follows the fifth field (it may hold spaces)
            qsizetype at = 0;
            for (int field = 0; field < 5 && at >= 0; ++field) {
                at = line.indexOf(' ', at);
                while (at >= 0 && at < line.size() && line[at] == ' ') {
                    ++at;
                }
            }
            current = kindOf(at > 0 ? line.mid(at).trimmed() : QByteArray());
        }
    }
    figures.anonymous += figures.heap;
    return figures;
}
