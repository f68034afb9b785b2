/*
 * Turns raw key events into start, stop and restart callbacks for the bound chords. The listening
 * thread hands each event to handleEvent, which only queues it; the event processor later works
 * out the held keys, feeds them to the chord engine under stateMutex_ and runs the callbacks after
 * that lock is released. Bindings, suspension and stopping change the same engine state, and a
 * recording cut off by such a change gets its stop through the same queue. Key grabs follow the
 * bindings and are held only while the monitor runs unsuspended. Queued work reaches the monitor
 * through a shared Lifetime record, so it can outlast the object without touching it.
 */
#include "Input/HotkeyMonitor.h"

#include "Input/HotkeyMonitorThread.h"
#include "Platform/ModifierFlags.h"
#include "Platform/SystemKeyboard.h"
#include "Support/SerialQueue.h"

#include <QStringList>

#include <algorithm>

namespace {

bool contains(const std::vector<ChordEngine::Effect>& effects, ChordEngine::Effect effect)
{
    return std::find(effects.begin(), effects.end(), effect) != effects.end();
}

QString effectName(ChordEngine::Effect effect)
{
    switch (effect) {
    case ChordEngine::Effect::startRecording:
        return QStringLiteral("start");
    case ChordEngine::Effect::stopRecording:
        return QStringLiteral("stop");
    case ChordEngine::Effect::restartRecording:
        return QStringLiteral("restart");
    }
    return {};
}

bool isModifierKey(PhysicalKey key)
{
    return ModifierFlags::isModifierKey(key.keyCode);
}

} // namespace

HotkeyMonitor::HotkeyMonitor(ChordBindings bindings, KeyStateProvider keyStateProvider,
    ModifierFlagsProvider modifierFlagsProvider, EventProcessor eventProcessor,
    KeyEventSourceFactory eventSourceFactory, QObject* parent)
    : QObject(parent)
    , keyStateProvider_(std::move(keyStateProvider))
    , modifierFlagsProvider_(std::move(modifierFlagsProvider))
    , eventProcessor_(std::move(eventProcessor))
    , eventSourceFactory_(std::move(eventSourceFactory))
    , lifetime_(std::make_shared<Lifetime>())
{
    // Queued items find the monitor through this pointer rather than by capturing `this`; the
    // destructor clears it.
    lifetime_->monitor = this;
    // the grabs belong with the installed event source: a monitor given a source of its own grabs
    // nothing
    if (!eventSourceFactory_) {
        // This must come before the defaults below, which fill eventSourceFactory_ and would hide
        // whether the caller supplied one.
        keyGrabber_ = SystemKeyboard::installed().keyGrabber;
    }
    // Each provider is replaced on its own, so a caller can inject one and keep the installed
    // versions of the others.
    if (!keyStateProvider_ || !modifierFlagsProvider_ || !eventSourceFactory_) {
        SystemKeyboard system = SystemKeyboard::installed();
        if (!keyStateProvider_) {
            keyStateProvider_ = std::move(system.keyStateProvider);
        }
        if (!modifierFlagsProvider_) {
            modifierFlagsProvider_ = std::move(system.modifierFlagsProvider);
        }
        if (!eventSourceFactory_) {
            eventSourceFactory_ = std::move(system.eventSourceFactory);
        }
    }
    if (!eventProcessor_) {
        auto queue = std::make_shared<SerialQueue>(QStringLiteral("VorntSaffel.HotkeyMonitor.events"));
        // The lambda shares ownership of the queue, which therefore lives as long as the stored
        // processor does.
        eventProcessor_ = [queue](WorkItem item) { queue->async(std::move(item)); };
    }
    // No lock is needed here although the name asks for one: no listening thread exists yet and no
    // work has been queued.
    setBindingsLocked(bindings);
}

