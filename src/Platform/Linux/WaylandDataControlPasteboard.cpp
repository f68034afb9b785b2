/*
 * Keeps a copy of the clipboard that the caller can read without asking another application. The
 * Worker binds the protocol on its event thread, where the compositor's callbacks read foreign
 * offers through pipes into the copy and write our own data to whoever asks. Public reads take the
 * copy under the mutex, while writes are handed to the thread as tasks, because the protocol
 * objects are used only there. Whether source is set decides if an incoming offer is taken as ours
 * or as another client's.
 */
#include "Platform/Linux/WaylandDataControlPasteboard.h"

#include "Platform/Linux/WaylandEventThread.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QDeadlineTimer>
#include <QHash>

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>

namespace {

// The text representations we offer for a plain string, the ones GTK, Qt, Electron and the
// X11 clients behind XWayland ask for.
const QStringList textTypes { QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
    QStringLiteral("UTF8_STRING"), QStringLiteral("TEXT"), QStringLiteral("STRING") };

// Reads `fd` to its end or until `deadline`; nullopt when the deadline came first.
std::optional<QByteArray> readAll(int fd, const QDeadlineTimer& deadline)
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        pollfd p { fd, POLLIN, 0 };
        // Each round waits only for what is left of the deadline. A deadline that has passed gives
        // 0, so poll takes what is ready and does not wait.
        const int remaining = int(std::max<qint64>(0, deadline.remainingTime()));
        const int ready = ::poll(&p, 1, remaining);
        if (ready <= 0) {
            return std::nullopt;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that the writers have closed their ends, which is how a transfer finishes.
        if (n <= 0) {
            return data;
        }
        data.append(buffer, qsizetype(n));
    }
}

void writeAll(int fd, const QByteArray& data)
{
    // blocking, so that a reader that takes its time gets everything
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A pipe may take only part of the data: if 4 of 10 bytes go through, the next write starts at
    // offset 4 with 6 left.
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, std::size_t(data.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // With SIGPIPE ignored, a reader that has gone shows up here as an error, and the rest is
        // dropped.
        if (n <= 0) {
            return;
        }
        written += n;
    }
}

} // namespace

struct WaylandDataControlPasteboard::Worker {
    explicit Worker(int readBudgetMs)
        : readBudgetMs(readBudgetMs)
    {
        // a reader that goes away while we write must not end the process
        std::signal(SIGPIPE, SIG_IGN);
        // The constructor of the event thread returns only after setUp has run, so available is
        // settled once the Worker exists.
        events = std::make_unique<WaylandEventThread>(
            "WlClipboard", [this](WaylandSession::Connection& connection) { return setUp(connection); },
            [this] { tearDown(); });
    }
    // Joins the thread, with tearDown as its last work, while the members it uses are still alive.
    ~Worker() { events.reset(); }

    // ---- any thread ----
    // Runs `task` on the thread and waits for it, at most `bound`.
    void call(std::function<void()> task, std::chrono::milliseconds bound = std::chrono::milliseconds(500))
    {
        events->call(std::move(task), bound);
    }

    // ---- the thread ----
    WaylandSession::Connection& connection() { return events->connection(); }

    bool setUp(WaylandSession::Connection& connection)
    {
        if (connection.isConnected()) {
            manager = static_cast<zwlr_data_control_manager_v1*>(
                connection.bind(&zwlr_data_control_manager_v1_interface, 1));
        }
        // The device belongs to a seat. Without one it stays null, and the clipboard counts as
        // unavailable even though the manager was bound.
        if (manager != nullptr && connection.seat() != nullptr) {
            device = zwlr_data_control_manager_v1_get_data_device(manager, connection.seat());
            static const zwlr_data_control_device_v1_listener listener { &Worker::onDataOffer, &Worker::onSelection,
                &Worker::onFinished, &Worker::onPrimarySelection };
            zwlr_data_control_device_v1_add_listener(device, &listener, this);
            // the current selection is announced at once
            wl_display_roundtrip(connection.display());
        }
        // The lock is for the flag only, which other threads read; the protocol pointers stay on
        // this thread.
        std::lock_guard lock(mutex);
        available = device != nullptr;
        return available;
    }

    // Runs on the event thread before its connection closes, and destroys the objects made from
    // the manager before the manager itself.
    void tearDown()
    {
        if (source != nullptr) {
            zwlr_data_control_source_v1_destroy(source);
            source = nullptr;
        }
        // Holds just the offers that no selection event has claimed yet; onSelection takes its
        // offer out and destroys it itself.
        for (auto it = offerTypes.begin(); it != offerTypes.end(); ++it) {
            zwlr_data_control_offer_v1_destroy(it.key());
        }
        offerTypes.clear();
        if (device != nullptr) {
            zwlr_data_control_device_v1_destroy(device);
            device = nullptr;
        }
        if (manager != nullptr) {
            zwlr_data_control_manager_v1_destroy(manager);
            manager = nullptr;
        }
        std::lock_guard lock(mutex);
        available = false;
    }

