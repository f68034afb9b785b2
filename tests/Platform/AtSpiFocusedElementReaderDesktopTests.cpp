// Reading another application's focus through AT-SPI in the headless session.
#include "Input/FocusedElementLocator.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/AtSpiFocusedElementReader.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Support/MainThread.h"

#include "support/EventLoop.h"
#include "support/PasteProbes.h"
#include "support/PasteTargetProcess.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

// Installs the Linux desktop services for the length of one test and replaces them with empty ones
// afterwards. The reader belongs to those services, so use it only while the Session exists.
struct Session {
    Session() { LinuxDesktopPlatform::install(); }
    ~Session() { DesktopPlatform::install({}); }
    FocusedElementReader& reader() { return *DesktopPlatform::services().focusReader; }

    // The focused element of `pid`, once its accessibility bridge answers.
    AccessibleElementRef waitForFocusedElement(qint64 pid)
    {
        AccessibleElementRef found;
        spinUntil(
            [&] {
                // Asks for the focused element directly first. If there is none, it searches down
                // from the focused window, to a limited depth, for a node that reports itself
                // focused; a node that cannot tell counts as not focused. The whole attempt is
                // repeated until something is found.
                found = reader().focusedElement(pid);
                if (!found) {
                    if (auto window = reader().focusedWindow(pid)) {
                        found = FocusedElementLocator::firstFocusedDescendant<AccessibleElementRef>(
                            window, FocusedElementLocator::focusSearchDepth,
                            [](const AccessibleElementRef& node) { return node->isFocused().value_or(false); },
                            [](const AccessibleElementRef& node) {
                                return node->children();
                            }).value_or(nullptr);
                    }
                }
                return found != nullptr;
            },
            std::chrono::seconds(20));
        // Still null if 20 seconds pass without a result, so callers must check it before use.
        return found;
    }
};

} // namespace

TEST(AtSpiFocusedElementReader, ReadsTheFocusedLineEditOfAnotherApplication)
{
    Session session;
    ASSERT_TRUE(session.reader().isAvailable());
    QList<std::pair<qint64, FocusedElementReader::Notification>> events;
    // delivered on the reader's own thread
    session.reader().setFocusHandler([&events, main = QThread::currentThread()](
                                         qint64 pid, AccessibleElementRef, FocusedElementReader::Notification n) {
        EXPECT_NE(QThread::currentThread(), main) << "focus events arrive on the accessibility thread";
        // The event is handed to the main thread, so the list is only touched there and needs no
        // lock.
        MainThread::post([&events, pid, n] { events.append({ pid, n }); });
    });
    PasteTargetProcess target({ QStringLiteral("--text"), QStringLiteral("  hello there ") });
    ASSERT_TRUE(target.waitUntilReady());
    const AccessibleElementRef field = session.waitForFocusedElement(target.pid());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->role(), QStringLiteral("AXTextField"));
    EXPECT_EQ(field->isEditable(), true);
    EXPECT_EQ(field->isEnabled(), true);
    EXPECT_TRUE(field->valueIsSettable());
    EXPECT_TRUE(field->hasSelectedTextRange());
    // The spaces at both ends must survive, which shows that the value is read untrimmed.
    EXPECT_EQ(field->value(), QStringLiteral("  hello there "));
    EXPECT_TRUE(FocusedElementLocator::isObservedPasteTarget(field));

    const auto window = session.reader().focusedWindow(target.pid());
    ASSERT_TRUE(window);
    const auto fieldFrame = field->frame();
    const auto windowFrame = window->frame();
    ASSERT_TRUE(fieldFrame && windowFrame);
    // This holds only if both frames are given in the same coordinate system, which paste
    // positioning or hit tests would depend on.
    EXPECT_TRUE(windowFrame->contains(*fieldFrame));

    // Events arrive asynchronously, so at least one is waited for before the loop; an empty list
    // would let the loop pass without checking anything.
    EXPECT_TRUE(spinUntil([&] { return !events.isEmpty(); }, std::chrono::seconds(30))) << "a focus event arrived";
    for (const auto& [pid, notification] : std::as_const(events)) {
        EXPECT_NE(pid, QCoreApplication::applicationPid()) << "our own events are not reported";
    }
}

TEST(AtSpiFocusedElementReader, NeverReadsAPasswordField)
{
    Session session;
    PasteTargetProcess target({ QStringLiteral("--password"), QStringLiteral("--text"), QStringLiteral("secret") });
    ASSERT_TRUE(target.waitUntilReady());
    const AccessibleElementRef field = session.waitForFocusedElement(target.pid());
    ASSERT_TRUE(field);
    // The field is found and can be inspected, but its value is absent, not masked or empty.
    EXPECT_EQ(field->value(), std::nullopt);
    // Waits for the frontmost application to be known, so that the lookup below has an application
    // to ask.
    spinUntil([] { return FocusedElementLocator().frontmostApplicationBundleIdentifier().has_value(); });
    EXPECT_NE(FocusedElementLocator().focusedElementText(), QStringLiteral("secret"));
}

