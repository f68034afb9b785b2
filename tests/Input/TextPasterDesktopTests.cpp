// The paster against a real application: a Qt window in another process, the X11 clipboard,
// XTest, the window list and AT-SPI of the headless session.
#include "Input/FocusedElementLocator.h"
#include "Input/TextPaster.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Platform/PasteboardService.h"
#include "Platform/WindowListService.h"

#include "support/EventLoop.h"
#include "support/PasteProbes.h"
#include "support/PasteTargetProcess.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

// Holds the real platform services installed for the length of a test. Declare it first: locals
// are destroyed in reverse order, so the paster and the target process are gone before the
// services are uninstalled.
struct PasteDesktop {
    PasteDesktop() { LinuxDesktopPlatform::install(); }
    ~PasteDesktop() { DesktopPlatform::install({}); }

    // The target is frontmost and (for an editable focus) readable through AT-SPI.
    static bool waitUntilFrontmost(const PasteTargetProcess& target)
    {
        // Compares process ids, because the target runs as a separate process and its window comes
        // to the front at a time the test does not control.
        return spinUntil([&] {
            const auto active = DesktopPlatform::services().windows->activeApplication();
            return active && active->processID == target.pid();
        });
    }
};

QByteArray clipboardData(const QString& format)
{
    // No clipboard data and a missing format both give an empty array, so callers can poll this
    // until the wanted bytes show up.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data != nullptr ? data->data(format) : QByteArray();
}

} // namespace

TEST(TextPaster, PastesIntoTheFocusedFieldOfAnotherApplicationAndRestoresTheClipboard)
{
    PasteDesktop desktop;
    PasteTargetProcess target({ QStringLiteral("--clipboard") });
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(PasteDesktop::waitUntilFrontmost(target));
    // The custom format is 9 bytes long: 0x01, 0x02, a space and the six letters of "custom".
    // Pasting before the target owns these would leave the paster no earlier content to put back,
    // and the checks at the end would fail.
    ASSERT_TRUE(spinUntil([] { return clipboardData(QStringLiteral("application/x-vs-test")).size() == 9; }))
        << "the target owns the earlier clipboard";
    // The target's accessibility bridge registers a moment after its window shows.
    ASSERT_TRUE(spinUntil([] { return pasteprobes::canPasteIntoFocusedElement() == true; }, std::chrono::seconds(20)));

    // Taken before the paste, so that a higher count afterwards shows a read made since then.
    const quint64 readsBefore = DesktopPlatform::services().pasteboard->servedReadCount();
    TextPaster paster;
    std::optional<PasteSession> session;
    bool ended = false;
    paster.onPaste = [&](const PasteSession& s) { session = s; };
    paster.onPasteEnd = [&] { ended = true; };
    EXPECT_EQ(pasteprobes::pasteAndWait(paster, QStringLiteral("dictated words")), PasteResult::pasted);
    // Waits for the end of the paste as well as its result, since the checks at the end expect the
    // earlier clipboard to be back.
    ASSERT_TRUE(spinUntil([&] { return ended; }));

    // The text is reported by the other process, so it can arrive after the paste has ended here.
    EXPECT_TRUE(spinUntil([&] { return target.lastText() == QLatin1String("dictated words"); }))
        << target.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(DesktopPlatform::services().pasteboard->servedReadCount(), readsBefore)
        << "the target read our clipboard";
    // The session is set only inside onPaste, so this also proves that the callback ran, before
    // the checks below dereference it.
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->pastedText, QStringLiteral("dictated words"));
    EXPECT_EQ(session->focusedElementText, QStringLiteral("dictated words"));
    ASSERT_TRUE(session->focusedElementFrame.has_value());
    ASSERT_TRUE(session->frontmostWindowFrame.has_value());
    EXPECT_FALSE(session->focusedElementFrame->isEmpty());
    // The window frame is grown by 2 on each side to allow for small differences between the two
    // measurements: a window at x 100 with width 400 counts as reaching from 98 to 502.
    EXPECT_TRUE(session->frontmostWindowFrame->adjusted(-2, -2, 2, 2).contains(*session->focusedElementFrame))
        << "field inside its window";
    EXPECT_EQ(session->frontmostAppBundleIdentifier, paster.lastPasteTargetApplication->bundleIdentifier);
    EXPECT_TRUE(session->frontmostWindowID.has_value());

    // The earlier clipboard is back, every format of it.
    EXPECT_EQ(clipboardData(QStringLiteral("text/plain")), QByteArray("earlier text"));
    EXPECT_EQ(clipboardData(QStringLiteral("text/html")), QByteArray("<b>earlier</b> text"));
    // The explicit length makes the comparison cover exactly the 9 bytes awaited at the start. The
    // space after \x02 also ends the hex escape, which would otherwise take in the "c" of
    // "custom".
    EXPECT_EQ(clipboardData(QStringLiteral("application/x-vs-test")), QByteArray("\x01\x02 custom", 9));
}

// With a button in focus there is nothing to type into, so the dictated text itself stays on the
// clipboard and the earlier content is not restored.
TEST(TextPaster, LeavesTheTextOnTheClipboardWithoutAnEditableTarget)
{
    PasteDesktop desktop;
    PasteTargetProcess target({ QStringLiteral("--button") });
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(PasteDesktop::waitUntilFrontmost(target));

    TextPaster paster;
    bool ended = false;
    paster.onPasteEnd = [&] { ended = true; };
    EXPECT_EQ(
        pasteprobes::pasteAndWait(paster, QStringLiteral("kept on the clipboard")), PasteResult::copiedToClipboard);
    // Checked without waiting: onPasteEnd must have run by the time pasteAndWait returns, even
    // though nothing was pasted.
    EXPECT_TRUE(ended);
    ASSERT_TRUE(paster.lastPasteTargetApplication.has_value());
    EXPECT_FALSE(paster.lastPasteTargetApplication->bundleIdentifier.isEmpty());
    // Lets pending events run first, so that a clipboard restore still queued would show up in the
    // next check.
    drainEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept on the clipboard"));
    EXPECT_EQ(target.lastText(), QString());
}
