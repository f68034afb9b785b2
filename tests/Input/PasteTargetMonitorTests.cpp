#include "Input/FocusedElementLocator.h"
#include "Input/PasteTargetMonitor.h"
#include "Platform/DesktopPlatform.h"
#include "Support/MainThread.h"
#include "Support/SerialQueue.h"

#include "support/EventLoop.h"
#include "support/FakeAccessibleElement.h"
#include "support/FakeFocusedElementReader.h"
#include "support/FakeWindowList.h"

#include <QCoreApplication>

#include <atomic>

#include <gtest/gtest.h>

namespace {

struct Monitored {
    std::shared_ptr<FakeFocusedElementReader> reader = std::make_shared<FakeFocusedElementReader>();
    std::shared_ptr<FakeWindowList> windows = std::make_shared<FakeWindowList>();
    PasteTargetMonitor monitor { {
        .reader = reader,
        .windows = windows,
        .windowIDForProcess = [](qint64) { return std::optional<quint32>(11); },
        .isPasteTarget = [](const AccessibleElementRef& element) { return element->isEditable() == true; },
    } };
};

// A desktop whose window-system reads note the thread they come from.
class ThreadNotingWindowList : public FakeWindowList {
public:
    std::optional<ActiveApplication> activeApplication() override
    {
        note();
        return FakeWindowList::activeApplication();
    }
    QList<QVariantMap> windowList() override
    {
        note();
        return FakeWindowList::windowList();
    }
    void note() { ++(MainThread::isCurrent() ? onMainThread : elsewhere); }

    std::atomic<int> onMainThread { 0 };
    std::atomic<int> elsewhere { 0 };
};

std::shared_ptr<FakeAccessibleElement> element(bool editable)
{
    auto e = FakeAccessibleElement::make();
    e->editable = editable;
    return e;
}

} // namespace

TEST(PasteTargetMonitor, FollowsTheFrontmostProcessAndItsFocusEvents)
{
    Monitored m;
    m.windows->active = FakeWindowList::application(100, QStringLiteral("gedit"));
    m.monitor.start();
    m.monitor.start();
    EXPECT_EQ(m.reader->handlerInstalls, 1) << "start is a no-op the second time";
    EXPECT_EQ(m.monitor.observedProcessID(), 100);

    m.reader->emitFocus(100, element(true));
    EXPECT_EQ(m.monitor.currentObservation(),
        (PasteTargetObservation { 100, 11u, PasteTargetObservation::Status::editable }));
    m.reader->emitFocus(100, element(false), FocusedElementReader::Notification::focusedWindowChanged);
    EXPECT_EQ(m.monitor.currentObservation()->status, PasteTargetObservation::Status::nonEditable);

    // Events of a process in the background are ignored.
    m.reader->emitFocus(200, element(true));
    EXPECT_EQ(m.monitor.currentObservation()->processID, 100);

    // Activation of another application clears the observation; no application clears it too.
    m.reader->emitFocus(100, element(true));
    m.windows->activate(FakeWindowList::application(200, QStringLiteral("firefox")));
    EXPECT_EQ(m.monitor.observedProcessID(), 200);
    EXPECT_EQ(m.monitor.currentObservation(), std::nullopt);
    m.reader->emitFocus(200, element(true));
    m.windows->activate(std::nullopt);
    EXPECT_EQ(m.monitor.currentObservation(), std::nullopt);
}

TEST(PasteTargetMonitor, FocusEventBeforeTheActivationNoticeCatchesUp)
{
    Monitored m;
    m.windows->active = FakeWindowList::application(100, QStringLiteral("gedit"));
    m.monitor.start();
    // The new application is already frontmost, but its activation notice has not arrived.
    m.windows->active = FakeWindowList::application(300, QStringLiteral("kate"));
    m.reader->emitFocus(300, element(true));
    EXPECT_EQ(m.monitor.observedProcessID(), 300);
    EXPECT_EQ(m.monitor.currentObservation(),
        (PasteTargetObservation { 300, 11u, PasteTargetObservation::Status::editable }));
}

TEST(PasteTargetMonitor, ThisApplicationIsNotObserved)
{
    Monitored m;
    m.windows->active = FakeWindowList::application(QCoreApplication::applicationPid(), QStringLiteral("vorntsaffel"));
    m.monitor.start();
    m.reader->emitFocus(QCoreApplication::applicationPid(), element(true));
    EXPECT_EQ(m.monitor.currentObservation(), std::nullopt);
}

TEST(PasteTargetMonitor, StartsWithAFrontmostProcessLookedUpElsewhereWithoutAskingAgain)
{
    Monitored m;
    // The window system would now name another application; the process handed in counts.
    m.windows->active = FakeWindowList::application(200, QStringLiteral("firefox"));
    m.monitor.start(std::optional<qint64>(100));
    EXPECT_EQ(m.reader->handlerInstalls, 1);
    EXPECT_EQ(m.monitor.observedProcessID(), 100);
    m.reader->emitFocus(100, element(true));
    EXPECT_EQ(m.monitor.currentObservation(),
        (PasteTargetObservation { 100, 11u, PasteTargetObservation::Status::editable }));

    // Started already: the process handed in is still followed; this application never is.
    m.monitor.start(std::optional<qint64>(QCoreApplication::applicationPid()));
    EXPECT_EQ(m.reader->handlerInstalls, 1);
    EXPECT_EQ(m.monitor.currentObservation(), std::nullopt);
}

