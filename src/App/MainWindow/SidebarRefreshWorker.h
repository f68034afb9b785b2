#pragma once
#include "App/MainWindow/SidebarSnapshot.h"
#include "Support/FileStampCache.h"
#include "Support/FolderScan.h"
#include "Support/SerialQueue.h"
#include "Wiki/GeneratedWikiPage.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Reads the sidebar's lists (the archive listing with the 2vo Vorez folders, the dossiers with
// the proposed kinds) on a worker thread, so the main window's periodic refresh never waits on the
// disk, and hands each read to the main thread to apply. One read runs at a time: requests made
// while one runs are folded into a single further read after it (the union of what they asked
// for), which asks for the archive folder afresh when it starts.
//
// Every file read is kept in caches by path, size and modification time (note headers, dossier
// names, page titles and types), so a refresh where nothing changed only lists folders and stats
// files; the lists it gives are those of an uncached read. The page cache is shared with the
// state's synchronous folder loads. The note headers are also kept on disk between runs when the
// app keeps a header index (`MeetingHeaderIndex::shared()`, taken when the worker is made).
//
// The caches and the thread that reads into them (`Reads`) are the process's when the app's
// wiring set them (`Reads::setShared`): every window's worker then reads through them, one read
// at a time, and a window asked for after another finds the archive read already. Without them
// (tests, tools) each worker has its own.
//
// Requests, `isRunning` and the apply callback: main thread. `read`: any one thread at a time per
// `Caches`. The destructor does not wait: the running read's result is dropped, and caches of the
// worker's own are freed on a background thread once that read ends.
class SidebarRefreshWorker : public QObject {
    Q_OBJECT

public:
    struct Request {
        bool history = false;
        bool indexes = false;
    };
    // What each start asks of the state: the archive folder and its synchronous folder-load count.
    struct Context {
        QString archiveRoot;
        quint64 wikiFolderLoads = 0;
    };
    struct PageSummary {
        QString title;
        QString type;
    };
    // A kind folder's sorted items while it and its dossiers are unchanged; each dossier's name.
    struct DossierCaches {
        FolderScanCache<QList<IndexHistoryItem>> folders;
        FileStampCache<std::optional<QString>> names;
    };
    // A page folder's sorted items while it and its pages are unchanged; each page's title and type.
    struct PageCaches {
        FolderScanCache<QList<GeneratedWikiSidebarItem>> folders;
        FileStampCache<std::optional<PageSummary>> summaries;
    };
    struct Caches {
        MeetingHistory::ListingCache history;
        DossierCaches dossiers;
        std::shared_ptr<PageCaches> pages = std::make_shared<PageCaches>();
    };
    // The caches and the queue their reads run on, in that order (the queue goes first, so a
    // running read ends before the caches).
    struct Reads {
        Reads();
        ~Reads();
        Caches caches;
        std::unique_ptr<SerialQueue> queue;

        // Reads every list of `archiveRoot` into the caches, after the reads queued before it,
        // and drops the lists: the app's first window then finds the archive read.
        void warm(const QString& archiveRoot);

        // The process's reads (none unless the app's wiring set them).
        static std::shared_ptr<Reads> shared();
        static void setShared(std::shared_ptr<Reads> reads);
    };
    using Apply = std::function<void(const SidebarSnapshot&)>;

    SidebarRefreshWorker(std::function<Context()> context, Apply apply);
    ~SidebarRefreshWorker() override;

    void request(Request what);
    bool isRunning() const { return running_; }
    // Reads begun so far.
    int readsStarted() const { return readsStarted_; }

    // The read itself.
    static SidebarSnapshot read(const Request& what, const Context& context, Caches& caches);
    // The index items of every kind whose folder exists, each list by lower-cased name in code
    // point order (stable); a dossier that does not read is named by its slug.
    static QHash<IndexKind, QList<IndexHistoryItem>> readIndexItems(const QString& archiveRoot, DossierCaches* caches);
    // The six 2vo Vorez folders; read through `caches` when given.
    static QList<GeneratedWikiSidebarFolder> readGeneratedWikiFolders(const QString& archiveRoot, PageCaches* caches);
    // The page caches, for the state's synchronous loads (main thread).
    PageCaches& pageCaches() { return *reads_->caches.pages; }

Q_SIGNALS:
    // After a read was applied (main thread).
    void readApplied();

private:
    void start(Request what);
    void finished(const SidebarSnapshot& snapshot);

    std::function<Context()> context_;
    Apply apply_;
    bool running_ = false;
    int readsStarted_ = 0;
    Request pending_;
    std::shared_ptr<Reads> reads_;
};
