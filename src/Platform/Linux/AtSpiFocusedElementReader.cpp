#include "Platform/Linux/AtSpiFocusedElementReader.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>

#include <pthread.h>

#include <atspi/atspi.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

// Holds one reference of a GObject.
template <class T> struct GRef {
    T* object = nullptr;
    GRef() = default;
    explicit GRef(T* adopted)
        : object(adopted)
    {
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    GRef(GRef&& other) noexcept
        : object(std::exchange(other.object, nullptr))
    {
    }
    ~GRef()
    {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
    T* get() const { return object; }
    explicit operator bool() const { return object != nullptr; }
};

bool failed(GError*& error)
{
    if (error != nullptr) {
        g_error_free(error);
        error = nullptr;
        return true;
    }
    return false;
}

} // namespace

struct AtSpiFocusedElementReader::Shared {
    // The AT-SPI thread: its own GLib main context, iterated by its own loop.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;
    std::thread::id threadID;
    // Set once the loop has ended: calls from other threads answer nothing from then on.
    std::atomic<bool> stopped { false };
    // Touched on the AT-SPI thread only.
    bool initialized = false;
    int callTimeoutMs = 250;
    int queryBudgetMs = 1500;
    // A window's text is read for a context on a worker, never for an answer the user waits on:
    // an application whose main thread is busy for a moment (a loaded machine, its own redraw)
    // is waited for rather than read in part; one that hangs still ends the read.
    static constexpr int windowTextCallTimeoutMs = 3000;
    static constexpr int windowTextBudgetMs = 10000;
    QDeadlineTimer deadline;
    AtspiEventListener* listener = nullptr;
    std::function<void(qint64, AccessibleElementRef, Notification)> handler;
    // Last element that gained focus, per process.
    QHash<qint64, AtspiAccessible*> lastFocused;

    ~Shared()
    {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    bool onThread() const { return std::this_thread::get_id() == threadID; }

    // Queues `work` on the AT-SPI thread (runs it at once when called there).
    void invoke(std::function<void()> work)
    {
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Queues `work` on the AT-SPI thread, also when called there.
    void invokeLater(std::function<void()> work)
    {
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context);
        g_source_unref(source);
    }

    // Runs `fn` on the AT-SPI thread and waits for its answer; a call from that thread runs at once.
    template <class F> auto call(F fn) -> decltype(fn())
    {
        using Result = decltype(fn());
        if (onThread()) {
            return fn();
        }
        if (stopped.load()) {
            return Result {};
        }
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
        std::future<Result> answer = task->get_future();
        invoke([task] { (*task)(); });
        try {
            return answer.get();
        } catch (const std::future_error&) {
            return Result {}; // the thread ended first
        }
    }

    // On the AT-SPI thread: connects, turns the desktop's accessibility switch on, listens.
    void start(int callTimeoutMs, const std::shared_ptr<Shared>& self);
    // On the AT-SPI thread: registers the focus listener (once).
    void listen(const std::shared_ptr<Shared>& self);
    // On the AT-SPI thread, once its loop has ended.
    void tearDown()
    {
        for (AtspiAccessible* accessible : std::as_const(lastFocused)) {
            g_object_unref(accessible);
        }
        lastFocused.clear();
        if (listener != nullptr) {
            atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
            atspi_event_listener_deregister(listener, "window:activate", nullptr);
            g_object_unref(listener);
            listener = nullptr;
        }
    }

    void beginQuery() { deadline.setRemainingTime(queryBudgetMs); }
    // On the AT-SPI thread: every call from now on waits `ms` for its answer (an application
    // still starting up at least 1 s).
    static void useCallTimeout(int ms) { atspi_set_timeout(ms, std::max(ms, 1000)); }
    bool inBudget() const { return !deadline.hasExpired(); }

    AtspiAccessible* application(qint64 processID);
    void rememberFocus(qint64 processID, AtspiAccessible* accessible)
    {
        g_object_ref(accessible);
        if (AtspiAccessible* previous = lastFocused.value(processID)) {
            g_object_unref(previous);
        }
        lastFocused.insert(processID, accessible);
    }
};

namespace {

class AtSpiElement : public AccessibleElement {
public:
    AtSpiElement(
        std::shared_ptr<AtSpiFocusedElementReader::Shared> shared, AtspiAccessible* accessible, bool menuTitle = false)
        : shared_(std::move(shared))
        , accessible_(accessible)
        , menuTitle_(menuTitle)
    {
        g_object_ref(accessible_);
    }
    ~AtSpiElement() override
    {
        AtspiAccessible* accessible = accessible_;
        if (shared_->onThread()) {
            g_object_unref(accessible);
        } else {
            shared_->invoke([accessible] { g_object_unref(accessible); });
        }
    }

    // On the AT-SPI thread: the accessible itself, for the reader's own walks.
    AtspiAccessible* accessible() const { return accessible_; }

    // The interface: each call runs on the AT-SPI thread.
    std::optional<QString> role() override
    {
        return shared_->call([this] { return roleHere(); });
    }
    std::optional<bool> isEnabled() override
    {
        return shared_->call([this] { return state(ATSPI_STATE_ENABLED); });
    }
    std::optional<bool> isEditable() override
    {
        return shared_->call([this] { return state(ATSPI_STATE_EDITABLE); });
    }
    std::optional<bool> isFocused() override
    {
        return shared_->call([this] { return state(ATSPI_STATE_FOCUSED); });
    }
    bool hasSelectedTextRange() override
    {
        return shared_->call([this] { return hasSelectedTextRangeHere(); });
    }
    bool valueIsSettable() override
    {
        return shared_->call([this] { return valueIsSettableHere(); });
    }
    std::optional<QString> value() override
    {
        return shared_->call([this] { return valueHere(); });
    }
    // AT-SPI has no text-marker ranges: the whole text is value().
    std::optional<QString> rangeText() override { return std::nullopt; }
    std::optional<QRectF> frame() override
    {
        return shared_->call([this] { return frameHere(); });
    }
    AccessibleElementRef parent() override
    {
        return shared_->call([this] { return parentHere(); });
    }
    QList<AccessibleElementRef> children() override
    {
        return shared_->call([this] { return childrenHere(); });
    }
    std::optional<QString> menuItemCommandCharacter() override
    {
        const auto keys = shared_->call([this] { return shortcut(); });
        return keys ? std::optional<QString>(keys->character) : std::nullopt;
    }
    std::optional<int> menuItemCommandModifiers() override
    {
        const auto keys = shared_->call([this] { return shortcut(); });
        return keys ? std::optional<int>(keys->modifiers) : std::nullopt;
    }

    // On the AT-SPI thread from here on.

    std::optional<AtspiRole> atspiRole()
    {
        if (!shared_->inBudget()) {
            return std::nullopt;
        }
        GError* error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(accessible_, &error);
        if (failed(error)) {
            return std::nullopt;
        }
        return role;
    }

    bool hasState(AtspiStateType state, bool* readable = nullptr)
    {
        if (readable != nullptr) {
            *readable = false;
        }
        if (!shared_->inBudget()) {
            return false;
        }
        GRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible_));
        if (!states || atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT)) {
            return false;
        }
        if (readable != nullptr) {
            *readable = true;
        }
        return atspi_state_set_contains(states.get(), state);
    }

    std::optional<bool> state(AtspiStateType state)
    {
        bool readable = false;
        const bool value = hasState(state, &readable);
        return readable ? std::optional<bool>(value) : std::nullopt;
    }

    std::optional<QString> roleHere()
    {
        const auto role = atspiRole();
        if (!role) {
            return std::nullopt;
        }
        switch (*role) {
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_SPIN_BUTTON:
            return QStringLiteral("AXTextField");
        case ATSPI_ROLE_TEXT:
            return hasState(ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
        case ATSPI_ROLE_COMBO_BOX:
            return QStringLiteral("AXComboBox");
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
            return QStringLiteral("AXButton");
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
            return QStringLiteral("AXMenuItem");
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
            return QStringLiteral("AXWindow");
        case ATSPI_ROLE_MENU_BAR:
            return QStringLiteral("AXMenuBar");
        case ATSPI_ROLE_MENU:
            return QStringLiteral("AXMenu");
        default: {
            gchar* name = atspi_role_get_name(*role);
            QString text = QString::fromUtf8(name);
            g_free(name);
            return text;
        }
        }
    }

    bool hasSelectedTextRangeHere()
    {
        if (!shared_->inBudget()) {
            return false;
        }
        GRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_));
        if (!text) {
            return false;
        }
        GError* error = nullptr;
        const gint caret = atspi_text_get_caret_offset(text.get(), &error);
        return !failed(error) && caret >= 0;
    }

    bool valueIsSettableHere()
    {
        if (!shared_->inBudget()) {
            return false;
        }
        GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible_));
        return editable && hasState(ATSPI_STATE_EDITABLE);
    }

    std::optional<QString> valueHere()
    {
        const auto role = atspiRole();
        if (!role || *role == ATSPI_ROLE_PASSWORD_TEXT) {
            return std::nullopt;
        }
        GRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_));
        if (!text) {
            return std::nullopt;
        }
        GError* error = nullptr;
        const gint count = atspi_text_get_character_count(text.get(), &error);
        if (failed(error) || count < 0) {
            return std::nullopt;
        }
        gchar* characters = atspi_text_get_text(text.get(), 0, std::min(count, 1 << 20), &error);
        if (failed(error) || characters == nullptr) {
            return std::nullopt;
        }
        QString result = QString::fromUtf8(characters);
        g_free(characters);
        return result;
    }

    std::optional<QRectF> frameHere()
    {
        if (!shared_->inBudget()) {
            return std::nullopt;
        }
        GRef<AtspiComponent> component(atspi_accessible_get_component_iface(accessible_));
        if (!component) {
            return std::nullopt;
        }
        GError* error = nullptr;
        AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
        if (failed(error) || rect == nullptr) {
            return std::nullopt;
        }
        const QRectF result(rect->x, rect->y, rect->width, rect->height);
        g_free(rect);
        return result;
    }

    AccessibleElementRef parentHere()
    {
        if (!shared_->inBudget()) {
            return nullptr;
        }
        GError* error = nullptr;
        AtspiAccessible* parent = atspi_accessible_get_parent(accessible_, &error);
        if (failed(error) || parent == nullptr) {
            return nullptr;
        }
        GRef<AtspiAccessible> owned(parent);
        return std::make_shared<AtSpiElement>(shared_, parent);
    }

    QList<AccessibleElementRef> childrenHere()
    {
        QList<AccessibleElementRef> result;
        if (menuTitle_) {
            // A menu bar's menus stand for both the title and the menu below it.
            result.append(std::make_shared<AtSpiElement>(shared_, accessible_));
            return result;
        }
        if (!shared_->inBudget()) {
            return result;
        }
        const bool isMenuBar = atspiRole() == ATSPI_ROLE_MENU_BAR;
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(accessible_, &error);
        if (failed(error)) {
            return result;
        }
        constexpr gint maxChildren = 256;
        for (gint i = 0; i < std::min(count, maxChildren) && shared_->inBudget(); ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible_, i, &error);
            if (failed(error) || child == nullptr) {
                continue;
            }
            GRef<AtspiAccessible> owned(child);
            result.append(std::make_shared<AtSpiElement>(shared_, child, isMenuBar));
        }
        return result;
    }

    struct Shortcut {
        QString character;
        int modifiers = 0;
    };

    // GTK gives "mnemonic;path;<Control>v", Qt "<Control>V" or "Ctrl+V".
    std::optional<Shortcut> shortcut()
    {
        if (!shared_->inBudget()) {
            return std::nullopt;
        }
        GRef<AtspiAction> action(atspi_accessible_get_action_iface(accessible_));
        if (!action) {
            return std::nullopt;
        }
        GError* error = nullptr;
        gchar* binding = atspi_action_get_key_binding(action.get(), 0, &error);
        if (failed(error) || binding == nullptr) {
            return std::nullopt;
        }
        const QString text = QString::fromUtf8(binding);
        g_free(binding);
        const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (parts.isEmpty()) {
            return std::nullopt;
        }
        QString accelerator = parts.last().trimmed();
        Shortcut result;
        const auto addModifier = [&result](QString name) {
            name = name.toLower();
            if (name == QLatin1String("control") || name == QLatin1String("ctrl") || name == QLatin1String("primary")) {
                return;
            }
            if (name == QLatin1String("shift")) {
                result.modifiers |= 1;
            } else if (name == QLatin1String("alt") || name == QLatin1String("mod1")) {
                result.modifiers |= 2;
            } else {
                result.modifiers |= 4;
            }
        };
        while (accelerator.startsWith(QLatin1Char('<'))) {
            const qsizetype close = accelerator.indexOf(QLatin1Char('>'));
            if (close < 0) {
                return std::nullopt;
            }
            addModifier(accelerator.mid(1, close - 1));
            accelerator = accelerator.mid(close + 1);
        }
        QStringList plus = accelerator.split(QLatin1Char('+'));
        if (plus.size() > 1 && !plus.last().isEmpty()) {
            accelerator = plus.takeLast();
            for (const QString& name : std::as_const(plus)) {
                addModifier(name);
            }
        }
        if (accelerator.size() != 1) {
            return std::nullopt;
        }
        result.character = accelerator;
        return result;
    }