// Shuts down in order: end the source of new events, release the grabs, then cut off queued work
// and wait for what is already running. The wait counts work that is inside a callback, so
// destroying the monitor from one of its own callbacks would wait for itself.
HotkeyMonitor::~HotkeyMonitor()
{
    std::unique_ptr<HotkeyMonitorThread> thread;
    {
        std::lock_guard lock(stateMutex_);
        // The thread is moved out under the lock but stopped outside it, because an event still
        // being delivered may need stateMutex_ if the processor runs its work inline.
        thread = std::move(eventThread_);
    }
    if (thread) {
        thread->stopListening();
    }
    if (keyGrabber_) {
        for (const auto& [action, combination] : keyGrabs_) {
            keyGrabber_->release(combination);
        }
    }
    std::unique_lock lock(lifetime_->mutex);
    // Items that start after this see null and return; those that got the pointer earlier are
    // counted in `running`, and the wait lets them finish before the members go away.
    lifetime_->monitor = nullptr;
    lifetime_->idle.wait(lock, [this] { return lifetime_->running == 0; });
}

// MARK: - Listening

bool HotkeyMonitor::start()
{
    if (isRunning()) {
        log(QStringLiteral("Hotkey monitor start skipped because the event tap is already active."));
        return true;
    }
    // The thread gets a null source if neither the caller nor the system supplied a factory. The
    // callback captures `this` directly, so the thread must be stopped before the monitor is gone,
    // as stop() and the destructor do.
    auto thread = std::make_unique<HotkeyMonitorThread>(eventSourceFactory_ ? eventSourceFactory_() : nullptr,
        [this](const KeyEventSource::Event& event) { handleEvent(event.type, event.keyCode, event.flags); });
    thread->start();
    const HotkeyTapInstallRequest& request = thread->waitUntilReady();
    if (!request.succeeded) {
        // eventThread_ has not been set at this point, so isRunning() stays false after a failure
        // and start() can be tried again.
        thread->stopListening();
        qWarning("Hotkey monitor: no global key events: %s", qPrintable(request.failure));
        log(QStringLiteral("Hotkey monitor failed to start because Accessibility permission is unavailable."));
        return false;
    }
    {
        // The thread is stored only after it has reported success. refreshKeyGrabs() below reads
        // eventThread_ to decide whether to grab, so it has to come afterwards.
        std::lock_guard lock(stateMutex_);
        eventThread_ = std::move(thread);
    }
    log(QStringLiteral("Hotkey monitor event tap started."));
    refreshKeyGrabs();
    return true;
}

void HotkeyMonitor::stop()
{
    // Stopping also ends a suspension and the wait for released keys, so a later start() begins
    // with a clean engine. It works on a monitor that is not running too.
    std::unique_ptr<HotkeyMonitorThread> thread;
    {
        std::lock_guard lock(stateMutex_);
        thread = std::move(eventThread_);
    }
    if (thread) {
        thread->stopListening();
        thread.reset();
    }
    std::optional<ChordAction> dropped;
    {
        std::lock_guard lock(stateMutex_);
        // The active action has to be read before the reset, which forgets it; otherwise the
        // recording would never be told to stop.
        dropped = chordEngine_.activeRecordingAction();
        chordEngine_.reset();
        isSuspended_ = false;
        requiresAllKeysReleased_ = false;
    }
    log(QStringLiteral("Hotkey monitor stopped."));
    // With eventThread_ now null no combination is wanted, so this releases every grab held.
    refreshKeyGrabs();
    queueStopOfDroppedRecording(dropped, QStringLiteral("the hotkey monitor stopped"));
}

void HotkeyMonitor::handleEvent(KeyEventSource::EventType type, quint16 keyCode, quint64 flags)
{
    // Only key presses, releases and modifier changes are queued; other event types end here.
    switch (type) {
    case KeyEventSource::EventType::keyDown:
    case KeyEventSource::EventType::keyUp:
    case KeyEventSource::EventType::flagsChanged:
        break;
    default:
        return;
    }
    const EventSnapshot snapshot { type, PhysicalKey(keyCode), flags };
    submit([snapshot](HotkeyMonitor& monitor) { monitor.processCapturedEvent(snapshot); });
}

