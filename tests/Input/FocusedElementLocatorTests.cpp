/*
 * Checks how a focus probe decides whether the frontmost application can take pasted text, and
 * what it collects for a paste session, using fakes instead of a real desktop. Desktop wires one
 * fake reader and one fake window list into both a PasteTargetMonitor and the locators it hands
 * out, so a change a test makes to a fake is seen by both. A probe first looks at the element the
 * reader gives. When there is none, it falls back to the monitor's last observation, which counts
 * while process and window still match. The static window and decision rules are also tested
 * directly with tables.
 */
#include "Input/FocusedElementLocator.h"
#include "Input/PasteTargetMonitor.h"

#include "support/FakeAccessibleElement.h"
#include "support/FakeFocusedElementReader.h"
#include "support/FakeWindowList.h"
#include "support/PasteProbes.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

constexpr qint64 editorPid = 4242;
constexpr qint64 browserPid = 5151;

// A field that qualifies as a paste target: enabled, editable and focused. Tests start from it, so
// that a refusal comes from the one condition they change.
std::shared_ptr<FakeAccessibleElement> textField()
{
    auto field = FakeAccessibleElement::make(QStringLiteral("AXTextField"));
    field->enabled = true;
    field->editable = true;
    field->focused = true;
    return field;
}

// The hooks built in the constructor capture this, so a Desktop has to stay where it was
// constructed. The monitor is declared last and is therefore destroyed first, while the window
// list its hook reads still exists.
struct Desktop {
    std::shared_ptr<FakeFocusedElementReader> reader = std::make_shared<FakeFocusedElementReader>();
    std::shared_ptr<FakeWindowList> windows = std::make_shared<FakeWindowList>();
    bool trusted = true;
    std::unique_ptr<PasteTargetMonitor> monitor;

    Desktop()
    {
        windows->active = FakeWindowList::application(editorPid, QStringLiteral("gedit"));
        // Window 77 and this frame are the values that the observation and session tests below
        // expect back.
        windows->windows = { FakeWindowList::window(editorPid, 77, QRect(10, 20, 800, 600)) };
        monitor = std::make_unique<PasteTargetMonitor>(PasteTargetMonitor::Hooks {
            .reader = reader,
            .windows = windows,
            .windowIDForProcess = [this](qint64 pid) -> std::optional<quint32> {
                // The list is read again at each call, so a window that a test prepends or removes
                // later changes the answer. The ID is picked by the same windowReference rule that
                // has its own table below.
                const auto reference = FocusedElementLocator::windowReference(windows->windowList(), pid);
                return reference ? std::optional<quint32>(reference->windowID) : std::nullopt;
            },
            .isPasteTarget
            = [](const AccessibleElementRef& element) { return FocusedElementLocator::isObservedPasteTarget(element); },
        });
    }

    FocusedElementLocator locator()
    {
        // The locator gets a plain pointer to the monitor and a lambda reading trusted through
        // this, so it must not be used after its Desktop is gone. Setting trusted later still
        // takes effect.
        return FocusedElementLocator({ reader, windows, [this] { return trusted; }, monitor.get() });
    }
};

// A chain of groups `depth` levels deep whose last node is `leaf`; returns the top.
std::shared_ptr<FakeAccessibleElement> chainTo(std::shared_ptr<FakeAccessibleElement> leaf, int depth)
{
    auto node = leaf;
    for (int i = 0; i < depth; ++i) {
        auto parent = FakeAccessibleElement::make(QStringLiteral("AXGroup"));
        // The groups are explicitly unfocused, so a search for the focused node has to go down to
        // the leaf.
        parent->focused = false;
        parent->add(node);
        node = parent;
    }
    // With depth 0 the loop does not run and the leaf itself comes back, which the ancestor text
    // test relies on.
    return node;
}

} // namespace

