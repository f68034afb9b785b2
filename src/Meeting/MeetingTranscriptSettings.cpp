/*
 * Finds the archive folder from two stored keys and writes the newer one. A read looks at
 * saveDirectoryKey first, and any value there keeps the older key from being consulted, even when
 * that value does not resolve. A folder recognized as a legacy container archive is removed from
 * the defaults, so a read can change the store. effectiveSaveDirectory fills in the default when
 * nothing resolves.
 */
#include "Meeting/MeetingTranscriptSettings.h"

#include "Support/AppPaths.h"
#include "Support/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <QMutex>
#include <QSet>

namespace {

QMutex& securityScopeLock()
{
    static QMutex lock;
    return lock;
}

// Shared by all threads, so it may be touched only while securityScopeLock() is held.
QSet<QString>& accessedSecurityScopedPaths()
{
    static QSet<QString> paths;
    return paths;
}

// Works on the text alone, without resolving links or needing the folder to exist: "/a//b/../c/"
// becomes "/a/c".
QString standardized(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

} // namespace

QString MeetingTranscriptSettings::effectiveSaveDirectory()
{
    return loadSaveDirectory().value_or(defaultSaveDirectory());
}

std::optional<QString> MeetingTranscriptSettings::loadSaveDirectory()
{
    const auto defaults = UserDefaults::standard();
    if (const auto stored = defaults->object(saveDirectoryKey)) {
        // The stored choice: a folder path as text. Anything that does not name an existing
        // folder cannot be resolved; it stays stored in case the folder comes back.
        if (stored->typeId() != QMetaType::QString) {
            return std::nullopt;
        }
        const QString path = stored->toString();
        // A relative path is refused here because isDir() would resolve it against the current
        // working directory.
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QFileInfo(path).isDir()) {
            return std::nullopt;
        }
        const QString folder = standardized(path);
        if (isOwnSandboxArchiveURL(folder)) {
            return defaultSaveDirectory();
        }
        if (isLegacyAppContainerArchiveURL(folder)) {
            defaults->remove(saveDirectoryKey);
            return std::nullopt;
        }
        startAccessingIfNeeded(folder);
        return folder;
    }
    const QString path = defaults->string(saveDirectoryPathKey).value_or(QString());
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // Unlike the newer choice, an older one is made absolute and returned without a check that the
    // folder exists.
    const QString folder = standardized(QDir(path).absolutePath());
    if (isOwnSandboxArchiveURL(folder)) {
        return defaultSaveDirectory();
    }
    if (isLegacyAppContainerArchiveURL(folder)) {
        defaults->remove(saveDirectoryPathKey);
        return std::nullopt;
    }
    return folder;
}

QString MeetingTranscriptSettings::defaultSaveDirectory()
{
    return documentsArchiveURL();
}

void MeetingTranscriptSettings::saveSaveDirectory(const QString& folder)
{
    // Made absolute before storing, since loadSaveDirectory refuses a relative path under this
    // key.
    const QString path = standardized(QDir(folder).absolutePath());
    const auto defaults = UserDefaults::standard();
    defaults->set(saveDirectoryKey, path);
    defaults->remove(saveDirectoryPathKey);
    startAccessingIfNeeded(path);
}

QString MeetingTranscriptSettings::documentsArchiveURL()
{
    return AppPaths::documents() + QStringLiteral("/Vornt Saffel Meetings");
}

bool MeetingTranscriptSettings::isRunningInAppSandbox()
{
    return false;
}

bool MeetingTranscriptSettings::isOwnSandboxArchiveURL(const QString& folder)
{
    if (!isRunningInAppSandbox()) {
        return false;
    }
    return standardized(folder) == standardized(defaultSaveDirectory());
}

bool MeetingTranscriptSettings::isLegacyAppContainerArchiveURL(const QString& folder)
{
    if (isRunningInAppSandbox()) {
        return false;
    }
    const QString path = standardized(folder);
    // Both parts must match: "/u/Library/Containers/a/Data/Documents/Vornt Saffel Meetings" does,
    // while a folder below it does not, because of the test on the end.
    return path.contains(QStringLiteral("/Library/Containers/"))
        && path.endsWith(QStringLiteral("/Data/Documents/Vornt Saffel Meetings"));
}

void MeetingTranscriptSettings::startAccessingIfNeeded(const QString& folder)
{
    const QString path = standardized(folder);
    QMutexLocker locker(&securityScopeLock());
    accessedSecurityScopedPaths().insert(path);
}