void HotkeyMonitor::submit(std::function<void(HotkeyMonitor&)> work)
{
    // Wraps work so that it runs only while the monitor exists. The weak pointer covers a Lifetime
    // that is gone, and the null check covers one whose monitor has been destroyed while the
    // record is still shared.
    eventProcessor_([weak = std::weak_ptr<Lifetime>(lifetime_), work = std::move(work)] {
        const std::shared_ptr<Lifetime> lifetime = weak.lock();
        if (!lifetime) {
            return;
        }
        HotkeyMonitor* monitor = nullptr;
        {
            std::lock_guard lock(lifetime->mutex);
            monitor = lifetime->monitor;
            if (monitor == nullptr) {
                return;
            }
            // Counting under the same mutex that guards the pointer leaves no gap in which the
            // destructor could see zero while this item is about to use the monitor.
            ++lifetime->running;
        }
        // The work runs without the lifetime lock, so it may call submit() again even when the
        // processor runs items at once.
        work(*monitor);
        std::lock_guard lock(lifetime->mutex);
        if (--lifetime->running == 0) {
            lifetime->idle.notify_all();
        }
    });
}

// MARK: - Bindings and suspension

void HotkeyMonitor::setBindingsLocked(const ChordBindings& bindings)
{
    // Expects stateMutex_ to be held, except during construction. The monitored keys and prefixes
    // are derived from the bindings and must be rebuilt with them. The fresh engine forgets held
    // keys and any active recording, so callers that may interrupt one read the active action
    // first.
    bindings_ = bindings;
    monitoredKeys_.clear();
    for (const auto& [action, chord] : bindings_) {
        monitoredKeys_.insert(chord.keys().begin(), chord.keys().end());
    }
    nonModifierBindingPrefixes_ = nonModifierBindingPrefixes(bindings_);
    chordEngine_ = ChordEngine(bindings_);
}

void HotkeyMonitor::updateBindings(const ChordBindings& bindings)
{
    // Replaces the bindings while running or stopped. Grabs are refreshed and the dropped
    // recording is stopped only after the lock is released, since refreshKeyGrabs() takes it
    // again.
    std::optional<ChordAction> dropped;
    {
        std::lock_guard lock(stateMutex_);
        dropped = chordEngine_.activeRecordingAction();
        setBindingsLocked(bindings);
    }
    QStringList entries;
    for (const auto& [action, chord] : bindings) {
        entries.append(rawValue(action) + QLatin1Char('=') + chord.displayString());
    }
    // Sorting keeps the log line the same whatever order the bindings are iterated in.
    entries.sort();
    log(QStringLiteral("Updated bindings: ") + entries.join(QStringLiteral(", ")));
    refreshKeyGrabs();
    queueStopOfDroppedRecording(dropped, QStringLiteral("the bindings changed"));
}

void HotkeyMonitor::setSuspended(bool suspended)
{
    // Both directions reset the engine, so a recording active at either change is stopped, even
    // when the value passed equals the current one.
    std::optional<ChordAction> dropped;
    {
        std::lock_guard lock(stateMutex_);
        isSuspended_ = suspended;
        dropped = chordEngine_.activeRecordingAction();
        chordEngine_.reset();
        // On resuming, keys still down from the capture must not complete a chord, so matching
        // waits if a monitored key is held. Suspending needs no such wait, because events are
        // ignored then anyway.
        requiresAllKeysReleased_ = suspended ? false : !currentPressedKeys().empty();
    }
    log(suspended ? QStringLiteral("Shortcut capture suspension changed to true.")
                  : QStringLiteral("Shortcut capture suspension changed to false."));
    refreshKeyGrabs();
    queueStopOfDroppedRecording(dropped, QStringLiteral("shortcut capture suspension changed"));
}