TEST(FocusedElementLocator, TheProbeAnswersWhenTheReadersThreadHasRead)
{
    Desktop d;
    d.reader->focused[editorPid] = textField();
    // Work meant for the reader's thread is queued until runHeldWork, which makes the moment
    // before the read observable.
    d.reader->holdWork = true;
    std::optional<bool> answer;
    // The locator is a temporary that is gone after this statement, while the callback runs later
    // from runHeldWork. The queued work therefore has to manage without the locator object.
    d.locator().canPasteIntoFocusedElement([&](bool a) { answer = a; });
    // This tests whether the optional holds a value at all; an early answer of false would fail
    // here too.
    EXPECT_FALSE(answer) << "nothing is read on the caller's thread";
    EXPECT_FALSE(d.monitor->isStarted());
    ASSERT_EQ(d.reader->heldWork.size(), 1);
    d.reader->runHeldWork();
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(d.monitor->isStarted());
    EXPECT_EQ(d.monitor->currentObservation(),
        (PasteTargetObservation { editorPid, 77u, PasteTargetObservation::Status::editable }));
}

TEST(FocusedElementLocator, DirectlyFocusedFieldIsATargetAndIsRecorded)
{
    Desktop d;
    d.reader->focused[editorPid] = textField();
    EXPECT_EQ(pasteprobes::canPasteIntoFocusedElement(d.locator()), true);
    EXPECT_EQ(d.monitor->currentObservation(),
        (PasteTargetObservation { editorPid, 77u, PasteTargetObservation::Status::editable }));
}

TEST(FocusedElementLocator, FocusedDescendantOfTheWindowIsFoundTwelveLevelsDownButNotThirteen)
{
    // Depth counts the groups above the field: at 12 the field is twelve steps below the window
    // element and is found, at 13 it is one step too far.
    for (const auto& [depth, expected] : { std::pair { 12, true }, std::pair { 13, false } }) {
        SCOPED_TRACE(depth);
        Desktop d;
        // No focused element is set for the process, so the field can be reached just by searching
        // down from the window.
        d.reader->windows[editorPid] = chainTo(textField(), depth);
        EXPECT_EQ(pasteprobes::canPasteIntoFocusedElement(d.locator()), expected);
    }
}

TEST(FocusedElementLocator, UnreadableElementFallsBackToTheObservationOfTheSameProcessAndWindow)
{
    Desktop d;
    auto locator = d.locator();
    // The probe also starts the monitor, so the focus event that follows is recorded.
    EXPECT_EQ(pasteprobes::canPasteIntoFocusedElement(locator), false) << "no observation yet";
    // A focus event said the field is editable.
    d.reader->emitFocus(editorPid, textField());
    EXPECT_EQ(pasteprobes::canPasteIntoFocusedElement(locator), true);

    // The user moved to another window of the same application.
    d.windows->windows.prepend(FakeWindowList::window(editorPid, 78, QRect(0, 0, 300, 200)));
    // Window 78 is now first in the list, but the observation was made for window 77, so it does
    // not count.
    EXPECT_EQ(pasteprobes::canPasteIntoFocusedElement(locator), false);
    d.windows->windows.removeFirst();
    // The observation was kept while window 78 was in front; with 77 first again it matches once
    // more.
    EXPECT_EQ(pasteprobes::canPasteIntoFocusedElement(locator), true);

    // Another application came to the front and back: the observation was cleared.
    d.windows->activate(FakeWindowList::application(browserPid, QStringLiteral("firefox")));
    d.windows->activate(FakeWindowList::application(editorPid, QStringLiteral("gedit")));
    EXPECT_EQ(d.monitor->currentObservation(), std::nullopt);
    EXPECT_EQ(pasteprobes::canPasteIntoFocusedElement(locator), false);
}

