#pragma once
#include "Input/FrontmostWindowReference.h"
#include "Input/PasteSession.h"
#include "Input/PasteTargetObservation.h"
#include "Platform/FocusedElementReader.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class PasteTargetMonitor;
class WindowListService;

// Where the user's keyboard focus is, read through the accessibility interface: the focused
// element of the frontmost application, whether it takes pasted text, its text and frame, and the
// application's frontmost window. Holds no state of its own; make one whenever needed. This
// application itself never counts as frontmost (querying our own accessibility bridge would
// block on our main thread).
//
// Threads: the synchronous readers read through the reader and belong on its thread (inside
// read() or FocusedElementReader::perform; elsewhere their calls wait for that thread, which only
// tests do). canPasteIntoFocusedElement and read() are called on the main thread and answer there,
// so the main thread never waits on another application.
class FocusedElementLocator {
public:
    using PasteTargetObservation = ::PasteTargetObservation;

    struct Services {
        std::shared_ptr<FocusedElementReader> reader;
        std::shared_ptr<WindowListService> windows;
        std::function<bool()> isAccessibilityTrusted;
        PasteTargetMonitor* monitor = nullptr;
    };

    static constexpr int focusSearchDepth = 12;
    static constexpr int textAncestorDepth = 8;

    // The installed platform services, the shared monitor, PermissionChecker's Accessibility check.
    FocusedElementLocator();
    explicit FocusedElementLocator(Services services);

    // Probe 1 of the paster: the focused element of the frontmost application takes pasted text.
    // Main thread; the answer comes on the main thread (at once with a reader that has no thread
    // of its own).
    void canPasteIntoFocusedElement(std::function<void(bool)> answer);
    // Runs `work` with a locator over the same services on the reader's thread and hands its
    // result to `answer` on the main thread (at once with a reader that has no thread of its own).
    template <class T> void read(std::function<T(FocusedElementLocator&)> work, std::function<void(T)> answer)
    {
        auto locator = std::make_shared<FocusedElementLocator>(services_);
        auto run = [locator, work = std::move(work), answer = std::move(answer)]() mutable {
            auto result = std::make_shared<T>(work(*locator));
            deliverOnMainThread([answer = std::move(answer), result] { answer(std::move(*result)); });
        };
        if (services_.reader) {
            services_.reader->perform(std::move(run));
        } else {
            run();
        }
    }

    std::optional<PasteSession> capturePasteSession(const QString& text, const QDateTime& at);
    std::optional<QString> frontmostApplicationBundleIdentifier();
    std::optional<FrontmostWindowReference> frontmostWindowReference();
    std::optional<QRectF> focusedElementFrame();
    std::optional<QString> focusedElementText();

    // The first entry of a front-to-back window list that belongs to `processID`, is on layer 0,
    // is not transparent and has a window number and bounds.
    static std::optional<FrontmostWindowReference> windowReference(
        const QList<QVariantMap>& windowList, qint64 processID);
    static void startPasteTargetTracking();

    template <class Node, class FocusedProvider, class ChildrenProvider>
    static std::optional<Node> firstFocusedDescendant(
        const Node& start, int maxDepth, FocusedProvider focusedProvider, ChildrenProvider childrenProvider)
    {
        if (maxDepth < 0) {
            return std::nullopt;
        }
        if (focusedProvider(start)) {
            return start;
        }
        if (maxDepth == 0) {
            return std::nullopt;
        }
        for (const auto& child : childrenProvider(start)) {
            if (auto hit = firstFocusedDescendant<Node>(child, maxDepth - 1, focusedProvider, childrenProvider)) {
                return hit;
            }
        }
        return std::nullopt;
    }

    // The element's own text, trimmed, or the first non-empty text of up to `maxAncestorDepth`
    // ancestors.
    template <class Node, class ValueProvider, class FallbackProvider, class ParentProvider>
    static std::optional<QString> firstAvailableText(const Node& start, int maxAncestorDepth,
        ValueProvider valueProvider, FallbackProvider fallbackTextProvider, ParentProvider parentProvider)
    {
        std::optional<Node> node = start;
        for (int step = 0; step <= maxAncestorDepth && node; ++step) {
            if (const std::optional<QString> direct = valueProvider(*node)) {
                const QString trimmed = direct->trimmed();
                if (!trimmed.isEmpty()) {
                    return trimmed;
                }
            }
            if (const std::optional<QString> fallback = fallbackTextProvider(*node)) {
                const QString trimmed = fallback->trimmed();
                if (!trimmed.isEmpty()) {
                    return trimmed;
                }
            }
            node = parentProvider(*node);
        }
        return std::nullopt;
    }

    static bool canPasteIntoObservedTarget(bool directFocusedTargetAvailable, bool hasDirectFocusedElement,
        const std::optional<PasteTargetObservation>& observation, qint64 processID, std::optional<quint32> windowID);

    // The element, taken as focused, is enabled and editable, settable or a text-entry role.
    static bool isObservedPasteTarget(const AccessibleElementRef& element);

private:
    // Runs `fn` on the main thread: at once when called there, else posted.
    static void deliverOnMainThread(std::function<void()> fn);

    struct Frontmost {
        qint64 processID = 0;
        QString bundleIdentifier;
    };
    std::optional<Frontmost> frontmost();
    AccessibleElementRef focusedElement(qint64 processID);
    std::optional<FrontmostWindowReference> frontmostWindowReference(qint64 processID);
    static std::optional<QString> text(const AccessibleElementRef& element);
    static std::optional<QRectF> frame(const AccessibleElementRef& element);

    Services services_;
};
