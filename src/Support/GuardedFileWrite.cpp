/*
 * Writes new contents to a temporary file beside the target, syncs and checks it, and renames it
 * over the target, so that a reader finds either the old file or the new one. A replace compares
 * the file with the version the caller expects just before the rename and refuses on a difference;
 * a plain write skips that. Appending works on the file itself and cuts it back when the record
 * does not get in whole. Conflict copies go through the same replace, expecting no file at the
 * chosen name.
 */
#include "Support/GuardedFileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Failed = GuardedFileWrite::Failed;

Failed failedWith(int code)
{
    return Failed { GuardedFileWrite::reason(code), code };
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// Where a write lands: a symbolic link's target (a dangling link: the file it names).
QString resolvedTarget(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink()) {
        return path;
    }
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a link whose target is missing. Writing to the target keeps
    // the link, which a rename onto `path` itself would replace by a plain file.
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

std::expected<void, Failed> writeAll(int fd, const char* data, qsizetype size)
{
    qsizetype done = 0;
    // write may take less than asked: of 10 bytes with 4 taken, the next call starts at offset 4
    // and asks for 6. A signal before anything was written only repeats the call.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, std::size_t(size - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(failedWith(errno));
        }
        if (n == 0) {
            return std::unexpected(failedWith(ENOSPC)); // a regular file takes nothing more: no room
        }
        done += n;
    }
    return {};
}

std::expected<void, Failed> syncToDisk(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            return std::unexpected(failedWith(errno));
        }
    }
    return {};
}

// The size the file has on disk must be the size meant.
std::expected<void, Failed> checkSize(int fd, qint64 expected)
{
    struct stat written { };
    if (::fstat(fd, &written) != 0) {
        return std::unexpected(failedWith(errno));
    }
    if (qint64(written.st_size) != expected) {
        return std::unexpected(Failed {
            QStringLiteral("Only %1 of %2 bytes reached the disk").arg(qint64(written.st_size)).arg(expected), 0 });
    }
    return {};
}

// Makes the rename itself durable. A file system that cannot sync a folder (EINVAL) has the file
// in place all the same, so nothing is reported.
void syncFolder(const QString& folder)
{
    const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// A new hidden file beside the target (listings of the archive skip hidden files).
std::expected<int, Failed> createTemporary(
    const QString& folder, const QString& name, mode_t mode, QString& temporaryPath)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        // The name gains up to 19 characters (two dots, 13 base-36 digits and .tmp), so a long one
        // is cut first.
        const QString candidate = folder + QStringLiteral("/.") + name.left(80) + QLatin1Char('.')
            + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
        // O_EXCL fails on a name already there instead of opening that file; only this failure is
        // worth another random name.
        const int fd = ::open(nativePath(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            temporaryPath = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            return std::unexpected(failedWith(errno));
        }
    }
    return std::unexpected(failedWith(EEXIST));
}

