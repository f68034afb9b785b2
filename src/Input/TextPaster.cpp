/*
 * Carries a paste through a chain of callbacks on the main thread. paste() saves the clipboard,
 * writes the text and asks the probes; decide() then either leaves the text there as a fallback or
 * schedules the keystroke. The keystroke stage waits for the chord keys to come up, the session
 * stage waits for the target to read the selection, and the last steps report the paste and put
 * the old contents back. Callbacks hold a weak reference to alive_, which tells them whether the
 * paster still exists.
 */
#include "Input/TextPaster.h"

#include "Input/FocusedElementLocator.h"
#include "Input/TerminalPasteMethod.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/PasteboardService.h"
#include "Platform/SyntheticKeyPoster.h"
#include "Platform/WindowListService.h"
#include "Support/MainThread.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

// The state of one paste from the decision to the restore, shared by its scheduled callbacks. It
// owns the action and copies of the functions that the keystroke stage needs, so that stage can
// work without the paster.
struct TextPaster::PendingPaste {
    std::function<void()> action;
    QString text;
    std::optional<ClipboardState> snapshot;
    // The primary selection, when the target pastes it (else null), and what it held before.
    std::shared_ptr<PasteboardService> primary;
    std::optional<ClipboardState> primarySnapshot;
    Schedule schedule;
    std::function<bool()> chordKeysHeld;
    double waitedForKeys = 0;
    // Counted in scheduled delays, not measured by a clock.
    double sinceKeystroke = 0;
    // The number of reads served just before the keystroke; a higher count later means that
    // somebody has read the selection since.
    quint64 readCountAtKeystroke = 0;
    // Whether the previous check had already seen a read, which gives the target its extra poll
    // interval.
    bool readSeen = false;
};

// A paste request while its probes answer.
struct TextPaster::Request {
    QString text;
    std::optional<ClipboardState> snapshot;
    std::optional<TerminalPasteMethod> terminal;
    std::function<void(PasteResult)> decided;
};

namespace {

void scheduleOnMainThread(double delay, std::function<void()> work)
{
    // Seconds become whole milliseconds, rounded to the nearest: 0.05 gives 50.
    const int ms = int(std::lround(delay * 1000.0));
    MainThread::post([ms, work = std::move(work)]() mutable {
        QTimer::singleShot(ms, QCoreApplication::instance(), std::move(work));
    });
}

} // namespace

// Fills in each option left empty, so the probes, providers and scheduler can be called without a
// check. The two selections can still be null when the platform offers none, which is why their
// uses are guarded.
TextPaster::TextPaster(Options options)
    : options_(std::move(options))
    , isApplicationAlwaysAllowed_([](const QString&) { return false; })
    , alive_(std::make_shared<int>(0))
{
    if (!options_.pasteboard) {
        options_.pasteboard = DesktopPlatform::services().pasteboard;
    }
    if (!options_.primarySelection) {
        options_.primarySelection = DesktopPlatform::services().primarySelection;
    }
    if (!options_.canPasteIntoFocusedElement) {
        options_.canPasteIntoFocusedElement = [](std::function<void(bool)> answer) {
            FocusedElementLocator().canPasteIntoFocusedElement(std::move(answer));
        };
    }
    if (!options_.frontmostAppHasPasteMenuItem) {
        options_.frontmostAppHasPasteMenuItem = [](std::function<void(bool)> answer) {
            FocusedElementLocator().read<bool>(
                [](FocusedElementLocator&) { return TextPaster::frontmostAppHasPasteMenuItem(); }, std::move(answer));
        };
    }
    if (!options_.prepareCommandV) {
        options_.prepareCommandV = []() -> std::function<void()> {
            const auto poster = DesktopPlatform::services().keyPoster;
            // An empty action makes decide() take the clipboard fallback.
            if (!poster) {
                return {};
            }
            // The frontmost application is looked up when the action is prepared, after the probes
            // have answered, and its class picks the keystroke.
            const auto front = frontmostApplication();
            const auto terminal = front ? TerminalPasteMethod::forWindowClass(front->bundleIdentifier) : std::nullopt;
            return poster->preparePasteKeystroke(
                terminal ? terminal->keystroke : SyntheticKeyPoster::PasteKeystroke::controlV);
        };
    }
    if (!options_.pasteSessionProvider) {
        options_.pasteSessionProvider
            = [](const QString& text, const QDateTime& at, std::function<void(std::optional<PasteSession>)> answer) {
                  FocusedElementLocator().read<std::optional<PasteSession>>(
                      [text, at](FocusedElementLocator& locator) { return locator.capturePasteSession(text, at); },
                      std::move(answer));
              };
    }
    if (!options_.frontmostApplicationProvider) {
        options_.frontmostApplicationProvider = [] { return TextPaster::frontmostApplication(); };
    }
    if (!options_.schedule) {
        options_.schedule = scheduleOnMainThread;
    }
    if (!options_.chordKeysHeld) {
        options_.chordKeysHeld = [] { return false; };
    }
    if (!options_.now) {
        options_.now = [] { return QDateTime::currentDateTimeUtc(); };
    }
}