// Gives one combination for each ordinary key, each with all the chord's modifiers. Ctrl+Space
// yields Space with [Ctrl]; Ctrl+A+B yields A with [Ctrl] and B with [Ctrl]. A chord made only of
// modifiers yields none, so it is never grabbed.
std::vector<KeyGrabber::Combination> HotkeyMonitor::grabCombinations(const KeyChord& chord)
{
    std::vector<quint16> modifiers;
    std::vector<quint16> ordinary;
    for (const PhysicalKey& key : chord.keys()) {
        // Caps Lock is left out of both lists: it is neither grabbed nor required as a modifier of
        // a grab.
        if (key.keyCode == PhysicalKey::capsLock.keyCode) {
            continue;
        }
        (ModifierFlags::isModifierKey(key.keyCode) ? modifiers : ordinary).push_back(key.keyCode);
    }
    std::sort(modifiers.begin(), modifiers.end());
    std::sort(ordinary.begin(), ordinary.end());
    std::vector<KeyGrabber::Combination> combinations;
    for (const quint16 key : ordinary) {
        combinations.push_back({ key, modifiers });
    }
    return combinations;
}

// Brings the grabs in line with the current state by difference: combinations still wanted stay
// grabbed, stale ones are released, and only then are new ones requested. The grab lists are used
// outside stateMutex_, so calls that lead here must not overlap.
void HotkeyMonitor::refreshKeyGrabs()
{
    if (!keyGrabber_) {
        return;
    }
    std::vector<std::pair<ChordAction, KeyGrabber::Combination>> wanted;
    {
        std::lock_guard lock(stateMutex_);
        // A stopped or suspended monitor leaves `wanted` empty, which makes the loop below release
        // everything.
        if (eventThread_ && !isSuspended_) {
            for (const auto& [action, chord] : bindings_) {
                for (KeyGrabber::Combination& combination : grabCombinations(chord)) {
                    wanted.emplace_back(action, std::move(combination));
                }
            }
        }
    }
    // Only the combination is compared, not the action. If two actions share one combination, the
    // first is grabbed and the second finds it in `kept`, so the key is not grabbed twice.
    const auto holds = [](const auto& list, const KeyGrabber::Combination& combination) {
        return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry.second == combination; });
    };
    std::vector<std::pair<ChordAction, KeyGrabber::Combination>> kept;
    for (auto& grab : keyGrabs_) {
        if (holds(wanted, grab.second)) {
            kept.push_back(std::move(grab));
        } else {
            keyGrabber_->release(grab.second);
        }
    }
    // The list is rebuilt on each refresh. A refused combination never enters `kept`, so it is
    // tried again the next time.
    refusedKeyGrabs_.clear();
    for (auto& [action, combination] : wanted) {
        if (holds(kept, combination)) {
            continue;
        }
        switch (keyGrabber_->grab(combination)) {
        case KeyGrabber::Outcome::grabbed:
            kept.emplace_back(action, std::move(combination));
            break;
        case KeyGrabber::Outcome::heldByAnotherApplication:
            // A chord with two ordinary keys can be refused twice, but its action is listed once.
            if (std::find(refusedKeyGrabs_.begin(), refusedKeyGrabs_.end(), action) == refusedKeyGrabs_.end()) {
                refusedKeyGrabs_.push_back(action);
            }
            log(QStringLiteral("The key of the ") + rawValue(action)
                + QStringLiteral(" shortcut is held by another application; the shortcut only listens."));
            break;
        case KeyGrabber::Outcome::unavailable:
            // This outcome is only logged; the action does not join the refused list.
            log(QStringLiteral("The key of the ") + rawValue(action)
                + QStringLiteral(" shortcut cannot be grabbed; the shortcut only listens."));
            break;
        }
    }
    keyGrabs_ = std::move(kept);
}

// Ends a recording whose engine state was just discarded. The stop goes through submit() so that
// it runs where the other callbacks run, instead of inside the caller. Without an active action
// nothing is queued.
void HotkeyMonitor::queueStopOfDroppedRecording(std::optional<ChordAction> action, const QString& reason)
{
    if (!action) {
        return;
    }
    HandlingResult result;
    result.logMessage = QStringLiteral("Stopping ") + rawValue(*action) + QStringLiteral(" recording because ") + reason
        + QLatin1Char('.');
    result.stopAction = action;
    submit([result](HotkeyMonitor& monitor) { monitor.apply(result); });
}

// MARK: - Matching

