/*
 * Carries out the archive operations under one root folder: searching with an external grep,
 * reading numbered slices of a file, listing a folder and writing flat Markdown files. A path
 * supplied by the caller is resolved through PathSandbox before it is used, and failures come back
 * as text, mostly worded by MeetingQAToolError. Searching is asynchronous: grep() starts a process
 * through runProcess(), and its callback shapes the output before handing it on. The other
 * operations finish before they return.
 */
#include "QA/MeetingQATools.h"

#include "QA/MeetingQAToolError.h"
#include "QA/PathSandbox.h"
#include "Support/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QString toolOutputDecodedOrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Assigning to a QString is what performs the decoding, since decode() returns a lazy object;
    // with auto, hasError() would be asked too early. One invalid sequence makes the whole result
    // empty.
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

std::unexpected<QString> failure(MeetingQAToolError::Case c, const QString& text)
{
    return std::unexpected(MeetingQAToolError(c, text).description());
}

} // namespace

// Returns at once and reports through the callback, so the calling thread needs a running event
// loop. The process has no parent and is released by the first completion; the timer goes with it
// as its child.
void MeetingQATools::runProcess(const QString& launchPath, const QStringList& arguments, ProcessCallback done) const
{
    auto* process = new QProcess();
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    // Exactly one of the end, the time-out and a failed start completes the call.
    auto completed = std::make_shared<bool>(false);
    auto complete = [completed, done, process](const std::expected<ProcessResult, QString>& result) {
        if (std::exchange(*completed, true)) {
            return;
        }
        done(result);
        // Deferred because this runs inside a slot called by the process or its timer, and
        // deleting the sender there would pull it away from under its own signal.
        process->deleteLater();
    };
    QObject::connect(timer, &QTimer::timeout, process, [process, complete] {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
        }
        complete(std::unexpected(
            MeetingQAToolError(MeetingQAToolError::Case::timedOut, QStringLiteral("grep")).description()));
    });
    QObject::connect(
        process, &QProcess::finished, process, [process, timer, complete](int exitCode, QProcess::ExitStatus) {
            timer->stop();
            complete(ProcessResult { toolOutputDecodedOrEmpty(process->readAllStandardOutput()),
                toolOutputDecodedOrEmpty(process->readAllStandardError()), exitCode });
        });
    // A process that fails to start emits no finished signal, so this is the only place that case
    // can complete. Other errors, such as a crash, are followed by finished and left to it.
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, timer, complete](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                timer->stop();
                complete(std::unexpected(process->errorString()));
            }
        });
    // The timeout is in seconds, so 30 gives 30000 ms. Starting comes last because a failure can
    // be signalled from within start(), when the connections and the timer must already be in
    // place.
    timer->start(int(timeout * 1000));
    process->start(launchPath, arguments);
}

void MeetingQATools::grep(const QString& pattern, const std::optional<QString>& path, bool caseInsensitive,
    int maxResults, Callback done) const
{
    QString target = root;
    if (path && !path->isEmpty() && *path != QLatin1String(".")) {
        const auto resolved = PathSandbox::resolveSafe(*path, root);
        if (!resolved) {
            done(std::unexpected(resolved.error().description()));
            return;
        }
        target = *resolved;
    }
    // The line numbers and the 2 lines of context on each side are what the tool's description
    // promises the model. The later -e makes grep take a pattern such as "-x" as a pattern, not as
    // an option.
    QStringList arguments { QStringLiteral("-r"), QStringLiteral("-n"), QStringLiteral("--include=*.md"),
        QStringLiteral("--exclude-dir=.git"), QStringLiteral("-B"), QStringLiteral("2"), QStringLiteral("-A"),
        QStringLiteral("2") };
    if (caseInsensitive) {
        arguments.append(QStringLiteral("-i"));
    }
    arguments << QStringLiteral("-e") << pattern << target;
    // A copy, so that the callback still has the root if this object is gone when the process
    // ends.
    const MeetingQATools tools = *this;
    runProcess(grepProgram, arguments,
        [tools, pattern, maxResults, done](const std::expected<ProcessResult, QString>& result) {
            if (!result) {
                done(std::unexpected(result.error()));
                return;
            }
            // By grep's convention 0 means matches, 1 means none and anything higher is an error,
            // so finding nothing is a normal answer and not a failure.
            if (result->exitCode == 1) {
                done(QStringLiteral("No matches found for pattern: ") + pattern);
            } else if (result->exitCode == 0) {
                done(tools.shapeGrepOutput(result->stdoutText, maxResults));
            } else {
                done(failure(MeetingQAToolError::Case::grepFailed,
                    result->stderrText.isEmpty() ? QStringLiteral("exit ") + QString::number(result->exitCode)
                                                 : result->stderrText));
            }
        });
}

