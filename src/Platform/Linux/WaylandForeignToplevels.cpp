/*
 * Follows the compositor's list of windows and keeps a sorted copy that any thread can read. Each
 * window has an Entry on the event thread: its events fill the pending state, and a "done" event
 * makes that state current and calls publish(), which sorts the entries, swaps the snapshot under
 * the mutex and calls the change handler. Reads return the snapshot, while activate() and sync()
 * send a task to the event thread and wait for it for a limited time.
 */
#include "Platform/Linux/WaylandForeignToplevels.h"

#include "Platform/Linux/WaylandEventThread.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <mutex>

struct WaylandForeignToplevels::Worker {
    Worker()
    {
        events = std::make_unique<WaylandEventThread>(
            "WlToplevels", [this](WaylandSession::Connection& connection) { return setUp(connection); },
            [this] { tearDown(); });
    }
    ~Worker() { events.reset(); }

    // ---- the thread ----
    struct Entry {
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        // The window's listener gets the Entry as its data, so this is the way back to the list
        // and to publish().
        Worker* worker = nullptr;
        // as of the last "done", and what the events since have said
        Toplevel current;
        // Collects single changes until "done", so callers do not see a window with its new title
        // but its old state.
        Toplevel pending;
        // False until the first "done"; publish() skips the window until then, as its title and
        // state may still be on their way.
        bool announced = false;
        // when it was last activated; 0: never
        quint64 activatedAt = 0;
    };

    bool setUp(WaylandSession::Connection& connection)
    {
        if (connection.isConnected()) {
            manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
                connection.bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
        }
        if (manager != nullptr) {
            static const zwlr_foreign_toplevel_manager_v1_listener listener { &Worker::onToplevel,
                &Worker::onFinished };
            zwlr_foreign_toplevel_manager_v1_add_listener(manager, &listener, this);
            // the windows that are there are announced at once, each with its first "done"
            wl_display_roundtrip(connection.display());
            wl_display_roundtrip(connection.display());
        }
        std::lock_guard lock(mutex);
        available = manager != nullptr;
        return available;
    }

    void tearDown()
    {
        // An entry is freed either here or in onClosed, which takes it off the list first, so no
        // handle is destroyed twice.
        for (Entry* entry : std::as_const(entries)) {
            zwlr_foreign_toplevel_handle_v1_destroy(entry->handle);
            delete entry;
        }
        entries.clear();
        if (manager != nullptr) {
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
            manager = nullptr;
        }
        std::lock_guard lock(mutex);
        available = false;
        // The list becomes empty without a call to the handler.
        snapshot.clear();
    }