TEST(FocusedElementLocator, FocusedButtonIsNoTargetWhateverTheObservationSays)
{
    Desktop d;
    auto locator = d.locator();
    d.monitor->start();
    d.reader->emitFocus(editorPid, textField());
    auto button = FakeAccessibleElement::make(QStringLiteral("AXButton"));
    button->enabled = true;
    button->focused = true;
    d.reader->focused[editorPid] = button;
    // An element that can be read decides by itself; the editable observation is used just when
    // there is no element.
    EXPECT_EQ(pasteprobes::canPasteIntoFocusedElement(locator), false);
    // A focus event on the button records it as not editable.
    d.reader->emitFocus(editorPid, button);
    EXPECT_EQ(d.monitor->currentObservation()->status, PasteTargetObservation::Status::nonEditable);
}

TEST(FocusedElementLocator, WithoutAccessibilityTheProbeSaysNoAndLeavesTheMonitorAlone)
{
    Desktop d;
    // The field set below would be accepted otherwise, so the refusal comes from the missing
    // permission alone.
    d.trusted = false;
    d.reader->focused[editorPid] = textField();
    EXPECT_EQ(pasteprobes::canPasteIntoFocusedElement(d.locator()), false);
    EXPECT_FALSE(d.monitor->isStarted());
    EXPECT_EQ(d.reader->handlerInstalls, 0);
}

TEST(FocusedElementLocator, ThisApplicationIsNeverFrontmost)
{
    Desktop d;
    // The real process ID of the test run is what marks the application as this one; the name
    // plays no part in the setup's other values.
    d.windows->active = FakeWindowList::application(QCoreApplication::applicationPid(), QStringLiteral("vorntsaffel"));
    d.reader->focused[QCoreApplication::applicationPid()] = textField();
    auto locator = d.locator();
    EXPECT_EQ(pasteprobes::canPasteIntoFocusedElement(locator), false);
    EXPECT_EQ(locator.capturePasteSession(QStringLiteral("x"), QDateTime::currentDateTimeUtc()), std::nullopt);
    EXPECT_EQ(locator.frontmostApplicationBundleIdentifier(), std::nullopt);
}

TEST(FocusedElementLocator, TextComesFromTheElementOrTheNearestAncestorWithinEight)
{
    for (const auto& [depth, expected] : { std::pair { 1, true }, std::pair { 8, true }, std::pair { 9, false } }) {
        SCOPED_TRACE(depth);
        auto holder = FakeAccessibleElement::make(QStringLiteral("AXGroup"));
        holder->text = QStringLiteral("  Dear team,\n");
        auto field = textField();
        // Whitespace alone trims to nothing, so the search has to move on to the ancestors.
        field->text = QStringLiteral(" \n\t");
        // The holder is `depth` levels above the field.
        holder->add(chainTo(field, depth - 1));
        // Since chainTo adds depth - 1 groups, depth 1 makes the holder the direct parent, 8 puts
        // seven groups between them, and 9 places the holder just outside the limit.
        Desktop d;
        d.reader->focused[editorPid] = field;
        EXPECT_EQ(d.locator().focusedElementText(),
            expected ? std::optional<QString>(QStringLiteral("Dear team,")) : std::nullopt);
    }
    // The range text counts when the value is empty.
    auto field = textField();
    field->range = QStringLiteral(" from range ");
    Desktop d;
    d.reader->focused[editorPid] = field;
    EXPECT_EQ(d.locator().focusedElementText(), QStringLiteral("from range"));
}