// Destroying alive_ makes the weak references held by outstanding callbacks expire.
TextPaster::~TextPaster() = default;

void TextPaster::configureAlwaysAllowedApplications(std::function<bool(const QString&)> isAllowed)
{
    // An empty function is replaced by one that refuses, because calling an empty std::function
    // throws.
    isApplicationAlwaysAllowed_ = isAllowed ? std::move(isAllowed) : [](const QString&) { return false; };
}

void TextPaster::setChordKeysHeldProvider(std::function<bool()> chordKeysHeld)
{
    options_.chordKeysHeld = chordKeysHeld ? std::move(chordKeysHeld) : [] { return false; };
}

void TextPaster::paste(const QString& text, std::function<void(PasteResult)> decided)
{
    if (onPasteStart) {
        onPasteStart();
    }
    // Kept beyond this request: retryLastClipboardPaste() compares the frontmost application with
    // it.
    lastPasteTargetApplication = options_.frontmostApplicationProvider();
    auto request = std::make_shared<Request>();
    request->text = text;
    // The snapshot must come before the clipboard is cleared, or the restore would bring back the
    // dictated text instead of the user's contents.
    request->snapshot = saveClipboard(options_.pasteboard.get());
    request->decided = std::move(decided);
    if (options_.pasteboard) {
        options_.pasteboard->clearContents();
        options_.pasteboard->setString(text);
    }
    request->terminal = lastPasteTargetApplication
        ? TerminalPasteMethod::forWindowClass(lastPasteTargetApplication->bundleIdentifier)
        : std::nullopt;
    // The user's permission does not skip the probes; it only counts in the last step, where it
    // can turn a missing Paste command into an attempt.
    const bool alwaysAllowed
        = lastPasteTargetApplication && isApplicationAlwaysAllowed_(lastPasteTargetApplication->bundleIdentifier);
    // a terminal takes a paste without exposing an accessible text field
    if (request->terminal) {
        decide(request, true);
        return;
    }
    // the probes in order, each only when the one before said no
    std::weak_ptr<int> alive = alive_;
    options_.canPasteIntoFocusedElement([this, alive, request, alwaysAllowed](bool focusedTakesText) {
        if (alive.expired()) {
            return;
        }
        if (focusedTakesText) {
            decide(request, true);
            return;
        }
        options_.frontmostAppHasPasteMenuItem([this, alive, request, alwaysAllowed](bool menuHasPaste) {
            if (!alive.expired()) {
                decide(request, menuHasPaste || alwaysAllowed);
            }
        });
    });
}