void HotkeyMonitor::processCapturedEvent(const EventSnapshot& snapshot)
{
    // The result is built under the lock and applied after it, so a callback may call methods such
    // as setSuspended() that lock stateMutex_ themselves.
    std::optional<HandlingResult> result;
    {
        std::lock_guard lock(stateMutex_);
        // The held set has two sources: modifiers come from the flags carried by this event,
        // ordinary keys from what the engine remembers. A missed modifier release is thus
        // corrected by the next event that gets through.
        const PhysicalKeySet modifiers = modifierPressedKeys(snapshot.flags);
        PhysicalKeySet held = trackedNonModifierPressedKeys();
        ChordEngine::InputEvent event;
        switch (snapshot.type) {
        case KeyEventSource::EventType::keyDown:
            // With only Ctrl+Space bound, a plain Space press stops here and is neither logged nor
            // tracked.
            if (!shouldProcessNonModifierEvents(snapshot.flags)) {
                return;
            }
            held.insert(snapshot.key);
            event = ChordEngine::InputEvent::keyDown(snapshot.key);
            break;
        case KeyEventSource::EventType::keyUp:
            // A key the monitor counts as held always passes, so that it is forgotten when it
            // goes up after the modifiers of its chord.
            if (held.erase(snapshot.key) == 0 && !shouldProcessNonModifierEvents(snapshot.flags)) {
                return;
            }
            event = ChordEngine::InputEvent::keyUp(snapshot.key);
            break;
        case KeyEventSource::EventType::flagsChanged:
            event = ChordEngine::InputEvent::flagsChanged(snapshot.key);
            break;
        default:
            return;
        }
        held.insert(modifiers.begin(), modifiers.end());
        result = handleInputLocked(event, held);
    }
    apply(result);
}

// Decides what one event means; the caller holds stateMutex_. An empty result means nothing to log
// or call. Events for keys outside the bindings end first, then suspension and the wait for
// release are checked, and only what remains reaches the engine.
std::optional<HotkeyMonitor::HandlingResult> HotkeyMonitor::handleInputLocked(
    ChordEngine::InputEvent event, const PhysicalKeySet& authoritativePressedKeys)
{
    const PhysicalKeySet& held = authoritativePressedKeys;
    if (!monitoredKeys_.contains(event.key)) {
        return std::nullopt;
    }
    if (isSuspended_) {
        return HandlingResult { QStringLiteral("Ignored ") + describe(event)
                + QStringLiteral(" because shortcut capture is active."),
            {}, {}, {} };
    }
    // With Ctrl+Space bound and both keys down on resuming, releasing Space leaves {Ctrl}, so the
    // wait goes on; releasing Ctrl then leaves an empty set and matching returns.
    if (requiresAllKeysReleased_) {
        if (held.empty()) {
            requiresAllKeysReleased_ = false;
            return HandlingResult { QStringLiteral("All keys released after shortcut capture; matching re-enabled."),
                {}, {}, {} };
        }
        if (event.kind == ChordEngine::InputEvent::Kind::keyUp) {
            return std::nullopt;
        }
        // A press that is the only held key shows that the old keys are up, even if their releases
        // were not seen. The press itself is not passed to the engine, but a modifier still counts
        // for the next key because it is read again from that event's flags.
        if (held == PhysicalKeySet { event.key }) {
            requiresAllKeysReleased_ = false;
            return HandlingResult { event.kind == ChordEngine::InputEvent::Kind::keyDown
                    ? QStringLiteral(
                        "Shortcut capture release recovery completed on a fresh key press; matching re-enabled.")
                    : QStringLiteral(
                        "Shortcut capture release recovery completed on a fresh modifier press; matching re-enabled."),
                {}, {}, {} };
        }
        return std::nullopt;
    }

    // The action is read on both sides of the sync: a stop refers to the recording that was active
    // before it, while a start or restart refers to the one active after it.
    const std::optional<ChordAction> previous = chordEngine_.activeRecordingAction();
    const std::vector<ChordEngine::Effect> effects = chordEngine_.syncPressedKeys(held);
    const std::optional<ChordAction> current = chordEngine_.activeRecordingAction();

    QStringList names;
    for (PhysicalKey key : held) {
        names.append(key.displayName());
    }
    names.sort();
    QStringList effectNames;
    for (ChordEngine::Effect effect : effects) {
        effectNames.append(effectName(effect));
    }
    HandlingResult result;
    result.logMessage = QStringLiteral("Event ") + describe(event) + QStringLiteral("; pressed=")
        + (names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(" + ")))
        + QStringLiteral("; activeAction=") + (current ? rawValue(*current) : QStringLiteral("none"))
        + QStringLiteral("; effects=")
        + (effectNames.isEmpty() ? QStringLiteral("none") : effectNames.join(QStringLiteral(", ")));
    if (contains(effects, ChordEngine::Effect::startRecording)) {
        result.startAction = current;
    }
    if (contains(effects, ChordEngine::Effect::stopRecording)) {
        result.stopAction = previous;
    }
    if (contains(effects, ChordEngine::Effect::restartRecording)) {
        result.restartAction = current;
    }
    return result;
}