    // Offers `item` as the selection (an empty item clears it).
    void own(const Item& item)
    {
        // A source stands for one selection and its fixed list of types, so each write replaces
        // it.
        if (source != nullptr) {
            zwlr_data_control_source_v1_destroy(source);
            source = nullptr;
        }
        {
            std::lock_guard lock(mutex);
            ownItem = item;
            // The copy is updated right here, so items() returns what was written without waiting
            // for the compositor to announce it.
            current = item.isEmpty() ? Copy {} : Copy { Owner::ours, item };
            reading = false;
        }
        if (item.isEmpty()) {
            // A null source clears the selection.
            zwlr_data_control_device_v1_set_selection(device, nullptr);
            return;
        }
        source = zwlr_data_control_manager_v1_create_data_source(manager);
        static const zwlr_data_control_source_v1_listener listener { &Worker::onSend, &Worker::onCancelled };
        zwlr_data_control_source_v1_add_listener(source, &listener, this);
        // The types have to be offered before set_selection; adding one afterwards is a protocol
        // error.
        for (const auto& [type, data] : item) {
            zwlr_data_control_source_v1_offer(source, type.toUtf8().constData());
        }
        zwlr_data_control_device_v1_set_selection(device, source);
    }

    static void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* self = static_cast<Worker*>(data);
        static const zwlr_data_control_offer_v1_listener listener { &Worker::onOffer };
        // The entry must exist before the offer's types arrive. The order of events is the offer,
        // then one onOffer for each type, then onSelection with the same offer.
        self->offerTypes.insert(offer, {});
        zwlr_data_control_offer_v1_add_listener(offer, &listener, self);
    }
    static void onOffer(void* data, zwlr_data_control_offer_v1* offer, const char* type)
    {
        static_cast<Worker*>(data)->offerTypes[offer].append(QString::fromUtf8(type));
    }
    static void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* self = static_cast<Worker*>(data);
        if (offer == nullptr) {
            std::lock_guard lock(self->mutex);
            // While we hold a source, an empty selection leaves our copy alone.
            if (self->source == nullptr) {
                self->current = {};
            }
            return;
        }
        // Taking the entry out passes the offer to this function, so each path below destroys it
        // once and tearDown does not see it again.
        const QStringList types = self->offerTypes.take(offer);
        // Any offer that arrives while source is set counts as ours, so onCancelled has to clear
        // source before a foreign offer is handled.
        if (self->source != nullptr) {
            // our own offer coming back: never read through the compositor (it would count as
            // a read by another client)
            zwlr_data_control_offer_v1_destroy(offer);
            return;
        }
        {
            // The lock is not kept during the reads below. Callers can therefore still get at the
            // mutex, see that a read is under way and give up.
            std::lock_guard lock(self->mutex);
            self->reading = true;
        }
        Item item;
        // One deadline serves all types together: with 2000 ms, a first type that takes 1500 ms
        // leaves 500 ms for the rest.
        const QDeadlineTimer deadline(self->readBudgetMs);
        for (const QString& type : types) {
            int pipeFds[2];
            if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
                break;
            }
            // libwayland duplicates the descriptor for the request, so our write end can close at
            // once. It has to, because the read would never reach its end while we held it open.
            // The flush then sends the request out before we wait for an answer to it.
            zwlr_data_control_offer_v1_receive(offer, type.toUtf8().constData(), pipeFds[1]);
            ::close(pipeFds[1]);
            wl_display_flush(self->connection().display());
            const std::optional<QByteArray> body = readAll(pipeFds[0], deadline);
            ::close(pipeFds[0]);
            if (!body) {
                // The types read so far are kept; this one and those after it are left out.
                break;
            }
            item.append({ type, *body });
        }
        zwlr_data_control_offer_v1_destroy(offer);
        std::lock_guard lock(self->mutex);
        self->current = Copy { Owner::foreign, item };
        self->reading = false;
        self->changed.notify_all();
    }
    static void onFinished(void*, zwlr_data_control_device_v1*) { }
    static void onPrimarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        if (offer != nullptr) {
            // The primary selection is not followed. Its offer is forgotten and destroyed so that
            // it does not pile up in offerTypes.
            static_cast<Worker*>(data)->offerTypes.remove(offer);
            zwlr_data_control_offer_v1_destroy(offer);
        }
    }
    static void onSend(void* data, zwlr_data_control_source_v1*, const char* type, int fd)
    {
        auto* self = static_cast<Worker*>(data);
        // The bytes are copied under the lock and written without it, since the write can block
        // for as long as the reader takes. A type we did not offer leaves the body empty, and the
        // reader sees the end at once.
        QByteArray body;
        {
            std::lock_guard lock(self->mutex);
            for (const auto& [offered, bytes] : self->ownItem) {
                if (offered == QString::fromUtf8(type)) {
                    body = bytes;
                    break;
                }
            }
        }
        writeAll(fd, body);
        ::close(fd);
        // Counts each request answered, including one for an unknown type or one whose reader left
        // early.
        self->servedReads.fetch_add(1);
    }
    static void onCancelled(void* data, zwlr_data_control_source_v1* cancelled)
    {
        auto* self = static_cast<Worker*>(data);
        zwlr_data_control_source_v1_destroy(cancelled);
        // From here on the next selection event is treated as foreign. The copy keeps our item
        // until that event replaces it.
        if (self->source == cancelled) {
            self->source = nullptr;
        }
    }

    enum class Owner { none, ours, foreign };
    struct Copy {
        Owner owner = Owner::none;
        Item item;
    };

    const int readBudgetMs;
    // Guards available, current, reading and ownItem, which the event thread and the callers
    // share.
    std::mutex mutex;
    // Signalled when a foreign read ends; items() waits for it.
    std::condition_variable changed;
    bool available = false;
    // the clipboard as last seen, and whether a foreign one is being read
    Copy current;
    bool reading = false;
    Item ownItem;
    // Atomic because the event thread counts while callers read it without the mutex.
    std::atomic<quint64> servedReads { 0 };

    // thread only
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    // Set from the moment we offer something until it is replaced, cleared or cancelled.
    zwlr_data_control_source_v1* source = nullptr;
    QHash<zwlr_data_control_offer_v1*, QStringList> offerTypes;

    // last: it ends first, before what its thread touches
    std::unique_ptr<WaylandEventThread> events;
};

