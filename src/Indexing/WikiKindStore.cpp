/*
 * Keeps the custom wiki kinds and the pending suggestions in two JSON files under the archive's
 * index folder, and answers look-ups over the built-in kind and the custom ones. Public calls that
 * need the files take the mutex and go through the helpers ending in "Locked", which expect it
 * held and do not take it themselves. Kinds are read through one cached list, which a successful
 * write refreshes, so the next read needs no parsing. Adding a kind touches both files: the kind
 * is stored first, and only then is its suggestion dropped.
 */
#include "Indexing/WikiKindStore.h"

#include "Indexing/IndexKind.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Support/AtomicFile.h"
#include "Support/MainThread.h"
#include "Support/Notifications.h"
#include "Support/SharedInstance.h"
#include "Support/UnicodeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

// The function-local static makes the first call create the store, safely from any thread.
// Creating it reads no file, because the constructor only keeps the resolver.
SharedInstance<WikiKindStore>& sharedStore()
{
    static SharedInstance<WikiKindStore> store(std::make_shared<WikiKindStore>());
    return store;
}

// A slug that can only name a folder of its own directly under ".indexes": not empty, not
// starting with "_" or "." (the store's own files and folders), and only letters, marks,
// numbers and "-".
bool isUsableFolderSlug(const QString& slug)
{
    // The empty slug has to be caught here, since all_of below is true for an empty list.
    if (slug.isEmpty() || slug.startsWith(QLatin1Char('_')) || slug.startsWith(QLatin1Char('.'))) {
        return false;
    }
    // Whole code points are tested, not UTF-16 units: a letter outside the basic plane is a
    // surrogate pair and would otherwise be judged as two halves.
    const QList<uint> scalars = slug.toUcs4();
    return std::all_of(scalars.begin(), scalars.end(),
        [](uint scalar) { return scalar == U'-' || UnicodeText::isLetterMarkOrNumber(char32_t(scalar)); });
}

// The empty array has its own text because Qt's indented form would spread the brackets over two
// lines.
QByteArray encodeArray(const QJsonArray& array)
{
    // QJsonObject keeps its keys sorted, so every object is written in key order.
    return array.isEmpty() ? QByteArray("[]\n") : QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// All or nothing: one rejected element gives nullopt, not a shortened list, so a caller cannot
// mistake a partly read file for a complete one. An array without elements is valid and gives an
// empty list, which is a different result from nullopt.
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
        auto kindSpec = WikiKindSpec::fromJson(element.toObject());
        if (!kindSpec) {
            return std::nullopt;
        }
        kinds.append(std::move(*kindSpec));
    }
    return kinds;
}

} // namespace

WikiKindStore::WikiKindStore()
    : WikiKindStore([] { return MeetingTranscriptSettings::effectiveSaveDirectory(); })
{
}

WikiKindStore::WikiKindStore(SaveDirResolver saveDirResolver)
    : saveDirResolver(std::move(saveDirResolver))
{
}

std::shared_ptr<WikiKindStore> WikiKindStore::shared()
{
    return sharedStore().get();
}

std::shared_ptr<WikiKindStore> WikiKindStore::setShared(std::shared_ptr<WikiKindStore> store)
{
    return sharedStore().exchange(std::move(store));
}

QList<WikiKindSpec> WikiKindStore::allKinds()
{
    // The built-in kind is added at each call and is not part of the cached list. The loader
    // removes custom entries with its slug, so it appears once.
    QList<WikiKindSpec> kinds { WikiKindSpec::people() };
    kinds.append(customKinds());
    return kinds;
}

bool WikiKindStore::kindExists(const QString& slug)
{
    // The comparison is exact and case-sensitive, which is why addKind passes a slug it has
    // already normalised.
    for (const WikiKindSpec& kindSpec : allKinds()) {
        if (kindSpec.slug == slug) {
            return true;
        }
    }
    return false;
}

WikiKindSpec WikiKindStore::kindSpec(const QString& slug)
{
    if (slug == IndexKind::people().rawValue) {
        return WikiKindSpec::people();
    }
    for (const WikiKindSpec& kindSpec : customKinds()) {
        if (kindSpec.slug == slug) {
            return kindSpec;
        }
    }
    // An unknown slug still yields a spec, so a caller that must tell a real kind from a made-up
    // one needs kindExists.
    return WikiKindSpec::fallback(slug);
}