// Writes the log message, then calls back for start, restart and stop in that order. Must be
// called without stateMutex_, since the callbacks are outside code.
void HotkeyMonitor::apply(const std::optional<HandlingResult>& result)
{
    if (!result) {
        return;
    }
    if (result->logMessage) {
        log(*result->logMessage);
    }
    auto call = [](const std::function<void()>& callback) {
        if (callback) {
            callback();
        }
    };
    // The generic callback is a substitute, not an addition: it runs only when the specific one is
    // unset.
    auto callOr = [&call](const std::function<void()>& specific, const std::function<void()>& generic) {
        call(specific ? specific : generic);
    };
    if (result->startAction) {
        switch (*result->startAction) {
        case ChordAction::pushToTalk:
            callOr(onPushToTalkStart, onRecordingStart);
            break;
        case ChordAction::toggleToTalk:
            callOr(onToggleToTalkStart, onRecordingStart);
            break;
        case ChordAction::saffelChat:
            // This action has no generic fallback; without its own callback nothing is called.
            call(onSaffelChatStart);
            break;
        }
    }
    if (result->restartAction) {
        switch (*result->restartAction) {
        case ChordAction::pushToTalk:
        case ChordAction::toggleToTalk:
            call(onRecordingRestart);
            break;
        // A restart of this action calls nothing, so its recording goes on without notice.
        case ChordAction::saffelChat:
            break;
        }
    }
    if (result->stopAction) {
        switch (*result->stopAction) {
        case ChordAction::pushToTalk:
            callOr(onPushToTalkStop, onRecordingStop);
            break;
        case ChordAction::toggleToTalk:
            callOr(onToggleToTalkStop, onRecordingStop);
            break;
        case ChordAction::saffelChat:
            call(onSaffelChatStop);
            break;
        }
    }
}

void HotkeyMonitor::log(const QString& message) const
{
    if (debugLogger) {
        debugLogger(DebugLogCategory::hotkey, message);
    }
}

// MARK: - Held keys

bool HotkeyMonitor::shouldProcessNonModifierEvents(quint64 flags) const
{
    // No prefixes means that no chord contains an ordinary key, so such events can be dropped at
    // once.
    if (nonModifierBindingPrefixes_.empty()) {
        return false;
    }
    const PhysicalKeySet held = modifierPressedKeys(flags);
    // One prefix contained in the held modifiers is enough. This is a coarse filter: with
    // Ctrl+Space bound, Ctrl+A passes too and is sorted out later by the monitored keys. An empty
    // prefix, from a chord such as F5 alone, is contained in any set and lets every ordinary key
    // through. std::includes needs both sets in ascending order.
    return std::any_of(
        nonModifierBindingPrefixes_.begin(), nonModifierBindingPrefixes_.end(), [&held](const PhysicalKeySet& prefix) {
            return std::includes(held.begin(), held.end(), prefix.begin(), prefix.end());
        });
}

