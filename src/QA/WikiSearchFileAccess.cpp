/*
 * Reads folders, file status and file contents straight from the file system for the archive
 * search. Each method reports failure in its own way: status returns an error with the system's
 * message, folderEntries an empty list, and contents no value. Nothing is kept between calls, so
 * one shared instance can serve every caller.
 */
#include "QA/WikiSearchFileAccess.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

std::expected<WikiSearchFileAccess::Status, PlatformError> WikiSearchFileAccess::status(const QString& path) const
{
    // one lstat: a search lists every note of the archive, and QFileInfo spends three system
    // calls on the same answer
    struct stat buffer { };
    if (::lstat(QFile::encodeName(path).constData(), &buffer) != 0) {
        // Saved first, because the calls that build the message may change errno.
        const int reason = errno;
        return std::unexpected(PlatformError { QStringLiteral("Could not read the status of \"%1\": %2")
                                                   .arg(path, QString::fromLocal8Bit(std::strerror(reason))) });
    }
    Status status;
    status.isRegularFile = S_ISREG(buffer.st_mode);
    // whole seconds, truncated toward zero also before 1970
    status.modificationSeconds = qint64(buffer.st_mtim.tv_sec);
    // The nanoseconds always count forward: 1.5 seconds before 1970 is stored as -2 s plus
    // 500000000 ns, and adding 1 gives -1.
    if (status.modificationSeconds < 0 && buffer.st_mtim.tv_nsec > 0) {
        status.modificationSeconds += 1;
    }
    status.size = qint64(buffer.st_size);
    return status;
}

std::vector<WikiSearchFileAccess::FolderEntry> WikiSearchFileAccess::folderEntries(const QString& folder) const
{
    std::vector<FolderEntry> entries;
    const QByteArray encoded = QFile::encodeName(folder);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir) {
        return entries;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            // a file system that does not tell the kind with the name
            struct stat buffer { };
            // Joined from the raw bytes, so the lookup does not depend on the name surviving a
            // decode and encode.
            const QByteArray path = encoded + '/' + QByteArray(name);
            isFolder = ::lstat(path.constData(), &buffer) == 0 && S_ISDIR(buffer.st_mode);
        }
        entries.push_back({ QFile::decodeName(name), isFolder });
    }
    ::closedir(dir);
    return entries;
}

std::optional<QByteArray> WikiSearchFileAccess::contents(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(searchedBytes);
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    // A longer file is cut just after its last line break, which also keeps multi-byte UTF-8
    // characters whole; without any line break, all the bytes read are kept.
    if (!file.atEnd()) {
        const qsizetype lastLineBreak = bytes.lastIndexOf('\n');
        bytes.truncate(lastLineBreak >= 0 ? lastLineBreak + 1 : bytes.size());
    }
    return bytes;
}

std::shared_ptr<const WikiSearchFileAccess> WikiSearchFileAccess::standard()
{
    static const auto instance = std::make_shared<const WikiSearchFileAccess>();
    return instance;
}
