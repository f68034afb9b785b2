/*
 * Reads the sidebar's content from the archive on a serial queue and hands each result to the main
 * thread as one snapshot. A request starts a read, or is merged into pending_ while one runs;
 * finished() applies the snapshot, emits readApplied() and then starts the merged request. The
 * queue's jobs run in turn and share caches_, which spare later reads from parsing files again.
 * The readers take their cache as a pointer that may be null, and then parse each file directly.
 */
#include "App/SidebarRefreshWorker.h"

#include "Indexing/IndexEntryFile.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/WikiKindStore.h"
#include "Support/LocalizedStandardOrder.h"
#include "Support/MainThread.h"
#include "Wiki/GeneratedWikiPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <numeric>

namespace {

// The six 2vo Vorez folders in sidebar order: folder, title, icon.
struct SidebarFolderRow {
    // Serves three times: as the folder's name below the wiki root, as the sidebar folder's slug,
    // and as the type of a page that can't be read.
    const char16_t* slug;
    const char16_t* title;
    const char16_t* icon;
};
constexpr SidebarFolderRow sidebarFolderRows[] = {
    {u"meetings", u"Meeting Overviews", u"rectangle.stack.badge.person.crop"},
    {u"people", u"People", u"person.2"},
    {u"companies", u"Companies", u"building.2"},
    {u"concepts", u"Concepts", u"lightbulb"},
    {u"topics", u"Topics", u"list.bullet.rectangle"},
    {u"claims", u"Claims", u"quote.bubble"},
};

// The folder's direct entries, hidden ones included, that are files named "<something>.md" and
// not "_…"; none when it cannot be listed.
QFileInfoList sidebarMarkdownFiles(const QString& folder)
{
    // Unsorted, so the order is whatever the file system gives; both callers sort afterwards.
    QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // The size test drops a file named just ".md", so cutting the three-character ending off
    // always leaves a name. The ending is matched with case: "note.MD" is left out.
    entries.removeIf([](const QFileInfo& info) {
        const QString name = info.fileName();
        return name.size() <= 3 || !name.endsWith(QStringLiteral(".md")) || name.startsWith(u'_');
    });
    return entries;
}

std::optional<QString> readDossierName(const QString& path)
{
    const auto entry = IndexEntryFile::read(path);
    if (!entry) {
        return std::nullopt;
    }
    return entry->canonicalName;
}

std::optional<SidebarRefreshWorker::PageSummary> readPageSummary(const QString& path)
{
    const auto page = GeneratedWikiPaths::readPage(path);
    if (!page) {
        return std::nullopt;
    }
    return SidebarRefreshWorker::PageSummary{page->title, page->type};
}

}  // namespace

// Both callbacks are run on the main thread, `context` at the start of each read and `apply` at
// its end; neither is called from the queue.
SidebarRefreshWorker::SidebarRefreshWorker(std::function<Context()> context, Apply apply)
    : context_(std::move(context)), apply_(std::move(apply)), queue_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.sidebar")))
{
}

SidebarRefreshWorker::~SidebarRefreshWorker()
{
    // The queue goes before the other members do, because its jobs reach caches_ through a plain
    // `this`.
    queue_.reset();
}

void SidebarRefreshWorker::request(Request what)
{
    MainThread::assertCurrent();
    if (running_) {
        // Merged even when the running read covers the same part, since that read may already be
        // past a file that has changed. History asked for and then indexes, both during one read,
        // give a single follow-up read of both.
        pending_.history = pending_.history || what.history;
        pending_.indexes = pending_.indexes || what.indexes;
        return;
    }
    start(what);
}

void SidebarRefreshWorker::start(Request what)
{
    running_ = true;
    ++readsStarted_;
    // Taken here on the main thread and copied into the job, so a follow-up read uses the archive
    // root of the moment it starts, not of the moment it was requested.
    const Context context = context_();
    queue_->async([this, what, context, guard = QPointer<SidebarRefreshWorker>(this)] {
        SidebarSnapshot snapshot = read(what, context, caches_);
        MainThread::post(guard, [snapshot = std::move(snapshot)](SidebarRefreshWorker& worker) { worker.finished(snapshot); });
    });
}

void SidebarRefreshWorker::finished(const SidebarSnapshot& snapshot)
{
    // Cleared before the callback and the signal, so a request made from either starts its own
    // read instead of waiting in pending_.
    running_ = false;
    if (apply_) {
        apply_(snapshot);
    }
    Q_EMIT readApplied();
    if (pending_.history || pending_.indexes) {
        // Emptied before the start; left filled, it would start another read after every finished
        // one.
        const Request next = std::exchange(pending_, Request{});
        start(next);
    }
}