QString WikiKindStore::kindsURL() const
{
    return MarkdownArchivePaths::indexesRoot(saveDirResolver()) + QStringLiteral("/_kinds.json");
}

QString WikiKindStore::proposalsURL() const
{
    return MarkdownArchivePaths::indexesRoot(saveDirResolver()) + QStringLiteral("/_wiki_proposals.json");
}

QString WikiKindStore::StoreError::errorDescription() const
{
    switch (kind_) {
    case Kind::invalidSlug:
        return QLatin1Char('\'') + text_ + QStringLiteral("' isn't a usable wiki name.");
    case Kind::duplicateSlug:
        return QStringLiteral("A wiki named '") + text_ + QStringLiteral("' already exists.");
    }
    return QString();
}

QString WikiKindStore::errorDescription(const AddKindFailure& failure)
{
    if (const auto* refusal = std::get_if<StoreError>(&failure)) {
        return refusal->errorDescription();
    }
    return std::get<QString>(failure);
}

std::expected<void, WikiKindStore::AddKindFailure> WikiKindStore::addKind(const WikiKindSpec& given)
{
    WikiKindSpec kindSpec = given;
    kindSpec.slug = MarkdownArchivePaths::slugForIndexEntry(given.slug.isEmpty() ? given.displayName : given.slug);
    kindSpec.iconSystemName = WikiKindSpec::coercedIcon(given.iconSystemName);
    // The trimmed noun serves only for the test: " book " is stored with its blanks, while "  "
    // becomes "entry".
    if (UnicodeText::trimmedBlanks(given.entityNoun).isEmpty()) {
        kindSpec.entityNoun = QStringLiteral("entry");
    }
    // A leading "_" or "." must be refused before writing, because the loader would drop such an
    // entry at the next read and the new kind would vanish.
    if (kindSpec.slug.isEmpty() || kindSpec.slug == QStringLiteral("untitled")
        || kindSpec.slug.startsWith(QLatin1Char('_')) || kindSpec.slug.startsWith(QLatin1Char('.'))) {
        return std::unexpected(StoreError::invalidSlug(given.displayName));
    }
    // Takes and releases the lock by itself: the lock is not recursive.
    if (kindExists(kindSpec.slug)) {
        return std::unexpected(StoreError::duplicateSlug(kindSpec.slug));
    }

    QMutexLocker locker(&lock);
    QList<WikiKindSpec> kinds = loadCustomKindsLocked();
    // This is meaningful only after the load above, which sets it together with the list; on a
    // cache hit it still describes the cached list. An unreadable file loads as an empty list, so
    // the list alone would not reveal the problem.
    if (cachedKindsProblem) {
        return std::unexpected(*cachedKindsProblem);
    }
    kinds.append(kindSpec);
    if (auto written = persistKindsLocked(kinds); !written) {
        return std::unexpected(written.error());
    }
    // A folder that cannot be made now is made by the kind's first build.
    QDir().mkpath(MarkdownArchivePaths::indexRoot(saveDirResolver(), IndexKind(kindSpec.slug)));
    // The public removeProposal would deadlock here, as the lock is already held. This call also
    // posts the change, so addKind needs no post of its own.
    removeProposalLocked(kindSpec.slug);
    return {};
}

QList<WikiKindProposal> WikiKindStore::proposals()
{
    QMutexLocker locker(&lock);
    return loadProposalsLocked();
}

void WikiKindStore::saveProposals(const QList<WikiKindProposal>& proposals)
{
    QMutexLocker locker(&lock);
    // Starting with the built-in slug filters out suggestions for it too. With "books" as the only
    // custom kind, the suggestions "people", "books" and "films" leave just "films".
    QStringList existing { WikiKindSpec::people().slug };
    for (const WikiKindSpec& kindSpec : loadCustomKindsLocked()) {
        existing.append(kindSpec.slug);
    }
    QList<WikiKindProposal> kept;
    for (const WikiKindProposal& proposal : proposals) {
        if (!existing.contains(proposal.kindSpec.slug)) {
            kept.append(proposal);
        }
    }
    persistProposalsLocked(kept);
    postKindsChanged();
}

