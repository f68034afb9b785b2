#pragma once
#include "Input/PasteTargetObservation.h"
#include "Platform/FocusedElementReader.h"

#include <functional>
#include <memory>
#include <optional>

class WindowListService;

// Follows the frontmost application's focus changes and remembers whether the last element that
// got focus was editable, with the process and the frontmost window at that moment. Used when the
// focused element cannot be read on request. One shared instance for the process (created on
// first use, never destroyed); tests make their own. Main thread only; the reader's focus events
// are judged on the reader's thread and brought here.
class PasteTargetMonitor {
public:
    struct Hooks {
        std::shared_ptr<FocusedElementReader> reader;
        std::shared_ptr<WindowListService> windows;
        // The frontmost window of a process (nullopt when none qualifies).
        std::function<std::optional<quint32>(qint64)> windowIDForProcess;
        // Whether a focused element will take pasted text.
        std::function<bool(const AccessibleElementRef&)> isPasteTarget;
    };

    explicit PasteTargetMonitor(Hooks hooks);
    static PasteTargetMonitor& shared();

    // Listens to activation and focus changes and syncs once; a no-op after the first time.
    void start();
    // The same with the frontmost application's process already looked up (off the main thread):
    // it is followed at once, without asking the window system again.
    void start(std::optional<qint64> frontmostProcessID);
    // Looks up the frontmost application (a window-system round trip) and follows it.
    void syncFrontmostApplication();
    // Follows `processID` as the frontmost application (none: this one or no application).
    void follow(std::optional<qint64> processID);
    void handle(qint64 processID, FocusedElementReader::Notification notification, const AccessibleElementRef& element);
    // The same once the element was judged (editable: it takes pasted text).
    void handleJudged(qint64 processID, FocusedElementReader::Notification notification, bool editable);
    void clearObservation();
    void recordDirectFocusedTarget(qint64 processID, std::optional<quint32> windowID);
    std::optional<PasteTargetObservation> currentObservation() const { return observation_; }
    std::optional<qint64> observedProcessID() const { return observedProcessID_; }
    bool isStarted() const { return isStarted_; }

private:
    // Listens to activation and focus changes; false when it already did.
    bool listen();
    std::optional<qint64> frontmostProcessID() const;

    Hooks hooks_;
    std::optional<qint64> observedProcessID_;
    std::optional<PasteTargetObservation> observation_;
    bool isStarted_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