private:
    std::shared_ptr<AtSpiFocusedElementReader::Shared> shared_;
    AtspiAccessible* accessible_;
    bool menuTitle_;
};

void setAccessibilitySwitchOn()
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
        QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    message << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(message, QDBus::Block, 500);
}

} // namespace

AtspiAccessible* AtSpiFocusedElementReader::Shared::application(qint64 processID)
{
    if (!initialized || processID <= 0 || processID == QCoreApplication::applicationPid()) {
        return nullptr;
    }
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop == nullptr) {
        return nullptr;
    }
    GRef<AtspiAccessible> ownedDesktop(desktop);
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    if (failed(error)) {
        return nullptr;
    }
    for (gint i = 0; i < count && inBudget(); ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        if (failed(error) || app == nullptr) {
            continue;
        }
        const guint pid = atspi_accessible_get_process_id(app, &error);
        if (!failed(error) && qint64(pid) == processID) {
            return app;
        }
        g_object_unref(app);
    }
    return nullptr;
}

void AtSpiFocusedElementReader::Shared::start(int callTimeoutMs, const std::shared_ptr<Shared>& self)
{
    setAccessibilitySwitchOn();
    const int status = atspi_init();
    initialized = status == 0 || status == 1;
    if (!initialized) {
        return;
    }
    // Every connection of the library, and every reply it waits for, on this thread's context.
    atspi_set_main_context(context);
    this->callTimeoutMs = callTimeoutMs;
    useCallTimeout(callTimeoutMs);
    if (handler) {
        listen(self);
    }
}

