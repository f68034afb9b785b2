/*
 * Turns requests for sidebar lists into snapshots read on a serial queue and applied on the main
 * thread. A request passes through start to the queue, where read collects the lists, and finished
 * applies them and begins a further read if more was asked for meanwhile. The caches carry no lock
 * here: they rely on the queue running one read at a time and on the parallel parts of a read
 * using separate caches.
 */
#include "App/MainWindow/SidebarRefreshWorker.h"

#include "Indexing/IndexEntryFile.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/WikiKindStore.h"
#include "Meeting/MeetingHeaderIndex.h"
#include "Support/BackgroundWork.h"
#include "Support/LocalizedStandardOrder.h"
#include "Support/MainThread.h"
#include "Support/SharedInstance.h"
#include "Wiki/GeneratedWikiPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <numeric>

namespace {

// The six 2vo Vorez folders in sidebar order: folder, title, icon.
struct SidebarFolderRow {
    // Null-terminated UTF-16 literals keep the table constexpr; readGeneratedWikiFolders turns
    // them into strings. The slug is both the folder's name on disk and the type given to a page
    // that cannot be read.
    const char16_t* slug;
    const char16_t* title;
    const char16_t* icon;
};
constexpr SidebarFolderRow sidebarFolderRows[] = {
    { u"meetings", u"Meeting Overviews", u"rectangle.stack.badge.person.crop" },
    { u"people", u"People", u"person.2" },
    { u"companies", u"Companies", u"building.2" },
    { u"concepts", u"Concepts", u"lightbulb" },
    { u"topics", u"Topics", u"list.bullet.rectangle" },
    { u"claims", u"Claims", u"quote.bubble" },
};

// The scan's files named "<something>.md" and not "_…", hidden ones included.
QList<const FolderScan::Entry*> sidebarMarkdownFiles(const FolderScan& scan)
{
    // The pointers refer into the scan's own entries, so the result must not outlive the scan.
    QList<const FolderScan::Entry*> files;
    for (const FolderScan::Entry& entry : scan.entries) {
        // The length test drops a file named just ".md", so cutting three characters later always
        // leaves a slug: "ada.md" gives "ada". The suffix match is case-sensitive, so "ada.MD" is
        // skipped.
        if (!entry.isDir && entry.name.size() > 3 && entry.name.endsWith(QStringLiteral(".md"))
            && !entry.name.startsWith(u'_')) {
            files.append(&entry);
        }
    }
    return files;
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
    // Just the title and type are kept, so a cached summary does not hold on to the rest of the
    // page.
    return SidebarRefreshWorker::PageSummary { page->title, page->type };
}

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
SharedInstance<SidebarRefreshWorker::Reads>& sharedSidebarReads()
{
    static SharedInstance<SidebarRefreshWorker::Reads> shared;
    return shared;
}

} // namespace