WaylandDataControlPasteboard::WaylandDataControlPasteboard(int readBudgetMs)
    : worker_(std::make_unique<Worker>(readBudgetMs))
{
}

WaylandDataControlPasteboard::~WaylandDataControlPasteboard() = default;

bool WaylandDataControlPasteboard::isAvailable() const
{
    std::lock_guard lock(worker_->mutex);
    return worker_->available;
}

std::optional<QList<PasteboardService::Item>> WaylandDataControlPasteboard::items()
{
    std::unique_lock lock(worker_->mutex);
    // a read under way gets a moment, then nothing is saved
    if (!worker_->changed.wait_for(lock, std::chrono::milliseconds(50), [this] { return !worker_->reading; })) {
        return std::nullopt;
    }
    // A foreign selection from which nothing could be read is stored with an empty item, and is
    // reported like an empty clipboard.
    if (worker_->current.owner == Worker::Owner::none || worker_->current.item.isEmpty()) {
        return std::nullopt;
    }
    return QList<Item> { worker_->current.item };
}

void WaylandDataControlPasteboard::clearContents()
{
    // own() uses the device without a check, so it may only be handed over when there is one.
    if (isAvailable()) {
        worker_->call([this] { worker_->own({}); });
    }
}

void WaylandDataControlPasteboard::setString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    Item item;
    // The same UTF-8 bytes go under every type, so a reader gets the text whichever name it asks
    // for.
    for (const QString& type : textTypes) {
        item.append({ type, utf8 });
    }
    writeItems({ item });
}

std::optional<QString> WaylandDataControlPasteboard::string()
{
    const auto all = items();
    if (!all || all->isEmpty()) {
        return std::nullopt;
    }
    // The order of textTypes decides, not that of the offer: if a client lists text/plain first,
    // its utf-8 variant still wins.
    for (const QString& type : textTypes) {
        for (const auto& [offered, data] : all->constFirst()) {
            if (offered == type) {
                return QString::fromUtf8(data);
            }
        }
    }
    return std::nullopt;
}

void WaylandDataControlPasteboard::writeItems(const QList<Item>& items)
{
    if (!isAvailable()) {
        return;
    }
    const Item item = items.isEmpty() ? Item {} : items.constFirst();
    // The item is captured by value because the call can give up waiting before the task has run.
    worker_->call([this, item] { worker_->own(item); });
}

quint64 WaylandDataControlPasteboard::servedReadCount() const
{
    return worker_->servedReads.load();
}