void AtSpiFocusedElementReader::Shared::listen(const std::shared_ptr<Shared>& self)
{
    if (listener != nullptr || !initialized) {
        return;
    }
    auto* weakSelf = new std::weak_ptr<Shared>(self);
    listener = atspi_event_listener_new(
        [](AtspiEvent* event, void* userData) {
            const auto shared = static_cast<std::weak_ptr<Shared>*>(userData)->lock();
            if (!shared || event == nullptr || event->source == nullptr) {
                g_boxed_free(ATSPI_TYPE_EVENT, event);
                return;
            }
            const QByteArray type(event->type != nullptr ? event->type : "");
            const bool focusGained = type.startsWith("object:state-changed:focused") && event->detail1 == 1;
            const bool windowActivated = type.startsWith("window:activate");
            if (focusGained || windowActivated) {
                GError* error = nullptr;
                const guint pid = atspi_accessible_get_process_id(event->source, &error);
                if (!failed(error) && qint64(pid) != QCoreApplication::applicationPid()) {
                    if (focusGained) {
                        shared->rememberFocus(pid, event->source);
                    }
                    if (shared->handler) {
                        AtspiAccessible* source = event->source;
                        g_object_ref(source);
                        const auto notification
                            = focusGained ? Notification::focusedElementChanged : Notification::focusedWindowChanged;
                        std::weak_ptr<Shared> later = shared;
                        // Handled from the loop, not inside the library's dispatch.
                        shared->invokeLater([later, source, pid, notification] {
                            if (const auto alive = later.lock(); alive && alive->handler) {
                                auto element = std::make_shared<AtSpiElement>(alive, source);
                                alive->beginQuery();
                                alive->handler(qint64(pid), element, notification);
                            }
                            g_object_unref(source);
                        });
                    }
                }
            }
            g_boxed_free(ATSPI_TYPE_EVENT, event);
        },
        weakSelf, [](void* userData) { delete static_cast<std::weak_ptr<Shared>*>(userData); });
    atspi_event_listener_register(listener, "object:state-changed:focused", nullptr);
    atspi_event_listener_register(listener, "window:activate", nullptr);
}