void TextPaster::decide(const std::shared_ptr<Request>& request, bool attempt)
{
    const QString& text = request->text;
    if (attempt) {
        // The keystroke is prepared now but posted later. If it cannot be prepared, the request
        // ends like one that was not attempted.
        if (std::function<void()> action = options_.prepareCommandV()) {
            // Once a paste is under way, an older fallback text must no longer be offered for a
            // retry.
            lastClipboardFallbackText_.reset();
            auto pending = std::make_shared<PendingPaste>();
            const auto& terminal = request->terminal;
            if (terminal && terminal->selection == TerminalPasteMethod::Selection::primary
                && options_.primarySelection) {
                pending->primary = options_.primarySelection;
                // PRIMARY gets its own snapshot, since the one in the request covers only the
                // clipboard.
                pending->primarySnapshot = saveClipboard(pending->primary.get());
                pending->primary->clearContents();
                pending->primary->setString(text);
            }
            pending->action = std::move(action);
            pending->text = text;
            pending->snapshot = std::move(request->snapshot);
            pending->schedule = options_.schedule;
            pending->chordKeysHeld = options_.chordKeysHeld;
            std::weak_ptr<int> alive = alive_;
            options_.schedule(commandVDelay, [this, pending, alive] { runKeystrokeStage(pending, alive); });
            // The result is given before the keystroke is posted: it says that a paste is on its
            // way, not that the target took the text. onPasteEnd follows later.
            if (request->decided) {
                request->decided(PasteResult::pasted);
            }
            return;
        }
    }
    // The snapshot is not restored on this path, so the text stays on the clipboard for the user
    // to paste by hand; a copy is kept for a retry.
    lastClipboardFallbackText_ = text;
    if (onPasteEnd) {
        onPasteEnd();
    }
    if (request->decided) {
        request->decided(PasteResult::copiedToClipboard);
    }
}

// Runs even when the paster is gone (the user expects the text in the field), but then nothing
// follows. `this` is only touched while `alive` holds.
void TextPaster::runKeystrokeStage(std::shared_ptr<PendingPaste> pending, std::weak_ptr<int> alive)
{
    // Asks again every 0.02 s, at most 50 times for the bound of 1 s; after that the keystroke
    // goes out even if keys are still held. The small tolerance absorbs the rounding error of the
    // repeated additions, which could otherwise allow one more poll.
    if (pending->waitedForKeys < keyReleaseBound - 1e-9 && pending->chordKeysHeld && pending->chordKeysHeld()) {
        pending->waitedForKeys += pollInterval;
        pending->schedule(pollInterval, [this, pending, alive] { runKeystrokeStage(pending, alive); });
        return;
    }
    // The count is taken right before the keystroke, so that earlier reads, for example by a
    // clipboard manager, are not mistaken for the target's.
    if (pending->primary) {
        pending->readCountAtKeystroke = pending->primary->servedReadCount();
    } else if (!alive.expired() && options_.pasteboard) {
        pending->readCountAtKeystroke = options_.pasteboard->servedReadCount();
    }
    pending->action();
    if (alive.expired()) {
        return;
    }
    // The first check runs this long after the keystroke, so the count of elapsed time starts at
    // 0.1 s, not at zero.
    pending->sinceKeystroke = sessionDelay;
    pending->schedule(sessionDelay, [this, pending, alive] {
        if (!alive.expired()) {
            runSessionStage(pending);
        }
    });
}