// Writes `data` to a temporary file beside `requested`, checks it, asks `beforeRename` (which
// may refuse with an error) and renames it over the target. On every failure the temporary file
// goes and the target stays untouched.
std::expected<void, GuardedFileWrite::Error> writeBeside(const QString& requested, const QByteArray& data,
    AtomicFile::Access access, const std::function<std::optional<GuardedFileWrite::Error>()>& beforeRename)
{
    const QString path = resolvedTarget(requested);
    const QFileInfo info(path);
    // The folder of the resolved target, not of the link: rename cannot cross to another file
    // system.
    const QString folder = info.absolutePath();
    struct stat existing { };
    const bool exists = ::stat(nativePath(path).constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        return std::unexpected(failedWith(EISDIR));
    }
    const bool ownerOnly = access == AtomicFile::Access::ownerOnly;
    QString temporary;
    // Owner-only from the moment of creation, so the contents are not open to others even while
    // they are being written.
    const auto created = createTemporary(folder, info.fileName(), ownerOnly ? 0600 : 0666, temporary);
    if (!created) {
        return std::unexpected(created.error());
    }
    const int fd = *created;
    // Starts as success; each step below runs only while it still is, so the first failure is the
    // one reported.
    std::expected<void, Failed> done;
    // Owner-only wins over the old mode: a 0644 file replaced that way becomes 0600. The mask
    // drops the file type bits from st_mode.
    if (ownerOnly || exists) {
        // new files get 0666 less the umask from open(); a replaced file keeps its mode
        if (::fchmod(fd, ownerOnly ? mode_t(0600) : mode_t(existing.st_mode & 07777)) != 0) {
            done = std::unexpected(failedWith(errno));
        }
    }
    if (done) {
        done = writeAll(fd, data.constData(), data.size());
    }
    if (done) {
        done = syncToDisk(fd);
    }
    if (done) {
        done = checkSize(fd, data.size());
    }
    // close stands first in the condition so that it runs after a failure too. It can report a
    // late write error, but must not hide an earlier one.
    if (::close(fd) != 0 && done && errno != EINTR) {
        done = std::unexpected(failedWith(errno));
    }
    const QByteArray temporaryNative = nativePath(temporary);
    if (!done) {
        ::unlink(temporaryNative.constData());
        return std::unexpected(done.error());
    }
    if (beforeRename) {
        if (auto refused = beforeRename()) {
            ::unlink(temporaryNative.constData());
            return std::unexpected(std::move(*refused));
        }
    }
    if (::rename(temporaryNative.constData(), nativePath(path).constData()) != 0) {
        // Kept before unlink, which may set errno itself.
        const int code = errno;
        ::unlink(temporaryNative.constData());
        return std::unexpected(failedWith(code));
    }
    syncFolder(folder);
    return {};
}

Failed folderFailure(const QString& folder, int code)
{
    return Failed { GuardedFileWrite::reason(code) + QStringLiteral(" (the folder %1 could not be made)").arg(folder),
        code };
}

} // namespace

// Goes ahead only when the file still holds `expected`; the absent version means that the file may
// only be created. The version returned is that of `data`, ready to be passed as `expected` for
// the next write.
std::expected<FileVersion, GuardedFileWrite::Error> GuardedFileWrite::replace(
    const QString& path, const QByteArray& data, const FileVersion& expected, AtomicFile::Access access)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (expected.exists()) {
            return std::unexpected(Changed {}); // the file went with its folder
        }
        // Cleared so that a failure that sets no errno gives code 0 and the general message, not
        // one left by an earlier call.
        errno = 0;
        if (!AtomicFile::makeDirectories(folder, access)) {
            return std::unexpected(folderFailure(folder, errno));
        }
    }
    // The comparison comes last, just before the rename, so that the window in which another
    // program's save could slip through is as short as the file system allows.
    const auto written = writeBeside(path, data, access, [&]() -> std::optional<Error> {
        // A file that cannot be read refuses the write too: without its bytes nobody can tell
        // whether they changed.
        const auto now = FileVersion::currentBytes(path);
        if (!now) {
            return Failed { now.error(), 0 };
        }
        const FileVersion found = *now ? FileVersion::of(**now) : FileVersion::absent();
        // Two absent versions are equal, so a new file passes. `Changed` hands the caller the
        // bytes found, or none when the file is gone.
        if (found != expected) {
            return Changed { *now };
        }
        return std::nullopt;
    });
    if (!written) {
        return std::unexpected(written.error());
    }
    return FileVersion::of(data);
}

std::expected<void, GuardedFileWrite::Failed> GuardedFileWrite::write(
    const QString& path, const QByteArray& data, AtomicFile::Access access)
{
    const QString folder = QFileInfo(path).absolutePath();
    errno = 0;
    if (!AtomicFile::makeDirectories(folder, access)) {
        return std::unexpected(folderFailure(folder, errno));
    }
    // Without a callback the rename goes ahead whatever the file holds by now.
    const auto written = writeBeside(path, data, access, {});
    if (!written) {
        return std::unexpected(std::get<Failed>(written.error())); // nothing is compared, so nothing can have changed
    }
    return {};
}