AtSpiFocusedElementReader::AtSpiFocusedElementReader(int callTimeoutMs, int queryBudgetMs)
    : shared_(std::make_shared<Shared>())
{
    shared_->queryBudgetMs = queryBudgetMs;
    Shared* shared = shared_.get();
    std::weak_ptr<Shared> weak = shared_;
    std::promise<std::thread::id> started;
    std::future<std::thread::id> threadID = started.get_future();
    shared_->thread = std::thread([shared, weak, callTimeoutMs, &started] {
        started.set_value(std::this_thread::get_id());
        pthread_setname_np(pthread_self(), "AtSpi");
        g_main_context_push_thread_default(shared->context);
        if (const auto self = weak.lock()) {
            shared->start(callTimeoutMs, self);
        }
        g_main_loop_run(shared->loop);
        shared->stopped = true;
        // what was queued before the end still runs
        while (g_main_context_iteration(shared->context, FALSE)) { }
        shared->tearDown();
        g_main_context_pop_thread_default(shared->context);
    });
    shared_->threadID = threadID.get();
}

AtSpiFocusedElementReader::~AtSpiFocusedElementReader()
{
    // Elements still held elsewhere keep the shared state, not the thread.
    GMainLoop* loop = shared_->loop;
    shared_->invoke([loop] { g_main_loop_quit(loop); });
    shared_->thread.join();
}

