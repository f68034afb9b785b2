#include "Input/PasteTargetMonitor.h"

#include "Input/FocusedElementLocator.h"
#include "Platform/DesktopPlatform.h"
#include "Support/MainThread.h"
#include "Support/SerialQueue.h"

#include <QCoreApplication>

namespace {

// The window list the lookups read: a connection of their own, opened on the lookup thread at
// the first lookup, or the shared one where the service has none to open. Lookup thread only.
class LookupWindows {
public:
    explicit LookupWindows(std::shared_ptr<WindowListService> shared)
        : shared_(std::move(shared))
    {
    }
    WindowListService& get()
    {
        if (!opened_) {
            opened_ = true;
            own_ = shared_->openSeparateReader();
        }
        return own_ ? *own_ : *shared_;
    }

private:
    std::shared_ptr<WindowListService> shared_;
    std::unique_ptr<WindowListService> own_;
    bool opened_ = false;
};

} // namespace

PasteTargetMonitor::PasteTargetMonitor(Hooks hooks)
    : hooks_(std::move(hooks))
{
}

PasteTargetMonitor::~PasteTargetMonitor() = default;

PasteTargetMonitor::Hooks PasteTargetMonitor::platformHooks()
{
    const auto& services = DesktopPlatform::services();
    Hooks hooks {
        .reader = services.focusReader,
        .windows = services.windows,
        .windowIDForProcess = [](qint64) { return std::optional<quint32>(); },
        .isPasteTarget
        = [](const AccessibleElementRef& element) { return FocusedElementLocator::isObservedPasteTarget(element); },
        .frontmostApplication = [] { return std::optional<WindowListService::ActiveApplication>(); },
        .lookups = nullptr,
    };
    if (services.windows) {
        auto windows = std::make_shared<LookupWindows>(services.windows);
        hooks.windowIDForProcess = [windows](qint64 pid) -> std::optional<quint32> {
            const auto reference = FocusedElementLocator::windowReference(windows->get().windowList(), pid);
            return reference ? std::optional<quint32>(reference->windowID) : std::nullopt;
        };
        hooks.frontmostApplication = [windows] { return windows->get().activeApplication(); };
        hooks.lookups = std::make_shared<SerialQueue>(QStringLiteral("VorntSaffel.pasteTargets"));
    }
    return hooks;
}

PasteTargetMonitor& PasteTargetMonitor::shared()
{
    static auto* monitor = [] {
        auto* made = new PasteTargetMonitor(platformHooks());
        DesktopPlatform::whenInstalled([made] { made->rebind(platformHooks()); });
        return made;
    }();
    return *monitor;
}

void PasteTargetMonitor::rebind(Hooks hooks)
{
    MainThread::assertCurrent();
    const bool wasStarted = isStarted_;
    // what the old services still deliver finds this monitor gone
    alive_ = std::make_shared<int>(0);
    Hooks old = std::exchange(hooks_, std::move(hooks));
    if (old.reader) {
        old.reader->setFocusHandler({});
    }
    if (old.windows) {
        old.windows->setActivationHandler({});
    }
    isStarted_ = false;
    observedProcessID_.reset();
    observation_.reset();
    if (wasStarted) {
        start();
    }
    // `old` ends here, on the main thread: its lookup queue runs what it was given and joins;
    // the reader and the window list end with their last holder
}

void PasteTargetMonitor::start()
{
    if (listen()) {
        syncFrontmostApplication();
    }
}

void PasteTargetMonitor::start(std::optional<qint64> frontmostProcessID)
{
    listen();
    follow(frontmostProcessID);
}

bool PasteTargetMonitor::listen()
{
    MainThread::assertCurrent();
    if (isStarted_) {
        return false;
    }
    isStarted_ = true;
    std::weak_ptr<int> alive = alive_;
    if (hooks_.windows) {
        hooks_.windows->setActivationHandler([this, alive] {
            if (!alive.expired()) {
                syncFrontmostApplication();
            }
        });
    }
    if (hooks_.reader) {
        // on the reader's thread: the element is judged there
        hooks_.reader->setFocusHandler([this, alive, isPasteTarget = hooks_.isPasteTarget](qint64 pid,
                                           AccessibleElementRef element, FocusedElementReader::Notification) {
            if (alive.expired()) {
                return;
            }
            const bool editable = element && isPasteTarget && isPasteTarget(element);
            // The lookups are asked from the main thread, whose hooks they are (rebind replaces
            // them); the handler holds nothing of them, so that none ends on the reader's thread.
            if (MainThread::isCurrent()) {
                focusJudged(pid, editable);
                return;
            }
            MainThread::post([this, alive, pid, editable] {
                if (!alive.expired()) {
                    focusJudged(pid, editable);
                }
            });
        });
    }
    return true;
}

