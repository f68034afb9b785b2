#include "Input/PasteTargetMonitor.h"

#include "support/FakeAccessibleElement.h"
#include "support/FakeFocusedElementReader.h"
#include "support/FakeWindowList.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

struct Monitored {
    std::shared_ptr<FakeFocusedElementReader> reader = std::make_shared<FakeFocusedElementReader>();
    std::shared_ptr<FakeWindowList> windows = std::make_shared<FakeWindowList>();
    PasteTargetMonitor monitor{{reader, windows, [](qint64) { return std::optional<quint32>(11); },
                                [](const AccessibleElementRef& element) { return element->isEditable() == true; }}};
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
    EXPECT_EQ(m.monitor.currentObservation(), (PasteTargetObservation{100, 11u, PasteTargetObservation::Status::editable}));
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
    EXPECT_EQ(m.monitor.currentObservation(), (PasteTargetObservation{300, 11u, PasteTargetObservation::Status::editable}));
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
    EXPECT_EQ(m.monitor.currentObservation(), (PasteTargetObservation{100, 11u, PasteTargetObservation::Status::editable}));

    // Started already: the process handed in is still followed; this application never is.
    m.monitor.start(std::optional<qint64>(QCoreApplication::applicationPid()));
    EXPECT_EQ(m.reader->handlerInstalls, 1);
    EXPECT_EQ(m.monitor.currentObservation(), std::nullopt);
}