bool AtSpiFocusedElementReader::isAvailable()
{
    return shared_->call([shared = shared_] {
        if (!shared->initialized) {
            return false;
        }
        GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop) {
            return false;
        }
        GError* error = nullptr;
        atspi_accessible_get_child_count(desktop.get(), &error);
        return !failed(error);
    });
}

AccessibleElementRef AtSpiFocusedElementReader::focusedElement(qint64 processID)
{
    return shared_->call([shared = shared_, processID]() -> AccessibleElementRef {
        shared->beginQuery();
        AtspiAccessible* last = shared->lastFocused.value(processID);
        if (last == nullptr || processID == QCoreApplication::applicationPid()) {
            return nullptr;
        }
        auto element = std::make_shared<AtSpiElement>(shared, last);
        if (element->isFocused() == true) {
            return element;
        }
        return nullptr;
    });
}

AccessibleElementRef AtSpiFocusedElementReader::focusedWindow(qint64 processID)
{
    return shared_->call([shared = shared_, processID]() -> AccessibleElementRef {
        shared->beginQuery();
        return activeWindow(shared, processID);
    });
}

AccessibleElementRef AtSpiFocusedElementReader::activeWindow(const std::shared_ptr<Shared>& shared, qint64 processID)
{
    GRef<AtspiAccessible> app(shared->application(processID));
    if (!app) {
        return nullptr;
    }
    auto appElement = std::make_shared<AtSpiElement>(shared, app.get());
    for (const AccessibleElementRef& window : appElement->children()) {
        if (static_cast<AtSpiElement*>(window.get())->hasState(ATSPI_STATE_ACTIVE)) {
            return window;
        }
    }
    return nullptr;
}

