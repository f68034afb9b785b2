#pragma once
// A small tmpfs mounted on a temporary folder for one test (a full disk on demand), unmounted
// again at the end. Mounting needs root, as the tests run; `mounted()` is false otherwise and
// `why()` says what failed.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ScopedTmpfs {
public:
    explicit ScopedTmpfs(int kilobytes)
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=%1k").arg(kilobytes), QStringLiteral("tmpfs"), folder_.path()});
        mounted_ = mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        if (!mounted_) {
            why_ = QString::fromLocal8Bit(mount.readAllStandardError()) + mount.errorString();
        }
    }
    ~ScopedTmpfs()
    {
        if (mounted_) {
            QProcess::execute(QStringLiteral("umount"), {folder_.path()});
        }
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const QString& why() const { return why_; }
    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

    // Writes zeros to `name` until the file system refuses more, so that the next write fails.
    void fill(const QString& name) const
    {
        QFile filler(filePath(name));
        if (!filler.open(QIODevice::WriteOnly)) {
            return;
        }
        const QByteArray block(4096, '\0');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // The last partial block: byte by byte until nothing more fits.
        while (filler.write("x", 1) == 1 && filler.flush()) {
        }
    }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
    QString why_;
};