// Waits, bounded, until the target has read the clipboard; once a read was seen it gives the
// target one more poll interval to take the text in.
void TextPaster::runSessionStage(std::shared_ptr<PendingPaste> pending)
{
    // the target reads the selection it pastes
    PasteboardService* board = pending->primary ? pending->primary.get() : options_.pasteboard.get();
    // Without a selection to watch there is nothing to wait for, so it counts as read.
    const bool read = !board || board->servedReadCount() > pending->readCountAtKeystroke;
    const bool firstCheck = pending->sinceKeystroke <= sessionDelay + 1e-9;
    const bool boundPassed = pending->sinceKeystroke >= clipboardReadBound - 1e-9;
    // A read already seen at the first check, 0.1 s after the keystroke, finishes at once. One
    // first seen at 0.12 s sets readSeen and finishes at 0.14 s. With no read at all the polling
    // ends at 2 s and the paste finishes anyway.
    if (!boundPassed && !(read && (firstCheck || pending->readSeen))) {
        pending->readSeen = read;
        pending->sinceKeystroke += pollInterval;
        std::weak_ptr<int> alive = alive_;
        pending->schedule(pollInterval, [this, pending, alive] {
            if (!alive.expired()) {
                runSessionStage(pending);
            }
        });
        return;
    }
    finishPaste(pending);
}

void TextPaster::finishPaste(const std::shared_ptr<PendingPaste>& pending)
{
    std::weak_ptr<int> alive = alive_;
    // The session is asked for before the restore, which waits for the answer.
    options_.pasteSessionProvider(
        pending->text, options_.now(), [this, alive, pending](std::optional<PasteSession> session) {
            if (!alive.expired()) {
                restoreAfterPaste(pending, session);
            }
        });
}

void TextPaster::restoreAfterPaste(
    const std::shared_ptr<PendingPaste>& pending, const std::optional<PasteSession>& session)
{
    // A missing session only skips the report; the restore and onPasteEnd still follow.
    if (session && onPaste) {
        onPaste(*session);
    }
    // If nothing could be saved there is no snapshot, and the dictated text stays on the
    // clipboard.
    if (pending->snapshot) {
        restoreClipboard(options_.pasteboard.get(), *pending->snapshot);
    }
    // This snapshot is only taken together with primary, so the pointer is set here.
    if (pending->primarySnapshot) {
        restoreClipboard(pending->primary.get(), *pending->primarySnapshot);
    }
    if (onPasteEnd) {
        onPasteEnd();
    }
}

bool TextPaster::retryLastClipboardPaste(std::function<void(PasteResult)> decided)
{
    if (!lastPasteTargetApplication) {
        return false;
    }
    const auto front = options_.frontmostApplicationProvider();
    // Only the application identifier is compared, so another window of the same application also
    // qualifies.
    if (!front || front->bundleIdentifier != lastPasteTargetApplication->bundleIdentifier) {
        return false;
    }
    if (!isApplicationAlwaysAllowed_(lastPasteTargetApplication->bundleIdentifier)) {
        return false;
    }
    if (!lastClipboardFallbackText_) {
        return false;
    }
    // A copy is needed: paste() takes a reference, and the member can be reset or overwritten
    // before paste() returns.
    const QString text = *lastClipboardFallbackText_;
    paste(text, std::move(decided));
    // True means that an attempt was started; its outcome goes to the callback.
    return true;
}

std::optional<ClipboardState> TextPaster::saveClipboard(PasteboardService* board)
{
    if (board == nullptr) {
        return std::nullopt;
    }
    const auto items = board->items();
    if (!items || items->isEmpty()) {
        return std::nullopt;
    }
    ClipboardState state;
    for (const auto& item : *items) {
        PasteboardService::Item kept;
        // Formats without a type name are dropped, and so is an item left with no formats.
        for (const auto& [type, data] : item) {
            if (!type.isEmpty()) {
                kept.append({ type, data });
            }
        }
        if (!kept.isEmpty()) {
            state.data.append(kept);
        }
    }
    // An empty state is reported as absent, so that the restore does not clear the clipboard and
    // write nothing back.
    if (state.data.isEmpty()) {
        return std::nullopt;
    }
    return state;
}

void TextPaster::restoreClipboard(PasteboardService* board, const ClipboardState& state)
{
    if (board == nullptr) {
        return;
    }
    board->clearContents();
    board->writeItems(state.data);
}