TEST(FocusedElementLocator, WindowReferenceTakesTheFirstNormalVisibleWindowOfTheProcess)
{
    using W = FakeWindowList;
    const QRect frame(5, 6, 70, 80);
    QVariantMap noBounds = W::window(editorPid, 3, frame);
    noBounds.remove(QLatin1String(WindowListService::Key::bounds));
    QVariantMap noNumber = W::window(editorPid, 4, frame);
    noNumber.remove(QLatin1String(WindowListService::Key::windowNumber));
    QVariantMap noLayer = W::window(editorPid, 9, frame);
    noLayer.remove(QLatin1String(WindowListService::Key::layer));
    struct Case {
        const char* name;
        QList<QVariantMap> list;
        std::optional<quint32> expected;
    };
    // Entries competing within a case have different window numbers, so the expected ID tells
    // which one was chosen.
    const Case cases[] = {
        { "layer-25 panel first, normal window second",
            { W::window(editorPid, 1, frame, 25), W::window(editorPid, 2, frame) }, 2u },
        { "alpha 0 skipped", { W::window(editorPid, 1, frame, 0, 0.0), W::window(editorPid, 2, frame) }, 2u },
        { "no alpha counts as visible", { W::window(editorPid, 1, frame, 0, std::nullopt) }, 1u },
        { "no layer counts as layer 0", { noLayer }, 9u },
        { "entries without bounds or number are skipped", { noBounds, noNumber, W::window(editorPid, 5, frame) }, 5u },
        { "other processes' windows are skipped", { W::window(browserPid, 1, frame), W::window(editorPid, 2, frame) },
            2u },
        { "no entry for the process", { W::window(browserPid, 1, frame) }, std::nullopt },
        { "empty list", {}, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reference = FocusedElementLocator::windowReference(c.list, editorPid);
        EXPECT_EQ(reference ? std::optional<quint32>(reference->windowID) : std::nullopt, c.expected);
        if (reference) {
            EXPECT_EQ(reference->frame, QRectF(frame));
        }
    }
}

TEST(FocusedElementLocator, SessionCarriesWindowElementFrameAndText)
{
    Desktop d;
    auto field = textField();
    field->text = QStringLiteral("hello world ");
    field->frameValue = QRectF(30, 40, 200, 24);
    d.reader->focused[editorPid] = field;
    // A fixed UTC time lets the whole session be compared for equality.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1800000000, QTimeZone::utc());
    auto session = d.locator().capturePasteSession(QStringLiteral("world"), at);
    ASSERT_TRUE(session);
    // The window frame comes from the window list and the element frame from the field; the
    // field's text loses its trailing space.
    EXPECT_EQ(*session,
        (PasteSession { QStringLiteral("world"), at, QStringLiteral("gedit"), 77u, QRectF(10, 20, 800, 600),
            QRectF(30, 40, 200, 24), QStringLiteral("hello world") }));

    // No qualifying window: the window fields are empty, the rest is there.
    d.windows->windows.clear();
    session = d.locator().capturePasteSession(QStringLiteral("world"), at);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->frontmostWindowID, std::nullopt);
    EXPECT_EQ(session->frontmostWindowFrame, std::nullopt);
    EXPECT_EQ(session->focusedElementText, QStringLiteral("hello world"));
    EXPECT_EQ(session->frontmostAppBundleIdentifier, QStringLiteral("gedit"));
}

TEST(FocusedElementLocator, ObservedTargetDecisionTable)
{
    using O = PasteTargetObservation;
    // The rows reuse this observation for window 7 and vary the element or the current window
    // around it.
    const O editable { editorPid, 7u, O::Status::editable };
    struct Case {
        const char* name;
        bool direct;
        bool hasElement;
        std::optional<O> observation;
        std::optional<quint32> windowID;
        bool expected;
    };
    const Case cases[] = {
        { "direct target", true, true, std::nullopt, 7u, true },
        { "element that is no target", false, true, editable, 7u, false },
        { "no element, editable observation, same window", false, false, editable, 7u, true },
        { "no element, other window", false, false, editable, 8u, false },
        { "no element, both windows unknown", false, false, O { editorPid, std::nullopt, O::Status::editable },
            std::nullopt, true },
        { "no element, not editable", false, false, O { editorPid, 7u, O::Status::nonEditable }, 7u, false },
        { "no element, other process", false, false, O { browserPid, 7u, O::Status::editable }, 7u, false },
        { "no element, no observation", false, false, std::nullopt, 7u, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two unknown windows compare as equal, so an observation without a window still counts
        // when the current window is unknown too.
        EXPECT_EQ(FocusedElementLocator::canPasteIntoObservedTarget(
                      c.direct, c.hasElement, c.observation, editorPid, c.windowID),
            c.expected);
    }
}
