/*
 * Turns each change of clipboard owner into a new generation number and, when the owner is another
 * client, fetches its targets one after another into `copied_`. The constructor sets up the X
 * connection before the thread starts, the thread alone uses it while it runs, and the destructor
 * frees it after the join. What callers and the thread share is guarded by `mutex_`, and
 * `changed_` tells waiting callers of news. A new owner that shows up during a read ends that read
 * and is taken up by the loop afterwards, so reads do not nest.
 */
#include "Platform/Linux/X11ClipboardMirror.h"

#include "Platform/Linux/X11FixesDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <functional>
#include <vector>

// Filled by the constructor, then left to the thread until it is joined. `display` stays null when
// the open failed, and the destructor checks for that.
struct X11ClipboardMirror::X {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0;
    Atom targets = 0;
    // The property on our window where owners put their answers; one name serves every conversion,
    // so conversions run one at a time.
    Atom property = 0;
    Atom incr = 0;
    // XFixes events have no fixed numbers: the type of an owner change is this base plus
    // XFixesSelectionNotify.
    int fixesEventBase = 0;
    // an owner change seen in the middle of a read: handled once the read gave up
    std::optional<Window> pendingOwner;
};

namespace {

// The value of one property. `bytes` is filled for every format, `atoms` for 32-bit items only,
// where the TARGETS list needs it.
struct Property {
    Atom type = None;
    int format = 0;
    QByteArray bytes;
    std::vector<Atom> atoms;
};

// Reads and deletes the property; 32-bit items come as longs from Xlib.
std::optional<Property> takeProperty(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 0x1fffffff asks for just under 2 GiB and one call gets
    // the whole value. True deletes the property once it is read to its end, which in a transfer
    // by pieces asks for the next one.
    if (XGetWindowProperty(
            display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &count, &after, &data)
        != Success) {
        return std::nullopt;
    }
    // A property that does not exist still gives a result, with type None and no bytes; nullopt
    // means that the request itself failed.
    Property result;
    result.type = type;
    result.format = format;
    if (data != nullptr) {
        if (format == 8) {
            result.bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count));
        } else if (format == 16) {
            const auto* shorts = reinterpret_cast<const short*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                result.bytes.append(reinterpret_cast<const char*>(&shorts[i]), 2);
            }
        } else if (format == 32) {
            // A long has 8 bytes on 64-bit Linux, so a raw copy would put padding between the
            // items. Each is cut to 4 bytes: two items give 8 bytes, not 16.
            const auto* longs = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                result.atoms.push_back(Atom(longs[i]));
                const auto value = std::uint32_t(longs[i]);
                result.bytes.append(reinterpret_cast<const char*>(&value), 4);
            }
        }
        XFree(data);
    }
    return result;
}

} // namespace

