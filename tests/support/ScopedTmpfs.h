#pragma once
// A small tmpfs mounted on a temporary folder for one test (a full disk on demand), unmounted
// again at the end. The mount is made in the test process's own mount namespace, so that nobody
// else on the machine sees it and a test that dies leaves nothing mounted: every test main
// enters one at its start (`enterOwnMountNamespace`), before any thread exists, so that each
// thread of the test and every program it starts sees the mount. Mounting needs root, as the
// tests run; `mounted()` is false otherwise and `why()` says what failed.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

class ScopedTmpfs {
public:
    // Moves the calling thread (and the threads and processes it starts afterwards) into a mount
    // namespace of its own whose mounts do not propagate back. Call it while the process has
    // one thread. Gives the error, empty on success.
    static QString enterOwnMountNamespace()
    {
        static const QString error = []() -> QString {
            if (::unshare(CLONE_NEWNS) != 0) {
                return QStringLiteral("unshare(CLONE_NEWNS): ") + QString::fromLocal8Bit(std::strerror(errno));
            }
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return QStringLiteral("making the mounts private: ") + QString::fromLocal8Bit(std::strerror(errno));
            }
            return QString();
        }();
        return error;
    }

    // On a temporary folder of its own, or on `at` (a folder made when missing), for a part of a
    // tree that must be full.
    explicit ScopedTmpfs(int kilobytes, const QString& at = QString())
        : path_(at.isEmpty() ? folder_.path() : at)
    {
        why_ = enterOwnMountNamespace();
        if (!why_.isEmpty()) {
            return;
        }
        QDir().mkpath(path_);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        mounted_
            = ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
            == 0;
        if (!mounted_) {
            why_ = QStringLiteral("mount tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    ~ScopedTmpfs()
    {
        if (mounted_) {
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
        }
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const QString& why() const { return why_; }
    QString path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }

    // Writes zeros to `name` until the file system refuses more, so that the next write fails.
    void fill(const QString& name) const
    {
        QFile filler(filePath(name));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return;
        }
        const QByteArray block(4096, '\0');
        while (filler.write(block) == block.size()) { }
        // The last partial block: byte by byte until nothing more fits.
        while (filler.write("x", 1) == 1) { }
    }
    // Makes room again: the filler goes.
    bool makeRoom(const QString& name) const { return QFile::remove(filePath(name)); }

    // Every file in the folder, hidden ones too (a writer's temporary files are hidden), sorted.
    QStringList allFiles() const
    {
        QStringList files = QDir(path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        return files;
    }

private:
    QTemporaryDir folder_;
    QString path_;
    bool mounted_ = false;
    QString why_;
};