// Cuts grep's output to the first groups and says how many there were. A group is a block between
// "--" lines and may hold several nearby matches; the limit counts groups. With 120 groups and
// maxResults 50 the trailer reads "Returned 50 of 120"; a maxResults of 500 is treated as 200, and
// 0 as 1.
QString MeetingQATools::shapeGrepOutput(const QString& output, int maxResults) const
{
    QStringList groups;
    for (const QString& group : output.split(QStringLiteral("\n--\n"))) {
        if (!group.trimmed().isEmpty()) {
            groups.append(group);
        }
    }
    const qsizetype total = groups.size();
    const qsizetype limit = std::clamp(maxResults, 1, 200);
    // Paths read relative to the root, whether grep was given it as named or link-resolved.
    QStringList prefixes { root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/') };
    const QString resolvedRoot = PathSandbox::resolveLinks(QDir::cleanPath(QDir(root).absolutePath()));
    if (!prefixes.contains(resolvedRoot + QLatin1Char('/'))) {
        prefixes.append(resolvedRoot + QLatin1Char('/'));
    }
    QStringList kept;
    for (const QString& group : groups.mid(0, limit)) {
        QStringList lines;
        for (QString line : group.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            for (const QString& prefix : prefixes) {
                // At most one prefix is removed per line: with root "/data/archive",
                // "/data/archive/notes/a.md:12:text" becomes "notes/a.md:12:text", a path the
                // other tools accept relative to the root.
                if (line.startsWith(prefix)) {
                    line.remove(0, prefix.size());
                    break;
                }
            }
            lines.append(line);
        }
        kept.append(lines.join(QLatin1Char('\n')));
    }
    QString shaped = kept.join(QStringLiteral("\n--\n"));
    if (!shaped.isEmpty()) {
        shaped += QLatin1Char('\n');
    }
    if (limit < total) {
        shaped += QStringLiteral(
            "\n(Returned %1 of %2 match groups; max_results hit. Increase max_results or narrow the pattern.)")
                      .arg(limit)
                      .arg(total);
    } else {
        shaped += QStringLiteral("\n(Returned %1 of %1 match groups.)").arg(total);
    }
    return shaped;
}

MeetingQATools::Result MeetingQATools::readFile(const QString& path, int offset, int limit) const
{
    const auto resolved = PathSandbox::resolveSafe(path, root);
    if (!resolved) {
        return std::unexpected(resolved.error().description());
    }
    const QFileInfo info(*resolved);
    if (!info.exists()) {
        return failure(MeetingQAToolError::Case::fileNotFound, path);
    }
    if (info.isDir()) {
        return failure(MeetingQAToolError::Case::readFailed, path + QStringLiteral(": Is a directory"));
    }
    QFile file(*resolved);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(MeetingQAToolError::Case::readFailed, path + QStringLiteral(": ") + file.errorString());
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError()) {
        return failure(
            MeetingQAToolError::Case::readFailed, path + QStringLiteral(": the file is not valid UTF-8 text"));
    }
    // A final newline yields one more, empty line: "a\nb\n" counts as 3 lines, and an empty file
    // as 1.
    const QStringList lines = text.split(QLatin1Char('\n'));
    const qsizetype total = lines.size();
    const qsizetype start = std::max(offset, 1);
    // Reading past the end is a normal answer that gives the real line count, so the caller can
    // correct the offset.
    if (total < start) {
        return QStringLiteral("(File has %1 lines; requested offset=%2 is past end of file.)").arg(total).arg(start);
    }
    const qsizetype count = std::clamp(limit, 1, 1000);
    const qsizetype stop = start - 1 + count;
    const qsizetype last = std::min(total, stop);
    QStringList numbered;
    for (qsizetype number = start; number <= last; ++number) {
        numbered.append(QString::number(number) + QLatin1Char('\t') + lines[number - 1]);
    }
    QString result = numbered.join(QLatin1Char('\n'));
    if (stop < total) {
        result += QStringLiteral("\n\n(Returned lines %1-%2 of %3. Use offset=%4 to continue.)")
                      .arg(start)
                      .arg(last)
                      .arg(total)
                      .arg(last + 1);
    } else {
        result += QStringLiteral("\n\n(End of file at line %1.)").arg(total);
    }
    return result;
}