    // Makes the list the callers read from the entries, front to back; tells the handler when
    // it changed.
    void publish()
    {
        QList<const Entry*> order;
        for (const Entry* entry : entries) {
            if (entry->announced) {
                order.append(entry);
            }
        }
        // The active window comes first, then the others by their latest activation, then the
        // newest. If window 1 was activated before window 2, which is active now, and 3 and 4
        // never were, the order is 2, 1, 4, 3.
        std::stable_sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
            if (a->current.activated != b->current.activated) {
                return a->current.activated;
            }
            if (a->activatedAt != b->activatedAt) {
                return a->activatedAt > b->activatedAt;
            }
            return a->current.id > b->current.id;
        });
        QList<Toplevel> made;
        made.reserve(order.size());
        for (const Entry* entry : order) {
            made.append(entry->current);
        }
        std::function<void()> notify;
        {
            std::lock_guard lock(mutex);
            // A "done" that changes nothing callers can see ends here, without a notification.
            if (made == snapshot) {
                return;
            }
            snapshot = std::move(made);
            // Copied under the lock but called after it is released, so the handler can call
            // toplevels() without a deadlock. It runs on the event thread, or the thread that set
            // it would have to be waiting here.
            notify = handler;
        }
        if (notify) {
            notify();
        }
    }

    static void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* self = static_cast<Worker*>(data);
        auto* entry = new Entry;
        entry->handle = handle;
        entry->worker = self;
        // Ids count up from 1 in the order in which the windows are announced, and callers pass
        // them to activate().
        entry->pending.id = ++self->lastID;
        self->entries.append(entry);
        static const zwlr_foreign_toplevel_handle_v1_listener listener { &Worker::onTitle, &Worker::onAppID,
            &Worker::onOutputEnter, &Worker::onOutputLeave, &Worker::onState, &Worker::onDone, &Worker::onClosed,
            &Worker::onParent };
        // The entry is the listener's data and therefore must stay at the same address, which is
        // why the list holds pointers.
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, entry);
    }
    static void onFinished(void* data, zwlr_foreign_toplevel_manager_v1*)
    {
        // the compositor stopped telling: what is known stays as it is
        static_cast<Worker*>(data)->finished = true;
    }
    static void onTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title)
    {
        static_cast<Entry*>(data)->pending.title = QString::fromUtf8(title);
    }
    static void onAppID(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appID)
    {
        static_cast<Entry*>(data)->pending.appID = QString::fromUtf8(appID);
    }
    static void onOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { }
    static void onOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { }
    static void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
    {
        auto* entry = static_cast<Entry*>(data);
        // The event carries the complete set of states, so a state that is not listed is off.
        // Without this reset a window would stay activated after another one took over.
        entry->pending.activated = false;
        entry->pending.minimized = false;
        const auto* state = static_cast<const uint32_t*>(states->data);
        // The array's size is in bytes: 8 bytes hold two states.
        for (std::size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
            if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) {
                entry->pending.activated = true;
            } else if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED) {
                entry->pending.minimized = true;
            }
        }
    }
    static void onDone(void* data, zwlr_foreign_toplevel_handle_v1*)
    {
        auto* entry = static_cast<Entry*>(data);
        // Only a change to activated counts, or a window that is already active when first
        // announced. If A gets 1 and B gets 2, a new title for B leaves it at 2, and going back to
        // A gives A 3.
        if (entry->pending.activated && (!entry->current.activated || !entry->announced)) {
            entry->activatedAt = ++entry->worker->activations;
        }
        // Copied rather than moved, because the next events report only what changed and build on
        // the pending state.
        entry->current = entry->pending;
        entry->announced = true;
        entry->worker->publish();
    }
    static void onClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* entry = static_cast<Entry*>(data);
        // Saved first, since the entry is gone by the time publish() is called.
        Worker* self = entry->worker;
        self->entries.removeOne(entry);
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        delete entry;
        self->publish();
    }
    static void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) { }

    // Guards available, snapshot and handler. The entries need no lock, as only the event thread
    // uses them.
    mutable std::mutex mutex;
    bool available = false;
    QList<Toplevel> snapshot;
    std::function<void()> handler;

    // thread only
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    QList<Entry*> entries;
    quint32 lastID = 0;
    // Works as a clock for the sorting: a higher number means a later activation.
    quint64 activations = 0;
    bool finished = false;

    // last: it ends first, before what its thread touches
    std::unique_ptr<WaylandEventThread> events;
};

WaylandForeignToplevels::WaylandForeignToplevels()
    : worker_(std::make_unique<Worker>())
{
}

WaylandForeignToplevels::~WaylandForeignToplevels() = default;

bool WaylandForeignToplevels::isAvailable() const
{
    std::lock_guard lock(worker_->mutex);
    return worker_->available;
}

QList<WaylandForeignToplevels::Toplevel> WaylandForeignToplevels::toplevels() const
{
    std::lock_guard lock(worker_->mutex);
    return worker_->snapshot;
}

bool WaylandForeignToplevels::activate(quint32 id)
{
    if (!isAvailable()) {
        return false;
    }
    // (a call that outlasts its bound still runs: it writes into its own copy)
    auto asked = std::make_shared<bool>(false);
    Worker* worker = worker_.get();
    const bool ran = worker->events->call(
        [worker, id, asked] {
            wl_seat* seat = worker->events->connection().seat();
            for (Worker::Entry* entry : std::as_const(worker->entries)) {
                // Without a seat, or when the window has closed in the meantime, nothing is sent
                // and the answer is false.
                if (entry->current.id == id && seat != nullptr) {
                    zwlr_foreign_toplevel_handle_v1_activate(entry->handle, seat);
                    *asked = true;
                }
            }
        },
        std::chrono::milliseconds(500));
    // The flag is read only if the task has finished, so the two threads do not touch it at the
    // same time. True means that the request was made, not that the window has come to the front.
    return ran && *asked;
}

void WaylandForeignToplevels::setChangeHandler(std::function<void()> handler)
{
    // Setting a handler does not call it. Windows known by then have to be read with toplevels().
    std::lock_guard lock(worker_->mutex);
    worker_->handler = std::move(handler);
}

bool WaylandForeignToplevels::sync(int timeoutMs)
{
    if (!isAvailable()) {
        return false;
    }
    Worker* worker = worker_.get();
    // A round trip ends when the compositor has answered, and events it sent before the answer are
    // dispatched first. Windows whose "done" was among them are therefore in the snapshot when
    // this returns true.
    auto answered = std::make_shared<bool>(false);
    const bool ran = worker->events->call(
        [worker, answered] { *answered = wl_display_roundtrip(worker->events->connection().display()) >= 0; },
        std::chrono::milliseconds(timeoutMs));
    return ran && *answered;
}