X11ClipboardMirror::X11ClipboardMirror(int readBudgetMs)
    : readBudgetMs_(readBudgetMs)
    , x_(new X)
{
    x_->display = X11FixesDisplay::open(&x_->fixesEventBase);
    // Without a connection no thread starts and `owner_` stays none, so `copy` answers at once
    // with an empty item.
    if (x_->display == nullptr) {
        return;
    }
    // This window is not mapped and only receives answers. It needs PropertyChangeMask because the
    // pieces of large data are announced by PropertyNotify alone.
    x_->window = XCreateSimpleWindow(x_->display, DefaultRootWindow(x_->display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(x_->display, x_->window, PropertyChangeMask);
    x_->clipboard = XInternAtom(x_->display, "CLIPBOARD", False);
    x_->targets = XInternAtom(x_->display, "TARGETS", False);
    x_->property = XInternAtom(x_->display, "VORNTSAFFEL_CLIPBOARD_COPY", False);
    x_->incr = XInternAtom(x_->display, "INCR", False);
    XFixesSelectSelectionInput(x_->display, x_->window, x_->clipboard,
        XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
            | XFixesSelectionClientCloseNotifyMask);
    XFlush(x_->display);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The thread sleeps without a timeout, and only the eventfd lets the destructor end that
    // sleep. If there is none, the thread is not started, as it could not be joined.
    running_ = wakeFd_ >= 0;
    if (running_) {
        thread_ = std::thread([this] { run(); });
    }
}

X11ClipboardMirror::~X11ClipboardMirror()
{
    {
        std::lock_guard lock(mutex_);
        // Set before the wake, so that the woken thread finds it; callers waiting in `copy` are
        // let go by it too.
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
    if (x_->display != nullptr) {
        XDestroyWindow(x_->display, x_->window);
        XCloseDisplay(x_->display);
    }
    delete x_;
}

// The eventfd keeps its count until it is read, so a wake that comes just before the thread's poll
// is not lost.
void X11ClipboardMirror::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

void X11ClipboardMirror::noteOwnWrite()
{
    std::lock_guard lock(mutex_);
    // Once our window is known, its id tells our later writes and the flag is not needed. A change
    // to no owner leaves the flag set for the owner that follows.
    if (ownWindow_ == 0) {
        ownWritePending_ = true;
    }
}

std::optional<X11ClipboardMirror::Copy> X11ClipboardMirror::copy(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    // For a foreign owner this waits until the copy catches up: with generation 5 current and 4
    // copied, the copy is the previous owner's and is not handed out. A stop ends the wait as
    // well, with nullopt.
    changed_.wait_for(
        lock, wait, [this] { return stopping_ || owner_ != Owner::foreign || copiedGeneration_ == generation_; });
    if (owner_ != Owner::foreign) {
        return Copy { owner_, {} };
    }
    if (copiedGeneration_ == generation_) {
        return Copy { Owner::foreign, copied_ };
    }
    return std::nullopt;
}

QString X11ClipboardMirror::mimeTypeOfTarget(const QString& target)
{
    // This name has no slash, so the test below would drop it as it drops TARGETS or STRING.
    if (target == QLatin1String("UTF8_STRING")) {
        return QStringLiteral("text/plain");
    }
    // Qt's own image format stands for the image types it is made from, which are kept.
    if (!target.contains(QLatin1Char('/')) || target == QLatin1String("application/x-qt-image")) {
        return {};
    }
    return target;
}

void X11ClipboardMirror::run()
{
    pthread_setname_np(pthread_self(), "clipboard-copy");
    Display* display = x_->display;
    const auto ownerChanged = [this](Window owner) {
        std::uint64_t generation = 0;
        bool foreign = false;
        {
            std::lock_guard lock(mutex_);
            // Raised even when the same window takes the clipboard again, since its content may be
            // new; any earlier copy is out of date from here.
            generation = ++generation_;
            if (owner == None) {
                owner_ = Owner::none;
            } else if (ownWindow_ != 0 && owner == ownWindow_) {
                owner_ = Owner::ours;
            } else if (ownWritePending_) {
                ownWindow_ = owner;
                ownWritePending_ = false;
                owner_ = Owner::ours;
            } else {
                owner_ = Owner::foreign;
                foreign = true;
            }
        }
        changed_.notify_all();
        // The read may last the whole budget and takes the lock itself, so it runs after the lock
        // is released. Until it is done, callers see a foreign owner without a copy and wait.
        if (foreign) {
            readForeignOwner(generation);
        }
    };

    // An owner from before the thread started sends no event, so it is asked for once.
    ownerChanged(XGetSelectionOwner(display, x_->clipboard));
    for (;;) {
        while (x_->pendingOwner || XPending(display) > 0) {
            if (x_->pendingOwner) {
                // Emptied before the call, because the read inside it may store the next owner
                // here.
                ownerChanged(*std::exchange(x_->pendingOwner, std::nullopt));
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == x_->fixesEventBase + XFixesSelectionNotify) {
                ownerChanged(reinterpret_cast<XFixesSelectionNotifyEvent*>(&event)->owner);
            }
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        // Poll sees only the socket, not the events Xlib has already read from it, so the queue
        // has to be empty before this sleep.
        pollfd fds[2] = { { ConnectionNumber(display), POLLIN, 0 }, { wakeFd_, POLLIN, 0 } };
        poll(fds, 2, -1);
        std::uint64_t drained = 0;
        // The eventfd does not block: without a wake the read just fails. After a wake it resets
        // the count, which would otherwise make every later poll return at once.
        [[maybe_unused]] const auto read = ::read(wakeFd_, &drained, sizeof drained);
    }
}

void X11ClipboardMirror::readForeignOwner(std::uint64_t generation)
{
    Display* display = x_->display;
    // One deadline covers all targets: with a budget of 1000 ms, an owner that takes 900 for the
    // first leaves 100 for the rest.
    const QDeadlineTimer deadline(readBudgetMs_);

    // Waits for the event `accept` takes; false on the deadline, a stop, or a change of owner
    // (kept for the loop).
    const auto waitFor = [&](const std::function<bool(const XEvent&)>& accept) {
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == x_->fixesEventBase + XFixesSelectionNotify) {
                    x_->pendingOwner = reinterpret_cast<XFixesSelectionNotifyEvent*>(&event)->owner;
                    return false;
                }
                // An event that is not accepted is dropped, such as the notice of our own deletion
                // of the property.
                if (accept(event)) {
                    return true;
                }
            }
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    return false;
                }
            }
            const qint64 remaining = deadline.remainingTime();
            if (remaining <= 0) {
                return false;
            }
            pollfd fds[2] = { { ConnectionNumber(display), POLLIN, 0 }, { wakeFd_, POLLIN, 0 } };
            poll(fds, 2, int(remaining));
        }
    };
    const auto convert = [&](Atom target) -> std::optional<Property> {
        XConvertSelection(display, x_->clipboard, target, x_->property, x_->window, CurrentTime);
        XFlush(display);
        XEvent notify;
        if (!waitFor([&](const XEvent& event) {
                if (event.type == SelectionNotify && event.xselection.requestor == x_->window) {
                    notify = event;
                    return true;
                }
                return false;
            })) {
            return std::nullopt;
        }
        // The owner's way of saying that it cannot give this target.
        if (notify.xselection.property == None) {
            return std::nullopt;
        }
        auto property = takeProperty(display, x_->window, x_->property);
        // INCR means that the property held no data but only announced pieces; the deletion just
        // done asks for the first one.
        if (!property || property->type != x_->incr) {
            return property;
        }
        // Large data comes in pieces: each deletion asks for the next, an empty piece ends it.
        Property whole;
        for (;;) {
            if (!waitFor([&](const XEvent& event) {
                    // Deleting the property sends PropertyNotify too, with another state, so only
                    // new values count as pieces.
                    return event.type == PropertyNotify && event.xproperty.window == x_->window
                        && event.xproperty.atom == x_->property && event.xproperty.state == PropertyNewValue;
                })) {
                // Pieces that came before a break are thrown away, so a representation is kept
                // whole or not at all.
                return std::nullopt;
            }
            auto piece = takeProperty(display, x_->window, x_->property);
            if (!piece) {
                return std::nullopt;
            }
            if (piece->bytes.isEmpty()) {
                return whole;
            }
            whole.type = piece->type;
            whole.format = piece->format;
            whole.bytes += piece->bytes;
        }
    };

    PasteboardService::Item item;
    if (const auto targets = convert(x_->targets)) {
        for (const Atom target : targets->atoms) {
            // After a change of owner the remaining targets are those of an owner that is gone, so
            // the whole read ends.
            if (deadline.hasExpired() || x_->pendingOwner) {
                break;
            }
            char* name = XGetAtomName(display, target);
            if (name == nullptr) {
                continue;
            }
            const QString type = mimeTypeOfTarget(QString::fromLatin1(name));
            XFree(name);
            // Two targets may stand for one type: with UTF8_STRING and text/plain both listed, the
            // first that delivers is kept, and the second is asked only if the first failed.
            if (type.isEmpty() || std::ranges::any_of(item, [&](const auto& kept) { return kept.first == type; })) {
                continue;
            }
            if (const auto data = convert(target)) {
                item.append({ type, data->bytes });
            }
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (generation_ == generation) {
            // Stored even when it is empty or cut short, so that callers of `copy` are released
            // instead of waiting out their time.
            copied_ = item;
            copiedGeneration_ = generation;
        }
    }
    changed_.notify_all();
}