AccessibleElementRef AtSpiFocusedElementReader::menuBar(qint64 processID)
{
    return shared_->call([this, processID]() -> AccessibleElementRef {
        AccessibleElementRef window = focusedWindow(processID);
        if (!window) {
            return nullptr;
        }
        // The menu bar sits near the top of the window: search three levels.
        QList<AccessibleElementRef> level { window };
        for (int depth = 0; depth < 3 && !level.isEmpty(); ++depth) {
            QList<AccessibleElementRef> next;
            for (const AccessibleElementRef& node : std::as_const(level)) {
                for (const AccessibleElementRef& child : node->children()) {
                    if (static_cast<AtSpiElement*>(child.get())->atspiRole() == ATSPI_ROLE_MENU_BAR) {
                        return child;
                    }
                    next.append(child);
                }
            }
            level = next;
        }
        return nullptr;
    });
}

void AtSpiFocusedElementReader::perform(std::function<void()> work)
{
    shared_->invoke(std::move(work));
}

void AtSpiFocusedElementReader::setFocusHandler(std::function<void(qint64, AccessibleElementRef, Notification)> handler)
{
    std::weak_ptr<Shared> weak = shared_;
    shared_->invoke([weak, handler = std::move(handler)]() mutable {
        if (const auto shared = weak.lock()) {
            shared->handler = std::move(handler);
            shared->listen(shared);
        }
    });
}

namespace {

// The accessible's name; empty when it has none or does not answer.
QString accessibleName(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(accessible, &error);
    if (failed(error) || name == nullptr) {
        return {};
    }
    QString result = QString::fromUtf8(name);
    g_free(name);
    return result;
}

bool hasAtspiState(AtspiAccessible* accessible, AtspiStateType state)
{
    GRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

// Roles whose name is text the window shows (where they carry no text of their own).
bool showsItsName(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_PAGE_TAB:
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
        return true;
    default:
        return false;
    }
}

// The text of a text element, at most `limit` characters; empty when it has none. A read that
// got no answer is asked once more while the query's budget holds: on a loaded desktop an answer now and
// then does not come within the time-out while the application sits idle, and the next question
// is answered. The text is what a window read is for, so one lost answer does not drop it.
QString elementText(AtspiAccessible* accessible, int limit, const AtSpiFocusedElementReader::Shared& shared)
{
    GRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text) {
        return {};
    }
    for (int attempt = 0; attempt < 2 && (attempt == 0 || shared.inBudget()); ++attempt) {
        GError* error = nullptr;
        const gint count = atspi_text_get_character_count(text.get(), &error);
        if (failed(error)) {
            continue;
        }
        if (count <= 0) {
            return {};
        }
        gchar* characters = atspi_text_get_text(text.get(), 0, std::min(count, limit), &error);
        if (failed(error) || characters == nullptr) {
            continue;
        }
        QString result = QString::fromUtf8(characters);
        g_free(characters);
        return result;
    }
    return {};
}

} // namespace

