#include "Input/PasteTargetMonitor.h"

#include "Input/FocusedElementLocator.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/WindowListService.h"
#include "Support/MainThread.h"

#include <QCoreApplication>

PasteTargetMonitor::PasteTargetMonitor(Hooks hooks)
    : hooks_(std::move(hooks))
{
}

PasteTargetMonitor& PasteTargetMonitor::shared()
{
    static auto* monitor = [] {
        const auto& services = DesktopPlatform::services();
        auto windows = services.windows;
        return new PasteTargetMonitor(Hooks{
            services.focusReader,
            windows,
            [windows](qint64 pid) -> std::optional<quint32> {
                if (!windows) {
                    return std::nullopt;
                }
                const auto reference = FocusedElementLocator::windowReference(windows->windowList(), pid);
                return reference ? std::optional<quint32>(reference->windowID) : std::nullopt;
            },
            [](const AccessibleElementRef& element) { return FocusedElementLocator::isObservedPasteTarget(element); },
        });
    }();
    return *monitor;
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
        // on the reader's thread: the element is judged there, the observation kept here
        hooks_.reader->setFocusHandler([this, alive, isPasteTarget = hooks_.isPasteTarget](
                                           qint64 pid, AccessibleElementRef element,
                                           FocusedElementReader::Notification notification) {
            const bool editable = element && isPasteTarget && isPasteTarget(element);
            auto apply = [this, alive, pid, notification, editable] {
                if (!alive.expired()) {
                    handleJudged(pid, notification, editable);
                }
            };
            if (MainThread::isCurrent()) {
                apply();
            } else {
                MainThread::post(std::move(apply));
            }
        });
    }
    return true;
}

std::optional<qint64> PasteTargetMonitor::frontmostProcessID() const
{
    if (!hooks_.windows) {
        return std::nullopt;
    }
    const auto active = hooks_.windows->activeApplication();
    if (!active || active->processID <= 0 || active->processID == QCoreApplication::applicationPid()) {
        return std::nullopt;
    }
    return active->processID;
}

void PasteTargetMonitor::syncFrontmostApplication()
{
    follow(frontmostProcessID());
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

void PasteTargetMonitor::handle(qint64 processID, FocusedElementReader::Notification notification,
                                const AccessibleElementRef& element)
{
    handleJudged(processID, notification, element && hooks_.isPasteTarget && hooks_.isPasteTarget(element));
}

void PasteTargetMonitor::handleJudged(qint64 processID, FocusedElementReader::Notification, bool editable)
{
    if (observedProcessID_ != processID) {
        // The focus event may come before the activation change: catch up first.
        syncFrontmostApplication();
    }
    if (!observedProcessID_ || *observedProcessID_ != processID) {
        return;
    }
    const std::optional<quint32> windowID
        = hooks_.windowIDForProcess ? hooks_.windowIDForProcess(processID) : std::nullopt;
    observation_ = PasteTargetObservation{processID, windowID,
                                          editable ? PasteTargetObservation::Status::editable
                                                   : PasteTargetObservation::Status::nonEditable};
}

void PasteTargetMonitor::clearObservation()
{
    observation_.reset();
}

void PasteTargetMonitor::recordDirectFocusedTarget(qint64 processID, std::optional<quint32> windowID)
{
    observation_ = PasteTargetObservation{processID, windowID, PasteTargetObservation::Status::editable};
}