void WikiKindStore::removeProposal(const QString& slug)
{
    QMutexLocker locker(&lock);
    removeProposalLocked(slug);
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
    // A missing file has no date, and that absence is cached as well: the list is loaded again
    // once the file appears.
    const std::optional<QDateTime> mtime = info.exists() ? std::optional(info.lastModified()) : std::nullopt;
    // All three must match. cachedKindsDir holds the full path of the file, so a moved archive
    // misses the cache even if both files have the same date.
    if (cachedKinds && cachedKindsDir == path && cachedKindsMtime == mtime) {
        return *cachedKinds;
    }
    QList<WikiKindSpec> kinds;
    std::optional<QString> problem;
    if (info.exists()) {
        QFile file(path);
        std::optional<QList<WikiKindSpec>> decoded;
        if (file.open(QIODevice::ReadOnly)) {
            decoded = decodeKinds(file.readAll());
        }
        if (decoded) {
            kinds = std::move(*decoded);
        } else {
            // A failed open and a failed decode both end here with an empty list. A missing file
            // sets no problem, which lets the first addKind create it.
            problem = QStringLiteral("The wiki kinds file %1 is unreadable; it was left unchanged.").arg(path);
        }
    }
    // Filtering comes after decoding and is not a problem of the file: entries "people", "_x" and
    // "books" load as just "books".
    kinds.removeIf([](const WikiKindSpec& kindSpec) {
        return kindSpec.slug == IndexKind::people().rawValue || !isUsableFolderSlug(kindSpec.slug);
    });
    cachedKinds = kinds;
    cachedKindsMtime = mtime;
    cachedKindsDir = path;
    cachedKindsProblem = problem;
    return kinds;
}

std::expected<void, QString> WikiKindStore::persistKindsLocked(const QList<WikiKindSpec>& kinds)
{
    const QString folder = MarkdownArchivePaths::indexesRoot(saveDirResolver());
    if (!QDir().mkpath(folder)) {
        return std::unexpected(QStringLiteral("Couldn't create the folder %1.").arg(folder));
    }
    QJsonArray array;
    for (const WikiKindSpec& kindSpec : kinds) {
        array.append(kindSpec.toJson());
    }
    const QString path = kindsURL();
    // A failed write returns before the cache is touched, so the cache keeps describing the
    // earlier file.
    if (auto written = AtomicFile::write(path, encodeArray(array)); !written) {
        return written;
    }
    const QFileInfo info(path);
    // The cache takes over the written list with the file's new date, so the next load finds a
    // match. The problem is cleared because the file now holds a list this store encoded.
    cachedKinds = kinds;
    cachedKindsMtime = info.exists() ? std::optional(info.lastModified()) : std::nullopt;
    cachedKindsDir = path;
    cachedKindsProblem.reset();
    return {};
}

QList<WikiKindProposal> WikiKindStore::loadProposalsLocked()
{
    // Unlike the kinds file, an unreadable proposals file leaves no mark behind, so the next write
    // simply replaces it.
    QFile file(proposalsURL());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return {};
    }
    QList<WikiKindProposal> proposals;
    for (const QJsonValue& element : document.array()) {
        // An element that is not an object is turned into the same failed result as a rejected
        // one; its error text is empty because it is never read. Either failure empties the whole
        // result.
        auto proposal = element.isObject() ? WikiKindProposal::fromJson(element.toObject())
                                           : std::expected<WikiKindProposal, QString>(std::unexpected(QString()));
        if (!proposal) {
            return {};
        }
        proposals.append(std::move(*proposal));
    }
    return proposals;
}

void WikiKindStore::persistProposalsLocked(const QList<WikiKindProposal>& proposals)
{
    if (!QDir().mkpath(MarkdownArchivePaths::indexesRoot(saveDirResolver()))) {
        return;
    }
    QJsonArray array;
    for (const WikiKindProposal& proposal : proposals) {
        array.append(proposal.toJson());
    }
    // Proposals are suggestions the model can make again: a failed write is not reported.
    (void)AtomicFile::write(proposalsURL(), encodeArray(array));
}

void WikiKindStore::removeProposalLocked(const QString& slug)
{
    // Loading, filtering and writing happen under the caller's lock, so no other call on this
    // store can change the proposals in between.
    QList<WikiKindProposal> proposals = loadProposalsLocked();
    proposals.removeIf([&slug](const WikiKindProposal& proposal) { return proposal.kindSpec.slug == slug; });
    persistProposalsLocked(proposals);
    postKindsChanged();
}

void WikiKindStore::postKindsChanged()
{
    // The lambda captures nothing, so it does not depend on this store still existing when it
    // runs.
    MainThread::post([] { Q_EMIT Notifications::instance().wikiKindsChanged(); });
}