std::optional<PasteTargetApplication> TextPaster::frontmostApplication()
{
    const auto windows = DesktopPlatform::services().windows;
    if (!windows) {
        return std::nullopt;
    }
    const auto active = windows->activeApplication();
    // Without an identifier the application could be matched neither to a terminal class nor to
    // the allowed list.
    if (!active || active->bundleIdentifier.isEmpty()) {
        return std::nullopt;
    }
    if (active->processID == QCoreApplication::applicationPid()) {
        return std::nullopt;
    }
    // The identifier stands in for a missing display name.
    return PasteTargetApplication { active->bundleIdentifier,
        active->localizedName.isEmpty() ? active->bundleIdentifier : active->localizedName };
}

bool TextPaster::isTerminalApplication(const QString& bundleIdentifier)
{
    return TerminalPasteMethod::forWindowClass(bundleIdentifier).has_value();
}

bool TextPaster::isTextEntryRole(const std::optional<QString>& role)
{
    // An absent role compares unequal to each of these, so it is not a text entry role.
    return role == QLatin1String("AXTextField") || role == QLatin1String("AXTextArea")
        || role == QLatin1String("AXComboBox");
}

bool TextPaster::isLikelyPasteTarget(const PasteTargetAttributes& attributes, bool hasFocusContext)
{
    // Only an explicit false rejects the element; an unknown enabled state passes.
    if (attributes.isEnabled == false) {
        return false;
    }
    // Outside the focused element the evidence must be stronger: both a text selection and a
    // settable value. Inside it, one sign is enough, so an element with only a settable value
    // counts there but not elsewhere.
    if (!hasFocusContext) {
        return attributes.hasSelectedTextRange && attributes.valueIsSettable;
    }
    return attributes.isEditable == true || attributes.valueIsSettable || isTextEntryRole(attributes.role);
}

bool TextPaster::containsLikelyPasteTarget(const AccessibilitySnapshot& snapshot, int maxDepth)
{
    // The search starts without focus context and gains it below a focused node. A depth of 0
    // checks the root alone, and a negative depth finds nothing.
    return containsLikelyPasteTarget(
        snapshot, maxDepth, false,
        [](const AccessibilitySnapshot& node) {
            return PasteTargetAttributes { node.role, node.isEnabled, node.isEditable, node.isFocused,
                node.hasSelectedTextRange, node.valueIsSettable };
        },
        [](const AccessibilitySnapshot& node) -> const QList<AccessibilitySnapshot>& { return node.children; });
}

bool TextPaster::frontmostAppHasPasteMenuItem()
{
    const auto& services = DesktopPlatform::services();
    if (!services.windows || !services.focusReader) {
        return false;
    }
    const auto active = services.windows->activeApplication();
    // When this application itself is in front, its own menu must not count as a paste target.
    if (!active || active->processID == QCoreApplication::applicationPid()) {
        return false;
    }
    return menuBarHasEnabledPasteItem(services.focusReader->menuBar(active->processID));
}

bool TextPaster::menuBarHasEnabledPasteItem(const AccessibleElementRef& menuBar)
{
    if (!menuBar) {
        return false;
    }
    // The item is recognised by its shortcut, not by its title, which changes with the language.
    // The letter may be in either case, and the modifiers must be 0 or not reported.
    const auto isPasteMenuItem = [](const AccessibleElementRef& item) {
        const auto character = item->menuItemCommandCharacter();
        if (!character || character->toLower() != QLatin1String("v")) {
            return false;
        }
        const auto modifiers = item->menuItemCommandModifiers();
        return !modifiers || *modifiers == 0;
    };
    for (const auto& title : menuBar->children()) {
        for (const auto& menu : title->children()) {
            for (const auto& item : menu->children()) {
                if (isPasteMenuItem(item)) {
                    // The first match settles the answer, even if it is disabled; an item that
                    // does not report its state counts as enabled.
                    return item->isEnabled().value_or(true);
                }
            }
        }
    }
    return false;
}
