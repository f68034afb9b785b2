/*
 * Lists a folder and stats its entries through one open descriptor, and later checks those stamps
 * against the disk without listing again. Names are stat'ed relative to the descriptor, so they
 * refer to the same folder even when its path is renamed meanwhile. A folder that cannot be opened
 * or listed gives a scan without entries and with `listed` false.
 */
#include "Support/FolderScan.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A directory handle closed on every path out.
class FolderScanHandle {
public:
    explicit FolderScanHandle(const QString& folder)
        : fd_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~FolderScanHandle()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FolderScanHandle(const FolderScanHandle&) = delete;
    FolderScanHandle& operator=(const FolderScanHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

FolderScan FolderScan::read(const QString& folder, bool includeHidden)
{
    FolderScan scan;
    FolderScanHandle handle(folder);
    struct stat status { };
    if (handle.fd() < 0 || ::fstat(handle.fd(), &status) != 0) {
        return scan;
    }
    // Taken before the listing, so that a change made while it runs shows later as a newer folder
    // stamp instead of counting as already seen.
    scan.folderStamp = FileStamp::of(status);
    // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate and the
    // handle keeps its own for fstatat.
    const int listing = ::dup(handle.fd());
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return scan;
    }
    scan.listed = true;
    scan.prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        if (name[0] == '.' && !includeHidden) {
            continue;
        }
        Entry scanned;
        scanned.name = QFile::decodeName(name);
        struct stat entryStatus { };
        // Flag 0 follows links; a dangling one fails here and stays in the list without a stamp.
        if (::fstatat(handle.fd(), name, &entryStatus, 0) == 0) {
            scanned.isDir = S_ISDIR(entryStatus.st_mode);
            scanned.stamp = FileStamp::of(entryStatus);
        }
        scan.entries.append(std::move(scanned));
    }
    ::closedir(dir);
    return scan;
}

bool FolderScan::unchangedSince(const QString& folder, const FolderScan& earlier)
{
    FolderScanHandle handle(folder);
    struct stat status { };
    if (handle.fd() < 0 || ::fstat(handle.fd(), &status) != 0 || !(FileStamp::of(status) == earlier.folderStamp)) {
        return false;
    }
    for (const Entry& entry : earlier.entries) {
        struct stat entryStatus { };
        const bool stated = ::fstatat(handle.fd(), QFile::encodeName(entry.name).constData(), &entryStatus, 0) == 0;
        // A dangling link that still dangles counts as unchanged; one that gained or lost its
        // target does not.
        if (stated != entry.stamp.has_value() || (stated && !(FileStamp::of(entryStatus) == *entry.stamp))
            || (stated && S_ISDIR(entryStatus.st_mode) != entry.isDir)) {
            return false;
        }
    }
    return true;
}
