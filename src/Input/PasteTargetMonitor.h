#pragma once
#include "Input/PasteTargetObservation.h"
#include "Platform/FocusedElementReader.h"
#include "Platform/WindowListService.h"

#include <functional>
#include <memory>
#include <optional>

class SerialQueue;

// Follows the frontmost application's focus changes and remembers whether the last element that
// got focus was editable, with the process and the frontmost window at that moment. Used when the
// focused element cannot be read on request. One shared instance for the process (created on
// first use, never destroyed) on the installed desktop platform's services: each install of
// other services rebinds it to them, so that it keeps none that were uninstalled (their threads
// end with them, at quit too); tests make their own.
//
// Threads: the state is the main thread's. The reader's focus events are judged on the reader's
// thread and handed to the main thread. What the window system has to tell (the frontmost application after an
// activation change or a focus event, the frontmost window of a focused process) is asked on the lookup queue, over a
// connection of its own where the window list offers one, and the answers are applied on the main thread in the order
// the changes came: the main thread never waits on the window system here. Without a lookup queue the lookups run at
// once on the main thread.
class PasteTargetMonitor {
public:
    struct Hooks {
        std::shared_ptr<FocusedElementReader> reader;
        // Tells of activation changes.
        std::shared_ptr<WindowListService> windows;
        // The frontmost window of a process (nullopt when none qualifies); where the lookups run.
        std::function<std::optional<quint32>(qint64)> windowIDForProcess;
        // Whether a focused element will take pasted text; on the reader's thread.
        std::function<bool(const AccessibleElementRef&)> isPasteTarget;
        // The frontmost application, where the lookups run; none: `windows` answers.
        std::function<std::optional<WindowListService::ActiveApplication>()> frontmostApplication = {};
        // Where the lookups run; none: at once, on the main thread.
        std::shared_ptr<SerialQueue> lookups = {};
    };

    explicit PasteTargetMonitor(Hooks hooks);
    ~PasteTargetMonitor();
    static PasteTargetMonitor& shared();
    // Lets go of the hooks and of what is under way with them and takes `hooks`, listening again
    // if it was started; follows no process until the next change. Main thread.
    void rebind(Hooks hooks);
    // The installed desktop platform's: its focus reader and window list, the lookups on a queue
    // of their own reading a window-list connection of their own.
    static Hooks platformHooks();

    // Listens to activation and focus changes and syncs once; a no-op after the first time.
    void start();
    // The same with the frontmost application's process already looked up (off the main thread):
    // it is followed at once, without asking the window system again.
    void start(std::optional<qint64> frontmostProcessID);
    // Looks up the frontmost application and follows it once the answer is in.
    void syncFrontmostApplication();
    // Follows `processID` as the frontmost application (none: this one or no application).
    void follow(std::optional<qint64> processID);
    void clearObservation();
    void recordDirectFocusedTarget(qint64 processID, std::optional<quint32> windowID);
    std::optional<PasteTargetObservation> currentObservation() const { return observation_; }
    std::optional<qint64> observedProcessID() const { return observedProcessID_; }
    bool isStarted() const { return isStarted_; }

private:
    // What a focus event's lookups found.
    struct FocusLookup {
        std::optional<qint64> frontmostProcessID;
        std::optional<quint32> windowID;
    };

    // Listens to activation and focus changes; false when it already did.
    bool listen();
    // A focus event of `processID`, judged; main thread.
    void focusJudged(qint64 processID, bool editable);
    void applyFocus(qint64 processID, bool editable, const FocusLookup& found);
    // Runs `work` where the lookups run and `apply` with its result on the main thread while
    // this monitor lives.
    template <class T> void lookUp(std::function<T()> work, std::function<void(PasteTargetMonitor&, const T&)> apply);
    // The frontmost application's process, this application's and none left out.
    static std::optional<qint64> processOf(const std::optional<WindowListService::ActiveApplication>& application);
    std::function<std::optional<qint64>()> frontmostProcessLookup() const;

    Hooks hooks_;
    std::optional<qint64> observedProcessID_;
    std::optional<PasteTargetObservation> observation_;
    bool isStarted_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