TEST(AtSpiFocusedElementReader, FocusedButtonIsNoPasteTarget)
{
    Session session;
    PasteTargetProcess target({ QStringLiteral("--button") });
    ASSERT_TRUE(target.waitUntilReady());
    const AccessibleElementRef button = session.waitForFocusedElement(target.pid());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->role(), QStringLiteral("AXButton"));
    EXPECT_FALSE(FocusedElementLocator::isObservedPasteTarget(button));
    EXPECT_EQ(pasteprobes::canPasteIntoFocusedElement(), false);
}

// zenity showing a note in its text view, read once whole through the reader.
class ZenityTextWindow {
public:
    // The note is written and closed before zenity starts, so zenity finds it complete. start()
    // does not wait for the process; waitUntilReadable() does that.
    ZenityTextWindow()
    {
        const QString notes = folder_.filePath(QStringLiteral("notes.txt"));
        QFile file(notes);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("Quarterly invoice for Ørsted, due on Friday\n");
        }
        file.close();
        zenity_.start(QStringLiteral("zenity"),
            { QStringLiteral("--text-info"), QStringLiteral("--title"), QStringLiteral("Invoice notes"),
                QStringLiteral("--filename"), notes });
    }
    ~ZenityTextWindow()
    {
        // A test can end while zenity is still stopped, so it is continued before being killed.
        // SIGCONT has no effect on a process that is already running.
        resume();
        zenity_.kill();
        zenity_.waitForFinished(5000);
    }
    pid_t pid() const { return pid_t(zenity_.processId()); }
    // The window on the bus with its note, once GTK registered it.
    bool waitUntilReadable(AtSpiFocusedElementReader& reader)
    {
        // The process must have started before pid() means anything, so the polling comes second.
        // It repeats full reads until the text is complete, for up to a minute.
        return zenity_.waitForStarted()
            && spinUntil([&] { return isWhole(reader.windowText(pid())); }, std::chrono::seconds(60));
    }
    // SIGSTOP cannot be caught or ignored. The process keeps its connections open but answers
    // nothing, so it looks hung and not gone.
    bool pause() const { return ::kill(pid(), SIGSTOP) == 0; }
    void resume() const { ::kill(pid(), SIGCONT); }
    // Reads the state letter from the process's stat line, where T means stopped by a signal. The
    // letter follows the program name in parentheses, and that name may itself contain
    // parentheses, so the search is for the last one: in "4242 (zenity) T 1" the letter is two
    // characters after it.
    bool isPaused() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
        if (!stat.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && line.mid(close + 2, 1) == "T";
    }
    // Requires the note and both button labels, which are separate elements of the window, so a
    // read that ended part way does not pass as whole. No text at all is not whole either.
    static bool isWhole(const std::optional<QString>& text)
    {
        return text && text->contains(QStringLiteral("Quarterly invoice for Ørsted, due on Friday"))
            && text->contains(QStringLiteral("Cancel")) && text->contains(QStringLiteral("OK"));
    }

private:
    // Members are destroyed in reverse order, so the process object goes before the folder that
    // holds its file.
    QTemporaryDir folder_;
    QProcess zenity_;
};

// An application that stops answering for a moment during a read (its main thread busy on a
// loaded machine) is waited for: its window's text is read whole, not cut to what the
// accessibility bus happened to hold.
TEST(AtSpiFocusedElementReader, AWindowWhoseApplicationPausesDuringTheReadIsReadWhole)
{
    ZenityTextWindow zenity;
    AtSpiFocusedElementReader reader;
    ASSERT_TRUE(zenity.waitUntilReadable(reader)) << "zenity's window never came on the accessibility bus";

    // zenity stands still for two seconds from the start of the read, then goes on
    ASSERT_TRUE(zenity.pause());
    // windowText() blocks this thread, so another one has to wake zenity. Put no ASSERT between
    // here and the join: it would return early and destroy a thread that is still joinable, which
    // ends the whole program.
    std::thread resume([&zenity] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        zenity.resume();
    });
    const auto text = reader.windowText(zenity.pid());
    // Joined before the result is judged, and before zenity, which the thread uses by reference,
    // goes out of scope.
    resume.join();
    EXPECT_TRUE(ZenityTextWindow::isWhole(text))
        << "read: " << text.value_or(QStringLiteral("(no window)")).toStdString();
}

// An application that hangs does not hold the read for good: it ends while the application still
// hangs, and the reader answers again once it is back.
TEST(AtSpiFocusedElementReader, AHungApplicationEndsTheWindowReadWhileItStillHangs)
{
    ZenityTextWindow zenity;
    AtSpiFocusedElementReader reader;
    ASSERT_TRUE(zenity.waitUntilReadable(reader)) << "zenity's window never came on the accessibility bus";

    ASSERT_TRUE(zenity.pause());
    // Nothing in this test continues zenity until after the checks, so the call can return only
    // through the reader's own limit.
    const auto text = reader.windowText(zenity.pid());
    EXPECT_TRUE(zenity.isPaused()) << "the read waited until zenity went on";
    // Either a partial text or none is accepted here, as long as it is not the complete window.
    EXPECT_FALSE(ZenityTextWindow::isWhole(text));
    zenity.resume();
    // The same reader is used again, so this also shows that the abandoned read left it able to
    // work.
    EXPECT_TRUE(zenity.waitUntilReadable(reader));
}