PhysicalKeySet HotkeyMonitor::trackedNonModifierPressedKeys() const
{
    // Event flags describe modifiers only, so the engine's last synced set serves as the memory of
    // ordinary keys.
    PhysicalKeySet keys;
    for (PhysicalKey key : chordEngine_.pressedKeys()) {
        if (!isModifierKey(key)) {
            keys.insert(key);
        }
    }
    return keys;
}

PhysicalKeySet HotkeyMonitor::currentNonModifierPressedKeys() const
{
    // Asks the key state provider instead of the engine, which has just been reset when
    // setSuspended() needs the answer.
    PhysicalKeySet keys;
    for (PhysicalKey key : monitoredKeys_) {
        if (!isModifierKey(key) && keyStateProvider_(key)) {
            keys.insert(key);
        }
    }
    return keys;
}

PhysicalKeySet HotkeyMonitor::currentPressedKeys() const
{
    PhysicalKeySet keys = currentNonModifierPressedKeys();
    const PhysicalKeySet modifiers = modifierPressedKeys(modifierFlagsProvider_());
    keys.insert(modifiers.begin(), modifiers.end());
    return keys;
}

PhysicalKeySet HotkeyMonitor::modifierPressedKeys(quint64 flags) const
{
    // Only monitored keys are considered, so a held Shift that no chord uses stays out of the set
    // and cannot disturb the match.
    PhysicalKeySet keys;
    for (PhysicalKey key : monitoredKeys_) {
        if (ModifierFlags::isHeld(key.keyCode, flags)) {
            keys.insert(key);
        }
    }
    return keys;
}

// Collects the modifiers that must be down before an ordinary key matters. Ctrl+Space gives
// {Ctrl}, F5 alone gives {}, and a chord of modifiers only gives no entry. An empty chord is
// skipped as well, because all_of is true for an empty range.
std::vector<PhysicalKeySet> HotkeyMonitor::nonModifierBindingPrefixes(const ChordBindings& bindings)
{
    std::vector<PhysicalKeySet> prefixes;
    for (const auto& [action, chord] : bindings) {
        if (std::all_of(chord.keys().begin(), chord.keys().end(), isModifierKey)) {
            continue;
        }
        PhysicalKeySet modifiers;
        std::copy_if(
            chord.keys().begin(), chord.keys().end(), std::inserter(modifiers, modifiers.end()), isModifierKey);
        prefixes.push_back(std::move(modifiers));
    }
    return prefixes;
}

QString HotkeyMonitor::describe(ChordEngine::InputEvent event)
{
    QString kind;
    switch (event.kind) {
    case ChordEngine::InputEvent::Kind::keyDown:
        kind = QStringLiteral("keyDown(");
        break;
    case ChordEngine::InputEvent::Kind::keyUp:
        kind = QStringLiteral("keyUp(");
        break;
    case ChordEngine::InputEvent::Kind::flagsChanged:
        kind = QStringLiteral("flagsChanged(");
        break;
    }
    return kind + event.key.displayName() + QLatin1Char(')');
}

// MARK: - State

bool HotkeyMonitor::isRunning() const
{
    std::lock_guard lock(stateMutex_);
    // start() stores the thread only once it is listening, so a start still in progress reads as
    // not running.
    return eventThread_ != nullptr;
}

bool HotkeyMonitor::isSuspended() const
{
    std::lock_guard lock(stateMutex_);
    return isSuspended_;
}

bool HotkeyMonitor::requiresAllKeysReleased() const
{
    std::lock_guard lock(stateMutex_);
    return requiresAllKeysReleased_;
}

ChordBindings HotkeyMonitor::bindings() const
{
    std::lock_guard lock(stateMutex_);
    return bindings_;
}

PhysicalKeySet HotkeyMonitor::monitoredKeys() const
{
    std::lock_guard lock(stateMutex_);
    return monitoredKeys_;
}

ChordEngine HotkeyMonitor::chordEngine() const
{
    std::lock_guard lock(stateMutex_);
    // Returns a copy taken under the lock; changing it does not affect the monitor.
    return chordEngine_;
}