template <class T>
void PasteTargetMonitor::lookUp(std::function<T()> work, std::function<void(PasteTargetMonitor&, const T&)> apply)
{
    std::weak_ptr<int> alive = alive_;
    auto deliver = [this, alive, apply = std::move(apply)](T found) {
        if (!alive.expired()) {
            apply(*this, found);
        }
    };
    if (hooks_.lookups) {
        // One queue for every lookup, and its answers posted in turn: they are applied in the
        // order the changes came.
        hooks_.lookups->async([work = std::move(work), deliver = std::move(deliver)]() mutable {
            MainThread::post([deliver = std::move(deliver), found = work()]() mutable { deliver(std::move(found)); });
        });
        return;
    }
    if (MainThread::isCurrent()) {
        deliver(work());
    } else {
        MainThread::post([work = std::move(work), deliver = std::move(deliver)]() mutable { deliver(work()); });
    }
}

std::optional<qint64> PasteTargetMonitor::processOf(
    const std::optional<WindowListService::ActiveApplication>& application)
{
    if (!application || application->processID <= 0 || application->processID == QCoreApplication::applicationPid()) {
        return std::nullopt;
    }
    return application->processID;
}

std::function<std::optional<qint64>()> PasteTargetMonitor::frontmostProcessLookup() const
{
    if (hooks_.frontmostApplication) {
        return [front = hooks_.frontmostApplication] { return processOf(front()); };
    }
    return [windows = hooks_.windows] { return windows ? processOf(windows->activeApplication()) : std::nullopt; };
}

void PasteTargetMonitor::syncFrontmostApplication()
{
    lookUp<std::optional<qint64>>(frontmostProcessLookup(),
        [](PasteTargetMonitor& monitor, const std::optional<qint64>& pid) { monitor.follow(pid); });
}

void PasteTargetMonitor::follow(std::optional<qint64> pid)
{
    if (pid && (*pid <= 0 || *pid == QCoreApplication::applicationPid())) {
        pid.reset();
    }
    if (!pid) {
        clearObservation();
        return;
    }
    if (observedProcessID_ != pid) {
        // Focus events of every application arrive through one listener; following a process
        // means remembering which one counts.
        observedProcessID_ = pid;
        clearObservation();
    }
}

void PasteTargetMonitor::focusJudged(qint64 processID, bool editable)
{
    // Both are asked: whether the frontmost application is needed is only known on the main
    // thread, when the answer comes.
    lookUp<FocusLookup>(
        [front = frontmostProcessLookup(), windowFor = hooks_.windowIDForProcess, processID] {
            return FocusLookup { front(), windowFor ? windowFor(processID) : std::nullopt };
        },
        [processID, editable](
            PasteTargetMonitor& monitor, const FocusLookup& found) { monitor.applyFocus(processID, editable, found); });
}

void PasteTargetMonitor::applyFocus(qint64 processID, bool editable, const FocusLookup& found)
{
    if (observedProcessID_ != processID) {
        // The focus event may come before the activation change: catch up first.
        follow(found.frontmostProcessID);
    }
    if (!observedProcessID_ || *observedProcessID_ != processID) {
        return;
    }
    observation_ = PasteTargetObservation { processID, found.windowID,
        editable ? PasteTargetObservation::Status::editable : PasteTargetObservation::Status::nonEditable };
}

void PasteTargetMonitor::clearObservation()
{
    observation_.reset();
}

void PasteTargetMonitor::recordDirectFocusedTarget(qint64 processID, std::optional<quint32> windowID)
{
    observation_ = PasteTargetObservation { processID, windowID, PasteTargetObservation::Status::editable };
}