std::expected<void, GuardedFileWrite::Failed> GuardedFileWrite::append(
    const QString& path, const QByteArray& data, AtomicFile::Access access)
{
    const QString target = resolvedTarget(path);
    if (!QFileInfo::exists(target)) {
        return write(target, data, access); // a new log is never left empty
    }
    const int fd = ::open(nativePath(target).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(failedWith(errno));
    }
    // The size before is both the base of the final check and the point a failed append is cut
    // back to: 100 bytes plus a record of 20 must give 120, else the file is cut to 100.
    struct stat before { };
    if (::fstat(fd, &before) != 0) {
        const int code = errno;
        ::close(fd);
        return std::unexpected(failedWith(code));
    }
    auto done = writeAll(fd, data.constData(), data.size());
    if (done) {
        done = syncToDisk(fd);
    }
    if (done) {
        done = checkSize(fd, qint64(before.st_size) + data.size());
    }
    if (!done) {
        // what got in of a record that did not fit goes again
        (void)::ftruncate(fd, before.st_size);
        (void)::fsync(fd);
    }
    if (::close(fd) != 0 && done && errno != EINTR) {
        done = std::unexpected(failedWith(errno));
    }
    return done;
}

QString GuardedFileWrite::conflictCopyPath(const QString& path, const QDateTime& when)
{
    const QFileInfo info(path);
    // Only the last suffix goes behind the mark: notes.tar.gz becomes notes.tar (conflict ...).gz,
    // and a name without a suffix is kept whole.
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString stamp = when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    const QDir folder = info.absoluteDir();
    // The first try carries no number, the second a 2, and so on until a name is free.
    for (int n = 1;; ++n) {
        const QString number = n == 1 ? QString() : QLatin1Char(' ') + QString::number(n);
        const QString candidate
            = folder.filePath(base + QStringLiteral(" (conflict ") + stamp + number + QLatin1Char(')') + suffix);
        // exists() follows links and says no for a dangling one, though its name is taken.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) {
            return candidate;
        }
    }
}

std::expected<QString, QString> GuardedFileWrite::writeConflictCopy(
    const QString& path, const QByteArray& data, const QDateTime& when)
{
    // A name taken between the choice and the write is chosen again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString copy = conflictCopyPath(path, when);
        // Expecting no file turns a name taken meanwhile into `Changed`, which goes round again; a
        // `Failed` ends the loop at once.
        const auto written = replace(copy, data, FileVersion::absent());
        if (written) {
            return copy;
        }
        if (const auto* failed = std::get_if<Failed>(&written.error())) {
            return std::unexpected(failed->message);
        }
    }
    return std::unexpected(QStringLiteral("no free name for a conflict copy of %1").arg(QFileInfo(path).fileName()));
}

// Words the codes listed here itself and leaves the others to the system's own text. 0 stands for
// a failure that left no errno.
QString GuardedFileWrite::reason(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("The file could not be written");
    case ENOSPC:
        return QStringLiteral("The disk is full");
    case EDQUOT:
        return QStringLiteral("The disk quota is used up");
    case EROFS:
        return QStringLiteral("The disk is read-only");
    case EACCES:
    case EPERM:
        return QStringLiteral("Permission denied");
    case EISDIR:
        return QStringLiteral("A folder is in the file\u2019s place");
    case ENOENT:
        return QStringLiteral("The folder is gone");
    case EIO:
        return QStringLiteral("The disk reported an input/output error");
    case ENAMETOOLONG:
        return QStringLiteral("The file name is too long");
    default:
        return qt_error_string(code);
    }
}

QString GuardedFileWrite::describe(const Error& error)
{
    if (const auto* failed = std::get_if<Failed>(&error)) {
        return failed->message;
    }
    // No bytes in `Changed` means that the comparison found no file, or that its folder was gone
    // already.
    return std::get<Changed>(error).current ? QStringLiteral("the file was changed in another program")
                                            : QStringLiteral("the file was moved or deleted in another program");
}

QString GuardedFileWrite::notSaved(const QString& path, const QString& why)
{
    return why + QStringLiteral(": \u201C") + QFileInfo(path).fileName() + QStringLiteral("\u201D was not saved");
}
