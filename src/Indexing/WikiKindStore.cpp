#include "Indexing/WikiKindStore.h"

#include "Indexing/IndexKind.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Meeting/MeetingTranscriptSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QMutex& sharedLock()
{
    static QMutex lock;
    return lock;
}

std::shared_ptr<WikiKindStore>& sharedStore()
{
    static std::shared_ptr<WikiKindStore> store = std::make_shared<WikiKindStore>();
    return store;
}

std::optional<QList<WikiKindSpec>> decodeKinds(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    QList<WikiKindSpec> kinds;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) {
            return std::nullopt;
        }
        auto spec = WikiKindSpec::fromJson(element.toObject());
        if (!spec) {
            return std::nullopt;
        }
        kinds.append(std::move(*spec));
    }
    return kinds;
}

}  // namespace

WikiKindStore::WikiKindStore()
    : WikiKindStore([] { return MeetingTranscriptSettings::effectiveSaveDirectory(); })
{
}

WikiKindStore::WikiKindStore(SaveDirResolver saveDirResolver) : saveDirResolver(std::move(saveDirResolver)) {}

std::shared_ptr<WikiKindStore> WikiKindStore::shared()
{
    QMutexLocker locker(&sharedLock());
    return sharedStore();
}

std::shared_ptr<WikiKindStore> WikiKindStore::setShared(std::shared_ptr<WikiKindStore> store)
{
    QMutexLocker locker(&sharedLock());
    return std::exchange(sharedStore(), std::move(store));
}

QList<WikiKindSpec> WikiKindStore::allKinds()
{
    QList<WikiKindSpec> kinds{WikiKindSpec::people()};
    kinds.append(customKinds());
    return kinds;
}

bool WikiKindStore::kindExists(const QString& slug)
{
    for (const WikiKindSpec& spec : allKinds()) {
        if (spec.slug == slug) {
            return true;
        }
    }
    return false;
}

WikiKindSpec WikiKindStore::spec(const QString& slug)
{
    if (slug == IndexKind::people().rawValue) {
        return WikiKindSpec::people();
    }
    for (const WikiKindSpec& spec : customKinds()) {
        if (spec.slug == slug) {
            return spec;
        }
    }
    return WikiKindSpec::fallback(slug);
}

QString WikiKindStore::kindsURL() const
{
    return MarkdownArchivePaths::indexesRoot(saveDirResolver()) + QStringLiteral("/_kinds.json");
}

QList<WikiKindSpec> WikiKindStore::customKinds()
{
    QMutexLocker locker(&lock);
    return loadCustomKindsLocked();
}

QList<WikiKindSpec> WikiKindStore::loadCustomKindsLocked()
{
    const QString path = kindsURL();
    const QFileInfo info(path);
    const std::optional<QDateTime> mtime = info.exists() ? std::optional(info.lastModified()) : std::nullopt;
    if (cachedKinds && cachedKindsDir == path && cachedKindsMtime == mtime) {
        return *cachedKinds;
    }
    QList<WikiKindSpec> kinds;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        kinds = decodeKinds(file.readAll()).value_or(QList<WikiKindSpec>());
    }
    kinds.removeIf([](const WikiKindSpec& spec) { return spec.slug == IndexKind::people().rawValue; });
    cachedKinds = kinds;
    cachedKindsMtime = mtime;
    cachedKindsDir = path;
    return kinds;
}