SidebarRefreshWorker::Reads::Reads()
    : queue(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.sidebar")))
{
    caches.history.index = MeetingHeaderIndex::shared();
}

// Queued tasks use this object through a raw pointer, so the queue has to end while the caches are
// whole. Resetting it explicitly keeps that order even if the members are rearranged.
SidebarRefreshWorker::Reads::~Reads()
{
    queue.reset();
}

void SidebarRefreshWorker::Reads::warm(const QString& archiveRoot)
{
    // The load count is 0 because the snapshot that would carry it is thrown away.
    queue->async([this, context = Context { archiveRoot, 0 }] {
        (void)read({ .history = true, .indexes = true }, context, caches);
    });
}

std::shared_ptr<SidebarRefreshWorker::Reads> SidebarRefreshWorker::Reads::shared()
{
    return sharedSidebarReads().get();
}

// Workers take their reads once, when constructed, so those already made keep the earlier object
// and only later ones get this one.
void SidebarRefreshWorker::Reads::setShared(std::shared_ptr<Reads> reads)
{
    sharedSidebarReads().exchange(std::move(reads));
}

SidebarRefreshWorker::SidebarRefreshWorker(std::function<Context()> context, Apply apply)
    : context_(std::move(context))
    , apply_(std::move(apply))
    , reads_(Reads::shared())
{
    if (!reads_) {
        reads_ = std::make_shared<Reads>();
    }
}

SidebarRefreshWorker::~SidebarRefreshWorker()
{
    // The last owner of the reads waits for the one running and frees what a large archive
    // filled them with: both off the main thread (never on the reads' own queue).
    BackgroundWork::pool()->start([reads = std::move(reads_)]() mutable { reads.reset(); });
}

void SidebarRefreshWorker::request(Request what)
{
    MainThread::assertCurrent();
    if (running_) {
        // With a read running, a request for history and then one for indexes leave both flags
        // set, which costs one further read instead of two.
        pending_.history = pending_.history || what.history;
        pending_.indexes = pending_.indexes || what.indexes;
        return;
    }
    start(what);
}

void SidebarRefreshWorker::start(Request what)
{
    // Set before the context callback runs, so a request made from inside that callback is folded
    // into the pending one.
    running_ = true;
    ++readsStarted_;
    // The state is asked here, on the main thread, and the task gets a copy, so the queue's thread
    // never calls back into it.
    const Context context = context_();
    // the reads outlive the task (their queue ends first); this worker may not
    reads_->queue->async([reads = reads_.get(), what, context, guard = QPointer<SidebarRefreshWorker>(this)] {
        SidebarSnapshot snapshot = read(what, context, reads->caches);
        MainThread::post(
            guard, [snapshot = std::move(snapshot)](SidebarRefreshWorker& worker) { worker.finished(snapshot); });
    });
}

void SidebarRefreshWorker::finished(const SidebarSnapshot& snapshot)
{
    running_ = false;
    if (apply_) {
        apply_(snapshot);
    }
    Q_EMIT readApplied();
    if (pending_.history || pending_.indexes) {
        // The pending request is emptied before the start, so requests made during the next read
        // gather afresh. Starting after the apply also means the new context is taken from the
        // state as just updated.
        const Request next = std::exchange(pending_, Request {});
        start(next);
    }
}

SidebarSnapshot SidebarRefreshWorker::read(const Request& what, const Context& context, Caches& caches)
{
    SidebarSnapshot snapshot;
    snapshot.archiveRoot = context.archiveRoot;
    snapshot.wikiFolderLoads = context.wikiFolderLoads;
    // The lists are independent and each has caches of its own: the folders and the dossiers are
    // read on the background pool while this thread lists the archive (a first read of a large
    // archive takes the longest of the three, not their sum).
    QFuture<QList<GeneratedWikiSidebarFolder>> folders;
    QFuture<QHash<IndexKind, QList<IndexHistoryItem>>> dossiers;
    if (what.history) {
        // The tasks borrow the context and caches by reference. This holds because the matching
        // result() call below waits for each started task before the function returns, so a new
        // early return must wait as well.
        folders = QtConcurrent::run(BackgroundWork::pool(),
            [&context, &caches] { return readGeneratedWikiFolders(context.archiveRoot, caches.pages.get()); });
    }
    if (what.indexes) {
        dossiers = QtConcurrent::run(BackgroundWork::pool(),
            [&context, &caches] { return readIndexItems(context.archiveRoot, &caches.dossiers); });
    }
    // Lists that were not requested keep the snapshot's defaults.
    if (what.history) {
        snapshot.historyGroups = MeetingHistory::loadEntries(context.archiveRoot, caches.history);
        snapshot.generatedWikiFolders = folders.result();
    }
    if (what.indexes) {
        snapshot.indexItems = dossiers.result();
        snapshot.wikiProposals = WikiKindStore::shared()->proposals();
    }
    return snapshot;
}

QHash<IndexKind, QList<IndexHistoryItem>> SidebarRefreshWorker::readIndexItems(
    const QString& archiveRoot, DossierCaches* caches)
{
    // Null caches mean an uncached read; the pass numbers then stay 0 and go unused.
    const quint64 folderPass = caches ? caches->folders.beginPass() : 0;
    const quint64 namePass = caches ? caches->names.beginPass() : 0;
    QHash<IndexKind, QList<IndexHistoryItem>> items;
    for (const IndexKind& kind : IndexKind::allCases()) {
        const QString folder = MarkdownArchivePaths::indexRoot(archiveRoot, kind);
        // A kind without a folder gets no key in the result, while an existing folder with no
        // dossiers gets an empty list.
        if (!QFileInfo::exists(folder)) {
            continue;
        }
        // The same function builds the list for the cached and the uncached path, so filtering,
        // naming and sorting cannot drift apart.
        const auto make = [&kind, caches](const FolderScan& scan) {
            QList<IndexHistoryItem> list;
            for (const FolderScan::Entry* file : sidebarMarkdownFiles(scan)) {
                const QString slug = file->name.chopped(3);
                const QString path = scan.path(*file);
                const auto name
                    = caches ? caches->names.value(path, file->stamp, readDossierName) : readDossierName(path);
                list.append(IndexHistoryItem { kind, slug, name.value_or(slug), path });
            }
            // Lower-cased names in code-point order (not UTF-16 unit order), equal names as listed.
            QList<QList<uint>> keys;
            // Keys are built once per item rather than in each comparison. Code points matter
            // beyond the basic plane: U+FF41 sorts before U+1F600 here, but by UTF-16 units the
            // second one's leading surrogate 0xD83D would put it first.
            keys.reserve(list.size());
            for (const IndexHistoryItem& item : list) {
                keys.append(item.canonicalName.toLower().toUcs4());
            }
            // Positions are sorted instead of items, so that keys and list stay aligned. Names
            // "b", "A", "a" have the keys b, a, a, which gives the order 1, 2, 0 and the list "A",
            // "a", "b".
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
            return sorted;
        };
        items.insert(kind, caches ? caches->folders.value(folder, true, make) : make(FolderScan::read(folder, true)));
    }
    if (caches) {
        // Each pass is closed with the number it began with, and only after the last kind has been
        // looked up.
        caches->folders.endPass(folderPass);
        caches->names.endPass(namePass);
    }
    return items;
}

QList<GeneratedWikiSidebarFolder> SidebarRefreshWorker::readGeneratedWikiFolders(
    const QString& archiveRoot, PageCaches* caches)
{
    const quint64 folderPass = caches ? caches->folders.beginPass() : 0;
    const quint64 summaryPass = caches ? caches->summaries.beginPass() : 0;
    const QString wikis = GeneratedWikiPaths::root(archiveRoot);
    QList<GeneratedWikiSidebarFolder> folders;
    for (const SidebarFolderRow& row : sidebarFolderRows) {
        GeneratedWikiSidebarFolder folder { QString::fromUtf16(row.slug), QString::fromUtf16(row.title),
            QString::fromUtf16(row.icon), {} };
        const QString path = QDir(wikis).filePath(folder.slug);
        if (QFileInfo::exists(path)) {
            const auto make = [&folder, caches](const FolderScan& scan) {
                QList<GeneratedWikiSidebarItem> items;
                for (const FolderScan::Entry* file : sidebarMarkdownFiles(scan)) {
                    const QString path = scan.path(*file);
                    const auto summary
                        = caches ? caches->summaries.value(path, file->stamp, readPageSummary) : readPageSummary(path);
                    // An unreadable page still gets a row: "q1.review.md" in the topics folder is
                    // titled "q1.review", as only the last extension is cut, and has the type
                    // "topics".
                    items.append(summary ? GeneratedWikiSidebarItem { summary->title, summary->type, path }
                                         : GeneratedWikiSidebarItem {
                                             file->name.left(file->name.lastIndexOf(u'.')), folder.slug, path });
                }
                // The collator is made inside the builder, so it stays on the thread that sorts.
                // Titles it finds equal keep their listing order.
                const QCollator collator = LocalizedStandardOrder::caseInsensitiveCollator();
                std::stable_sort(items.begin(), items.end(),
                    [&collator](const GeneratedWikiSidebarItem& a, const GeneratedWikiSidebarItem& b) {
                        return collator.compare(a.title, b.title) < 0;
                    });
                return items;
            };
            // The builder refers to this folder's slug, so it has to run before the folder is
            // moved into the list.
            folder.items = caches ? caches->folders.value(path, true, make) : make(FolderScan::read(path, true));
        }
        // A folder missing on disk is added too, with no items, so the sidebar keeps its full set
        // of rows in table order.
        folders.append(std::move(folder));
    }
    if (caches) {
        caches->folders.endPass(folderPass);
        caches->summaries.endPass(summaryPass);
    }
    return folders;
}
