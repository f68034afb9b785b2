#pragma once
#include "Input/AccessibilitySnapshot.h"
#include "Input/ClipboardState.h"
#include "Input/PasteResult.h"
#include "Input/PasteSession.h"
#include "Input/PasteTargetApplication.h"
#include "Platform/FocusedElementReader.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PasteboardService;

// Puts the final text of a dictation into the focused field of another application: writes it to
// the clipboard and, when a paste looks possible, posts the paste keystroke; afterwards reports
// the paste session and puts the user's previous clipboard back. When a paste would go nowhere
// the text stays on the clipboard.
//
// A terminal emulator (told by its window class, TerminalPasteMethod) counts as a paste target
// without accessibility and gets its own keystroke; for those that paste the primary selection
// (xterm, urxvt) the text goes to PRIMARY as well as CLIPBOARD, and both are restored. Main thread only.
//
// The probes that ask other applications (the focused element, the menu, the session report) answer
// asynchronously, on the main thread: the default ones ask on the accessibility reader's thread,
// so the main thread never waits on another application. A paste request is decided once they
// have answered; a probe given as an answer at once decides it before paste() returns.
//
// Timing of a paste: text on the clipboard, the probes' answers, the keystroke 0.05 s after them
// (but never while chord keys are still held: a held Super or Alt would turn it into another
// shortcut; the wait is bounded),
// then the session report, the clipboard restore and onPasteEnd once the target has read the
// clipboard and at least 0.1 s after the keystroke, or when the read bound has passed (an X11
// clipboard owner must keep serving the selection until the target has read it).
class TextPaster {
public:
    // Runs `work` on the main thread after `delay` seconds.
    using Schedule = std::function<void(double delay, std::function<void()> work)>;

    // A yes/no question whose answer comes later on the main thread (or at once).
    using Probe = std::function<void(std::function<void(bool)> answer)>;
    using SessionProvider = std::function<void(
        const QString& text, const QDateTime& at, std::function<void(std::optional<PasteSession>)> answer)>;

    struct Options {
        // The clipboard written and restored; default the installed platform clipboard.
        std::shared_ptr<PasteboardService> pasteboard;
        // The primary selection, for terminals that paste it; default the installed one.
        std::shared_ptr<PasteboardService> primarySelection;
        // Probe 1: the focused element accepts text. Default: a FocusedElementLocator per call.
        Probe canPasteIntoFocusedElement;
        // Probe 2: the frontmost application offers an enabled Paste menu command.
        Probe frontmostAppHasPasteMenuItem;
        // Builds the action that posts the paste keystroke; empty when it cannot be made.
        std::function<std::function<void()>()> prepareCommandV;
        // Builds the report of a paste. Default: FocusedElementLocator::capturePasteSession.
        SessionProvider pasteSessionProvider;
        // Who is frontmost; this application itself never is.
        std::function<std::optional<PasteTargetApplication>()> frontmostApplicationProvider;
        // Default: a single-shot timer on the main thread.
        Schedule schedule;
        // True while keys of the chord that ended the dictation are still held. Default: none held.
        std::function<bool()> chordKeysHeld;
        // The current time. Default: QDateTime::currentDateTimeUtc.
        std::function<QDateTime()> now;
    };

    // Bounds of the waits (seconds).
    static constexpr double commandVDelay = 0.05;
    static constexpr double sessionDelay = 0.1;
    static constexpr double pollInterval = 0.02;
    static constexpr double keyReleaseBound = 1.0;
    static constexpr double clipboardReadBound = 2.0;

    explicit TextPaster(Options options = {});
    ~TextPaster();
    TextPaster(const TextPaster&) = delete;
    TextPaster& operator=(const TextPaster&) = delete;

    std::function<void(const PasteSession&)> onPaste;
    std::function<void()> onPasteStart;
    std::function<void()> onPasteEnd;
    std::optional<PasteTargetApplication> lastPasteTargetApplication;

    void configureAlwaysAllowedApplications(std::function<bool(const QString&)> isAllowed);
    void setChordKeysHeldProvider(std::function<bool()> chordKeysHeld);

    // The request: `decided` gets its result once the probes have answered (on the main thread;
    // not at all when the paster is destroyed first).
    void paste(const QString& text, std::function<void(PasteResult)> decided = {});
    // Pastes the text of the last clipboard fallback again into the last target once that
    // target is frontmost and always allowed; false when nothing was attempted. (It pastes what
    // was dictated, not whatever the clipboard holds by now.)
    bool retryLastClipboardPaste(std::function<void(PasteResult)> decided = {});

    // The menu probe over the installed platform services; on the accessibility reader's thread.
    static bool frontmostAppHasPasteMenuItem();
    // The menu probe over a menu bar: menu titles, their menus, their items.
    static bool menuBarHasEnabledPasteItem(const AccessibleElementRef& menuBar);
    // The default frontmost-application lookup.
    static std::optional<PasteTargetApplication> frontmostApplication();
    // A known terminal emulator (TerminalPasteMethod).
    static bool isTerminalApplication(const QString& bundleIdentifier);

    static bool containsLikelyPasteTarget(const AccessibilitySnapshot& snapshot, int maxDepth);

    struct PasteTargetAttributes {
        std::optional<QString> role;
        std::optional<bool> isEnabled;
        std::optional<bool> isEditable;
        std::optional<bool> isFocused;
        bool hasSelectedTextRange = false;
        bool valueIsSettable = false;
    };
    static bool isTextEntryRole(const std::optional<QString>& role);
    static bool isLikelyPasteTarget(const PasteTargetAttributes& attributes, bool hasFocusContext);

    template <class Node, class AttributesProvider, class ChildrenProvider>
    static bool containsLikelyPasteTarget(const Node& node, int maxDepth, bool hasFocusContext,
        AttributesProvider attributesProvider, ChildrenProvider childrenProvider)
    {
        if (maxDepth < 0) {
            return false;
        }
        const PasteTargetAttributes attributes = attributesProvider(node);
        const bool focusContext = hasFocusContext || attributes.isFocused == true;
        if (isLikelyPasteTarget(attributes, focusContext)) {
            return true;
        }
        if (maxDepth == 0) {
            return false;
        }
        const auto children = childrenProvider(node);
        for (const bool focusedPass : { true, false }) {
            for (const auto& child : children) {
                const bool childFocused = attributesProvider(child).isFocused == true;
                if (childFocused != focusedPass) {
                    continue;
                }
                if (containsLikelyPasteTarget(
                        child, maxDepth - 1, focusContext, attributesProvider, childrenProvider)) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    struct PendingPaste;
    struct Request;

    void decide(const std::shared_ptr<Request>& request, bool attempt);
    static std::optional<ClipboardState> saveClipboard(PasteboardService* board);
    static void restoreClipboard(PasteboardService* board, const ClipboardState& state);
    void runKeystrokeStage(std::shared_ptr<PendingPaste> pending, std::weak_ptr<int> alive);
    void runSessionStage(std::shared_ptr<PendingPaste> pending);
    void finishPaste(const std::shared_ptr<PendingPaste>& pending);
    void restoreAfterPaste(const std::shared_ptr<PendingPaste>& pending, const std::optional<PasteSession>& session);

    Options options_;
    std::function<bool(const QString&)> isApplicationAlwaysAllowed_;
    std::optional<QString> lastClipboardFallbackText_;
    std::shared_ptr<int> alive_;
};
