#pragma once
#include <QString>

// A path a model named that resolves outside the tool's root; carries the path as given.
class PathSandboxError {
public:
    static PathSandboxError pathOutsideRoot(const QString& path) { return PathSandboxError(path); }

    const QString& path() const { return path_; }
    // "Path '<path>' is outside the meeting archive."
    QString description() const
    {
        return QStringLiteral("Path '") + path_ + QStringLiteral("' is outside the meeting archive.");
    }

    friend bool operator==(const PathSandboxError&, const PathSandboxError&) = default;

private:
    explicit PathSandboxError(QString path)
        : path_(std::move(path))
    {
    }
    QString path_;
};