// The lookups of an activation change, a focus event and the first sync are asked on the lookup
// queue: the main thread never waits on the window system. Their answers still come in the order
// of the changes: a focus event right after an activation notice finds the new application
// followed.
TEST(PasteTargetMonitor, AsksTheWindowSystemOnItsLookupQueueAndAppliesTheAnswersInOrder)
{
    auto reader = std::make_shared<FakeFocusedElementReader>();
    auto windows = std::make_shared<ThreadNotingWindowList>();
    windows->active = FakeWindowList::application(100, QStringLiteral("gedit"));
    windows->windows = { FakeWindowList::window(100, 41, QRect(0, 0, 400, 300)),
        FakeWindowList::window(200, 42, QRect(0, 0, 400, 300)) };
    PasteTargetMonitor monitor({
        .reader = reader,
        .windows = windows,
        .windowIDForProcess = [windows](qint64 pid) -> std::optional<quint32> {
            const auto reference = FocusedElementLocator::windowReference(windows->windowList(), pid);
            return reference ? std::optional<quint32>(reference->windowID) : std::nullopt;
        },
        .isPasteTarget = [](const AccessibleElementRef& element) { return element->isEditable() == true; },
        .frontmostApplication = [windows] { return windows->activeApplication(); },
        .lookups = std::make_shared<SerialQueue>(QStringLiteral("VorntSaffel.test-lookups")),
    });

    monitor.start();
    EXPECT_EQ(monitor.observedProcessID(), std::nullopt) << "the first sync's answer is not in yet";
    ASSERT_TRUE(spinUntil([&] { return monitor.observedProcessID() == 100; }));
    reader->emitFocus(100, element(true));
    ASSERT_TRUE(spinUntil([&] { return monitor.currentObservation().has_value(); }));
    EXPECT_EQ(
        monitor.currentObservation(), (PasteTargetObservation { 100, 41u, PasteTargetObservation::Status::editable }));

    // another application comes to the front and its field takes focus at once
    windows->activate(FakeWindowList::application(200, QStringLiteral("firefox")));
    reader->emitFocus(200, element(true));
    ASSERT_TRUE(
        spinUntil([&] { return monitor.currentObservation() && monitor.currentObservation()->processID == 200; }));
    EXPECT_EQ(
        monitor.currentObservation(), (PasteTargetObservation { 200, 42u, PasteTargetObservation::Status::editable }));
    EXPECT_EQ(monitor.observedProcessID(), 200);

    // no application in front: the observation goes once the answer is in
    windows->activate(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !monitor.currentObservation().has_value(); }));

    EXPECT_EQ(windows->onMainThread.load(), 0) << "window-system reads on the main thread";
    EXPECT_GE(windows->elsewhere.load(), 5);
}

// The process's monitor is on the installed platform's services: an uninstall (as at quit)
// leaves it holding none of them, so that their threads and connections end, and the services
// installed next are the ones it follows.
TEST(PasteTargetMonitor, TheSharedMonitorLetsGoOfUninstalledServicesAndFollowsTheNextOnes)
{
    std::weak_ptr<FakeFocusedElementReader> firstReader;
    std::weak_ptr<FakeWindowList> firstWindows;
    {
        DesktopPlatform::Services first;
        auto reader = std::make_shared<FakeFocusedElementReader>();
        auto windows = std::make_shared<FakeWindowList>();
        windows->active = FakeWindowList::application(100, QStringLiteral("gedit"));
        first.focusReader = reader;
        first.windows = windows;
        firstReader = reader;
        firstWindows = windows;
        DesktopPlatform::install(std::move(first));
    }
    PasteTargetMonitor& monitor = PasteTargetMonitor::shared();
    monitor.start();
    ASSERT_TRUE(firstReader.lock()->handler) << "the monitor listens to the installed reader";
    ASSERT_TRUE(spinUntil([&] { return monitor.observedProcessID() == 100; }));

    DesktopPlatform::install({});
    EXPECT_TRUE(firstReader.expired()) << "the uninstalled focus reader is still held";
    EXPECT_TRUE(firstWindows.expired()) << "the uninstalled window list is still held";
    EXPECT_EQ(monitor.observedProcessID(), std::nullopt);

    DesktopPlatform::Services second;
    auto reader = std::make_shared<FakeFocusedElementReader>();
    auto windows = std::make_shared<FakeWindowList>();
    windows->active = FakeWindowList::application(200, QStringLiteral("kate"));
    windows->windows = { FakeWindowList::window(200, 21, QRect(0, 0, 400, 300)) };
    second.focusReader = reader;
    second.windows = windows;
    DesktopPlatform::install(std::move(second));
    EXPECT_EQ(reader->handlerInstalls, 1) << "a started monitor listens to the new reader";
    ASSERT_TRUE(spinUntil([&] { return monitor.observedProcessID() == 200; }));
    reader->emitFocus(200, element(true));
    EXPECT_TRUE(spinUntil([&] { return monitor.currentObservation().has_value(); }));
    EXPECT_EQ(
        monitor.currentObservation(), (PasteTargetObservation { 200, 21u, PasteTargetObservation::Status::editable }));

    DesktopPlatform::install({});
    drainEvents();
    EXPECT_EQ(reader.use_count(), 1) << "the monitor let go of the second reader too";
}