std::optional<QList<AtSpiFocusedElementReader::Application>> AtSpiFocusedElementReader::applications()
{
    return shared_->call([shared = shared_]() -> std::optional<QList<Application>> {
        if (!shared->initialized) {
            return std::nullopt;
        }
        shared->beginQuery();
        GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop) {
            return std::nullopt;
        }
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
        if (failed(error)) {
            return std::nullopt;
        }
        QList<Application> result;
        for (gint i = 0; i < count && shared->inBudget(); ++i) {
            GRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
            if (failed(error) || !app) {
                continue;
            }
            const guint pid = atspi_accessible_get_process_id(app.get(), &error);
            if (failed(error) || pid == 0 || qint64(pid) == QCoreApplication::applicationPid()) {
                continue;
            }
            Application application;
            application.processID = qint64(pid);
            application.name = accessibleName(app.get());
            const gint windows = atspi_accessible_get_child_count(app.get(), &error);
            if (failed(error)) {
                continue; // it went away, or does not answer
            }
            constexpr gint maxWindows = 64;
            for (gint w = 0; w < std::min(windows, maxWindows) && shared->inBudget(); ++w) {
                GRef<AtspiAccessible> window(atspi_accessible_get_child_at_index(app.get(), w, &error));
                if (failed(error) || !window) {
                    continue;
                }
                application.windows.append(
                    { accessibleName(window.get()), hasAtspiState(window.get(), ATSPI_STATE_ACTIVE) });
            }
            result.append(std::move(application));
        }
        return result;
    });
}

std::optional<QString> AtSpiFocusedElementReader::windowText(qint64 processID, int maxCharacters)
{
    return shared_->call([shared = shared_, processID, maxCharacters]() -> std::optional<QString> {
        shared->deadline.setRemainingTime(Shared::windowTextBudgetMs);
        Shared::useCallTimeout(Shared::windowTextCallTimeoutMs);
        const auto usualTimeout = qScopeGuard([&shared] { Shared::useCallTimeout(shared->callTimeoutMs); });
        const AccessibleElementRef window = activeWindow(shared, processID);
        if (!window) {
            return std::nullopt;
        }
        QStringList lines;
        QSet<QString> seen;
        qsizetype characters = 0;
        constexpr int maxNodes = 4000;
        int visited = 0;
        std::vector<GRef<AtspiAccessible>> stack;
        {
            AtspiAccessible* root = static_cast<AtSpiElement*>(window.get())->accessible();
            g_object_ref(root);
            stack.emplace_back(root);
        }
        bool isRoot = true;
        while (!stack.empty() && shared->inBudget() && visited < maxNodes && characters < maxCharacters) {
            GRef<AtspiAccessible> node = std::move(stack.back());
            stack.pop_back();
            ++visited;
            GError* error = nullptr;
            const AtspiRole role = atspi_accessible_get_role(node.get(), &error);
            if (failed(error)) {
                continue;
            }
            if (!isRoot && !hasAtspiState(node.get(), ATSPI_STATE_SHOWING)) {
                continue; // a hidden page, a closed menu: not what the user sees
            }
            if (role == ATSPI_ROLE_PASSWORD_TEXT) {
                continue;
            }
            if (!isRoot) {
                QString text = elementText(node.get(), int(maxCharacters - characters), *shared);
                if (text.trimmed().isEmpty() && showsItsName(role)) {
                    text = accessibleName(node.get());
                }
                text = text.trimmed();
                if (!text.isEmpty() && !seen.contains(text)) {
                    seen.insert(text);
                    characters += text.size() + 1;
                    lines.append(std::move(text));
                }
            }
            isRoot = false;
            const gint count = atspi_accessible_get_child_count(node.get(), &error);
            if (failed(error)) {
                continue;
            }
            constexpr gint maxChildren = 512;
            // children pushed last to first, so that the first is read first
            for (gint i = std::min(count, maxChildren) - 1; i >= 0; --i) {
                AtspiAccessible* child = atspi_accessible_get_child_at_index(node.get(), i, &error);
                if (failed(error) || child == nullptr) {
                    continue;
                }
                stack.emplace_back(child);
            }
        }
        QString text = lines.join(QLatin1Char('\n'));
        if (text.size() > maxCharacters) {
            text.truncate(maxCharacters);
        }
        return text;
    });
}