// Fills just the parts asked for. The archive root and wikiFolderLoads travel back with the
// result, so the receiver can tell what state the read was made for. History brings the generated
// wiki folders along, and indexes bring the wiki proposals.
SidebarSnapshot SidebarRefreshWorker::read(const Request& what, const Context& context, Caches& caches)
{
    SidebarSnapshot snapshot;
    snapshot.archiveRoot = context.archiveRoot;
    snapshot.wikiFolderLoads = context.wikiFolderLoads;
    if (what.history) {
        snapshot.historyGroups = MeetingHistory::loadEntries(context.archiveRoot, &caches.noteHeaders);
        snapshot.generatedWikiFolders = readGeneratedWikiFolders(context.archiveRoot, caches.pages.get());
    }
    if (what.indexes) {
        snapshot.indexItems = readIndexItems(context.archiveRoot, &caches.dossierNames);
        snapshot.wikiProposals = WikiKindStore::shared()->proposals();
    }
    return snapshot;
}

QHash<IndexKind, QList<IndexHistoryItem>> SidebarRefreshWorker::readIndexItems(const QString& archiveRoot,
                                                                               FileStampCache<std::optional<QString>>* names)
{
    const quint64 pass = names ? names->beginPass() : 0;
    QHash<IndexKind, QList<IndexHistoryItem>> items;
    for (const IndexKind& kind : IndexKind::allCases()) {
        const QString folder = MarkdownArchivePaths::indexRoot(archiveRoot, kind);
        // A kind without a folder gets no key in the result, while an existing folder without
        // matching files gets a key with an empty list.
        if (!QFileInfo::exists(folder)) {
            continue;
        }
        QList<IndexHistoryItem> list;
        for (const QFileInfo& file : sidebarMarkdownFiles(folder)) {
            const QString path = file.filePath();
            const QString slug = file.fileName().chopped(3);
            const auto name = names ? names->value(path, readDossierName) : readDossierName(path);
            // An entry that can't be read still gets a row, under its slug: "acme.md" is then
            // listed as "acme".
            list.append(IndexHistoryItem{kind, slug, name.value_or(slug), path});
        }
        // Lower-cased names in code-point order (not UTF-16 unit order), equal names as listed.
        QList<QList<uint>> keys;
        keys.reserve(list.size());
        for (const IndexHistoryItem& item : list) {
            // Code points matter beyond U+FFFF: U+1F600 is stored as a pair beginning with 0xD83D,
            // which would sort before U+FF01 by units, but sorts after it here.
            keys.append(item.canonicalName.toLower().toUcs4());
        }
        // Positions are sorted rather than items, because keys[i] belongs to list[i] and both must
        // stay in place meanwhile. "beta", "Alpha" gives the order 1, 0 and so "Alpha", "beta".
        std::vector<qsizetype> order(size_t(list.size()));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
            return std::lexicographical_compare(keys[a].begin(), keys[a].end(), keys[b].begin(), keys[b].end());
        });
        QList<IndexHistoryItem> sorted;
        sorted.reserve(list.size());
        for (const qsizetype index : order) {
            sorted.append(list[index]);
        }
        items.insert(kind, sorted);
    }
    if (names) {
        names->endPass(pass);
    }
    return items;
}

QList<GeneratedWikiSidebarFolder> SidebarRefreshWorker::readGeneratedWikiFolders(const QString& archiveRoot,
                                                                                 FileStampCache<std::optional<PageSummary>>* pages)
{
    const quint64 pass = pages ? pages->beginPass() : 0;
    const QString wikis = GeneratedWikiPaths::root(archiveRoot);
    const QCollator collator = LocalizedStandardOrder::caseInsensitiveCollator();
    QList<GeneratedWikiSidebarFolder> folders;
    // Each row yields a folder even when its directory is missing; it is then empty, so the
    // sidebar's set and order of folders stay fixed.
    for (const SidebarFolderRow& row : sidebarFolderRows) {
        GeneratedWikiSidebarFolder folder{QString::fromUtf16(row.slug), QString::fromUtf16(row.title), QString::fromUtf16(row.icon), {}};
        const QString path = QDir(wikis).filePath(folder.slug);
        if (QFileInfo::exists(path)) {
            for (const QFileInfo& file : sidebarMarkdownFiles(path)) {
                const auto summary = pages ? pages->value(file.filePath(), readPageSummary) : readPageSummary(file.filePath());
                // The complete base name drops only the last suffix: an unreadable "v1.2.md" in
                // "topics" becomes title "v1.2", type "topics".
                folder.items.append(summary ? GeneratedWikiSidebarItem{summary->title, summary->type, file.filePath()}
                                            : GeneratedWikiSidebarItem{file.completeBaseName(), folder.slug, file.filePath()});
            }
            std::stable_sort(folder.items.begin(), folder.items.end(),
                             [&collator](const GeneratedWikiSidebarItem& a, const GeneratedWikiSidebarItem& b) {
                                 return collator.compare(a.title, b.title) < 0;
                             });
        }
        folders.append(std::move(folder));
    }
    if (pages) {
        pages->endPass(pass);
    }
    return folders;
}
