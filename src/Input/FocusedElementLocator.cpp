/*
 * Finds the frontmost application, its window and its focused element, and derives from them
 * whether a paste would reach an editable field and what to record about a paste. Look-ups start
 * at frontmost(), whose process ID then selects the window and the element. The paste check works
 * in two stages: the first gathers plain facts through the services, the second combines them with
 * the monitor's last observation and calls the answer. The choice of window and the final verdict
 * are made from passed-in data alone.
 */
#include "Input/FocusedElementLocator.h"

#include "Input/PasteTargetMonitor.h"
#include "Input/TextPaster.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/PermissionChecker.h"
#include "Platform/WindowListService.h"
#include "Support/MainThread.h"

#include <QCoreApplication>

namespace {

std::optional<double> number(const QVariantMap& entry, const char* key)
{
    const auto it = entry.constFind(QLatin1String(key));
    if (it == entry.constEnd()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = it->toDouble(&ok);
    if (!ok || !it->canConvert<double>() || it->typeId() == QMetaType::QString) {
        return std::nullopt;
    }
    return value;
}

std::optional<QRectF> rectangle(const QVariantMap& entry, const char* key)
{
    const auto it = entry.constFind(QLatin1String(key));
    if (it == entry.constEnd() || it->typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    const QVariantMap bounds = it->toMap();
    const auto x = number(bounds, "X");
    const auto y = number(bounds, "Y");
    const auto width = number(bounds, "Width");
    const auto height = number(bounds, "Height");
    // One missing or non-numeric side discards the whole rectangle; no side is filled in with
    // zero.
    if (!x || !y || !width || !height) {
        return std::nullopt;
    }
    return QRectF(*x, *y, *width, *height);
}

} // namespace

FocusedElementLocator::FocusedElementLocator()
    : FocusedElementLocator(Services { DesktopPlatform::services().focusReader, DesktopPlatform::services().windows,
        [] { return PermissionChecker::checkAccessibility(); }, &PasteTargetMonitor::shared() })
{
}

FocusedElementLocator::FocusedElementLocator(Services services)
    : services_(std::move(services))
{
}

void FocusedElementLocator::startPasteTargetTracking()
{
    PasteTargetMonitor::shared().start();
}

std::optional<FocusedElementLocator::Frontmost> FocusedElementLocator::frontmost()
{
    if (!services_.windows) {
        return std::nullopt;
    }
    const auto active = services_.windows->activeApplication();
    // The app's own process does not count as frontmost, so its windows are never reported as a
    // place to paste into.
    if (!active || active->processID <= 0 || active->processID == QCoreApplication::applicationPid()) {
        return std::nullopt;
    }
    return Frontmost { active->processID, active->bundleIdentifier };
}

void FocusedElementLocator::deliverOnMainThread(std::function<void()> fn)
{
    // On the main thread fn runs before this call returns; from another thread it is queued and
    // runs later. Callers must cope with both orders.
    if (MainThread::isCurrent()) {
        fn();
    } else {
        MainThread::post(std::move(fn));
    }
}

void FocusedElementLocator::canPasteIntoFocusedElement(std::function<void(bool)> answer)
{
    MainThread::assertCurrent();
    // What the reader's thread finds; the monitor is the main thread's.
    struct Found {
        bool trusted = false;
        std::optional<Frontmost> front;
        std::optional<quint32> windowID;
        bool hasElement = false;
        bool direct = false;
    };
    read<Found>(
        [](FocusedElementLocator& locator) {
            Found found;
            // A missing check counts as not trusted. Each early return leaves the later fields at
            // their defaults, and without trust neither windows nor elements are queried.
            found.trusted = locator.services_.isAccessibilityTrusted && locator.services_.isAccessibilityTrusted();
            if (!found.trusted) {
                return found;
            }
            found.front = locator.frontmost();
            if (!found.front) {
                return found;
            }
            const qint64 pid = found.front->processID;
            const auto window = locator.frontmostWindowReference(pid);
            // A missing window does not end the search: the element can still decide the answer by
            // itself.
            found.windowID = window ? std::optional<quint32>(window->windowID) : std::nullopt;
            const AccessibleElementRef element = locator.focusedElement(pid);
            found.hasElement = element != nullptr;
            found.direct = element && isObservedPasteTarget(element);
            return found;
        },
        [monitor = services_.monitor, answer = std::move(answer)](Found found) {
            // A refusal is also delivered through the callback, so the caller is not left waiting.
            if (!found.trusted || !found.front) {
                answer(false);
                return;
            }
            const qint64 pid = found.front->processID;
            if (monitor) {
                // the frontmost process as the reader's thread found it: no window-system
                // round trip here on the main thread
                monitor->start(pid);
                if (found.direct) {
                    monitor->recordDirectFocusedTarget(pid, found.windowID);
                }
            }
            // The observation is read after the monitor was started for this process and told of a
            // direct target, so it can reflect both.
            const auto observation = monitor ? monitor->currentObservation() : std::nullopt;
            answer(canPasteIntoObservedTarget(found.direct, found.hasElement, observation, pid, found.windowID));
        });
}

bool FocusedElementLocator::canPasteIntoObservedTarget(bool directFocusedTargetAvailable, bool hasDirectFocusedElement,
    const std::optional<PasteTargetObservation>& observation, qint64 processID, std::optional<quint32> windowID)
{
    // The order sets the priority: an editable focused element settles the matter, and a focused
    // element that is not editable is a firm no, whatever was observed before. The observation
    // counts only when no element was found, and it must fit both process and window. Seen as
    // editable in process 40, window 7, it allows a paste there but not in window 8. Two missing
    // window IDs compare as equal.
    if (directFocusedTargetAvailable) {
        return true;
    }
    if (hasDirectFocusedElement) {
        return false;
    }
    return observation && observation->processID == processID && observation->windowID == windowID
        && observation->status == PasteTargetObservation::Status::editable;
}

bool FocusedElementLocator::isObservedPasteTarget(const AccessibleElementRef& element)
{
    if (!element) {
        return false;
    }
    // The children stay empty, so the element is judged by its own facts. It is marked focused
    // without asking because callers pass the element that has the focus.
    AccessibilitySnapshot snapshot;
    snapshot.role = element->role();
    snapshot.isEnabled = element->isEnabled();
    snapshot.isEditable = element->isEditable();
    snapshot.isFocused = true;
    snapshot.hasSelectedTextRange = element->hasSelectedTextRange();
    snapshot.valueIsSettable = element->valueIsSettable();
    return TextPaster::containsLikelyPasteTarget(snapshot, focusSearchDepth);
}

AccessibleElementRef FocusedElementLocator::focusedElement(qint64 processID)
{
    if (!services_.reader) {
        return nullptr;
    }
    if (AccessibleElementRef element = services_.reader->focusedElement(processID)) {
        return element;
    }
    // When the reader names no focused element, the focused window's tree is searched down to a
    // fixed depth for a node that reports the focus. A node whose focus state is unknown counts as
    // not focused.
    const AccessibleElementRef window = services_.reader->focusedWindow(processID);
    if (!window) {
        return nullptr;
    }
    return firstFocusedDescendant<AccessibleElementRef>(
        window, focusSearchDepth, [](const AccessibleElementRef& node) { return node->isFocused().value_or(false); },
        [](const AccessibleElementRef& node) { return node->children(); })
        .value_or(nullptr);
}

std::optional<FrontmostWindowReference> FocusedElementLocator::windowReference(
    const QList<QVariantMap>& windowList, qint64 processID)
{
    // The first fitting entry wins, so the order of the list decides between several windows of
    // one process. With entries on layer 25, then layer 0 with alpha 0, then layer 0 with alpha 1,
    // the third is chosen.
    for (const QVariantMap& entry : windowList) {
        const auto owner = number(entry, WindowListService::Key::ownerPID);
        if (!owner || qint64(*owner) != processID) {
            continue;
        }
        // A missing layer counts as 0 and a missing alpha as 1, so an entry lacking these facts
        // stays eligible, while one without a number or bounds is skipped.
        if (number(entry, WindowListService::Key::layer).value_or(0) != 0) {
            continue;
        }
        if (!(number(entry, WindowListService::Key::alpha).value_or(1) > 0)) {
            continue;
        }
        const auto windowNumber = number(entry, WindowListService::Key::windowNumber);
        const auto bounds = rectangle(entry, WindowListService::Key::bounds);
        if (!windowNumber || !bounds) {
            continue;
        }
        // The detour through qint64 matters because casting a double outside the range of quint32
        // directly is undefined.
        return FrontmostWindowReference { quint32(qint64(*windowNumber)), *bounds };
    }
    return std::nullopt;
}

std::optional<FrontmostWindowReference> FocusedElementLocator::frontmostWindowReference(qint64 processID)
{
    if (!services_.windows) {
        return std::nullopt;
    }
    return windowReference(services_.windows->windowList(), processID);
}

std::optional<QString> FocusedElementLocator::text(const AccessibleElementRef& element)
{
    if (!element) {
        return std::nullopt;
    }
    return firstAvailableText<AccessibleElementRef>(
        element, textAncestorDepth, [](const AccessibleElementRef& node) { return node->value(); },
        [](const AccessibleElementRef& node) { return node->rangeText(); },
        [](const AccessibleElementRef& node) -> std::optional<AccessibleElementRef> {
            // A null parent is turned into nullopt, so the search is not handed a null reference
            // as a further ancestor.
            if (AccessibleElementRef parent = node->parent()) {
                return parent;
            }
            return std::nullopt;
        });
}

std::optional<QRectF> FocusedElementLocator::frame(const AccessibleElementRef& element)
{
    return element ? element->frame() : std::nullopt;
}

std::optional<PasteSession> FocusedElementLocator::capturePasteSession(const QString& pastedText, const QDateTime& at)
{
    // The application is looked up once and its process ID used for both window and element, so
    // the session does not mix two applications. Only a missing application gives no session; a
    // missing window or element just leaves its fields unset.
    const auto front = frontmost();
    if (!front) {
        return std::nullopt;
    }
    const auto window = frontmostWindowReference(front->processID);
    const AccessibleElementRef element = focusedElement(front->processID);
    PasteSession session;
    session.pastedText = pastedText;
    session.pastedAt = at;
    session.frontmostAppBundleIdentifier = front->bundleIdentifier;
    if (window) {
        session.frontmostWindowID = window->windowID;
        session.frontmostWindowFrame = window->frame;
    }
    // Both helpers accept a null element and then return nullopt, so no test is needed here.
    session.focusedElementFrame = frame(element);
    session.focusedElementText = text(element);
    return session;
}

std::optional<QString> FocusedElementLocator::frontmostApplicationBundleIdentifier()
{
    const auto front = frontmost();
    return front ? std::optional<QString>(front->bundleIdentifier) : std::nullopt;
}

std::optional<FrontmostWindowReference> FocusedElementLocator::frontmostWindowReference()
{
    // Each of these short queries looks up the frontmost application anew, so two calls in a row
    // can describe different applications if the user switches between them.
    const auto front = frontmost();
    return front ? frontmostWindowReference(front->processID) : std::nullopt;
}

std::optional<QRectF> FocusedElementLocator::focusedElementFrame()
{
    const auto front = frontmost();
    return front ? frame(focusedElement(front->processID)) : std::nullopt;
}

std::optional<QString> FocusedElementLocator::focusedElementText()
{
    const auto front = frontmost();
    return front ? text(focusedElement(front->processID)) : std::nullopt;
}