// Gives one name per line, with a slash after folders and without names that start with a dot. An
// empty folder gives an empty string.
MeetingQATools::Result MeetingQATools::listDir(const QString& path) const
{
    const auto resolved = PathSandbox::resolveSafe(path, root);
    if (!resolved) {
        return std::unexpected(resolved.error().description());
    }
    if (!QFileInfo(*resolved).isDir()) {
        return failure(MeetingQAToolError::Case::notADirectory, path.isEmpty() ? QStringLiteral(".") : path);
    }
    QDir folder(*resolved);
    if (!folder.isReadable()) {
        return failure(MeetingQAToolError::Case::readFailed, path + QStringLiteral(": the folder cannot be listed"));
    }
    QStringList names;
    for (const QFileInfo& entry :
        folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (entry.fileName().startsWith(QLatin1Char('.'))) {
            continue;
        }
        names.append(entry.isDir() ? entry.fileName() + QLatin1Char('/') : entry.fileName());
    }
    // Sorted with the slash already attached, by character code: "a.md" comes before "a/", because
    // "." precedes "/".
    std::sort(names.begin(), names.end());
    return names.join(QLatin1Char('\n'));
}

// Accepts only a plain file name ending in lowercase ".md", so the file lands directly in the
// root. The name is checked before the folder is created, and a refused call therefore leaves
// nothing behind.
MeetingQATools::Result MeetingQATools::writeFile(const QString& path, const QString& content) const
{
    using Case = MeetingQAToolError::Case;
    if (path.isEmpty()) {
        return failure(Case::invalidArguments, QStringLiteral("write_file requires a non-empty path"));
    }
    if (path.contains(QLatin1Char('/'))) {
        return failure(Case::invalidArguments, QStringLiteral("write_file path must be a flat filename (no '/')"));
    }
    if (!path.endsWith(QLatin1String(".md"))) {
        return failure(Case::invalidArguments, QStringLiteral("write_file only writes .md files; got: ") + path);
    }
    if (path.startsWith(QLatin1Char('.')) || path.startsWith(QLatin1Char('_'))) {
        return failure(Case::invalidArguments, QStringLiteral("write_file rejects paths starting with '.' or '_'"));
    }
    const auto resolved = PathSandbox::resolveSafe(path, root);
    if (!resolved) {
        return std::unexpected(resolved.error().description());
    }
    if (!QDir().mkpath(root)) {
        return failure(Case::writeFailed, path + QStringLiteral(": the folder cannot be created"));
    }
    const QByteArray bytes = content.toUtf8();
    if (const auto written = AtomicFile::write(*resolved, bytes); !written) {
        return failure(Case::writeFailed, path + QStringLiteral(": ") + written.error());
    }
    // Counts UTF-8 bytes, not characters: a content of "é" is reported as 2 bytes.
    return QStringLiteral("Wrote %1 bytes to %2").arg(bytes.size()).arg(path);
}
