#pragma once
#include "Platform/PasteboardService.h"

#include <QDeadlineTimer>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

// A copy of the X11 CLIPBOARD selection whenever another client owns it, so that saving the
// clipboard never waits on another application from the main thread.
//
// A thread of its own with its own X connection is told of every change of the selection's
// owner (XFixes) and reads every target of a foreign owner, the whole read bounded by
// `readBudgetMs` (a target that has not come by then is left out). Our own ownership is never
// read through the server (it would count as a read by another application): the owner window
// that follows our first write is remembered as ours.
//
// Any thread may ask; `copy` waits at most the given time for a read under way.
class X11ClipboardMirror {
public:
    explicit X11ClipboardMirror(int readBudgetMs);
    ~X11ClipboardMirror();
    X11ClipboardMirror(const X11ClipboardMirror&) = delete;
    X11ClipboardMirror& operator=(const X11ClipboardMirror&) = delete;

    // The X connection and the selection-owner events are there.
    bool isRunning() const { return running_; }
    // Call right before this process takes the clipboard.
    void noteOwnWrite();

    enum class Owner { none, ours, foreign };
    struct Copy {
        Owner owner = Owner::none;
        // the foreign owner's representations (MIME types), complete or cut by the budget
        PasteboardService::Item item;
    };
    // The copy of the current owner's clipboard; nullopt while a foreign read is still under way
    // after `wait`.
    std::optional<Copy> copy(std::chrono::milliseconds wait);

    // The MIME type Qt uses for an X target ("UTF8_STRING" is "text/plain"); empty for targets
    // that are no representation of their own (selection plumbing, legacy text encodings).
    static QString mimeTypeOfTarget(const QString& target);

private:
    struct X;
    void run();
    void readForeignOwner(std::uint64_t generation);
    void wake();

    int readBudgetMs_;
    bool running_ = false;
    X* x_ = nullptr;
    int wakeFd_ = -1;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool ownWritePending_ = false;
    unsigned long ownWindow_ = 0;
    // raised on every change of owner; a copy belongs to one generation
    std::uint64_t generation_ = 0;
    Owner owner_ = Owner::none;
    std::uint64_t copiedGeneration_ = 0;
    PasteboardService::Item copied_;

    std::thread thread_;
};
