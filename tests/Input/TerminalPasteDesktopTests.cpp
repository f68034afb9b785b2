// Pasting into real terminal emulators of the headless session: xterm (which pastes the primary
// selection with Shift+Insert) and lxterminal (a VTE terminal: the clipboard with Control+Shift+V),
// each running `cat > file`, with the paster on the real platform services (X11 selections, XTest,
// the window list). Neither exposes an accessible text field.
#include "Input/TextPaster.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Platform/WindowListService.h"

#include "support/EventLoop.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Terminal {
    const char* name;
    QString program;
    // The arguments that make it run `command`, a shell command line.
    std::function<QStringList(const QString& command)> arguments;
};

QString selectionText(QClipboard::Mode mode)
{
    return QGuiApplication::clipboard()->text(mode);
}

// Presses and releases Return, so that the line the terminal holds reaches `cat`.
void pressReturn()
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const KeyCode key = XKeysymToKeycode(display, XK_Return);
    XTestFakeKeyEvent(display, key, 1, CurrentTime);
    XTestFakeKeyEvent(display, key, 0, CurrentTime);
    XSync(display, 0);
    XCloseDisplay(display);
}

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void pasteIntoTerminal(const Terminal& terminal)
{
    if (QStandardPaths::findExecutable(terminal.program).isEmpty()) {
        GTEST_SKIP() << terminal.name << " is not installed (scripts/packages.txt)";
    }
    LinuxDesktopPlatform::install();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("typed.txt"));

    // the user's earlier clipboard and selection
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier clipboard"), QClipboard::Clipboard);
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier selection"), QClipboard::Selection);

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(terminal.program, terminal.arguments(QStringLiteral("cat > '%1'").arg(file)));
    ASSERT_TRUE(process.waitForStarted(5000));
    const auto frontmost = [&] {
        const auto active = DesktopPlatform::services().windows->activeApplication();
        return active && active->processID == process.processId();
    };
    ASSERT_TRUE(spinUntil([&] { return frontmost() && QFile::exists(file); }, std::chrono::seconds(20)))
        << terminal.name << " did not come up in front with its shell";

    TextPaster paster;
    bool ended = false;
    paster.onPasteEnd = [&] { ended = true; };
    EXPECT_EQ(paster.paste(QStringLiteral("dictated words")), PasteResult::pasted) << "a terminal is a paste target";
    ASSERT_TRUE(spinUntil([&] { return ended; }, std::chrono::seconds(5)));
    pressReturn();
    EXPECT_TRUE(spinUntil([&] { return fileContent(file).contains("dictated words"); }, std::chrono::seconds(10)))
        << terminal.name << " got: " << fileContent(file).constData();
    // both selections hold what they held before
    EXPECT_EQ(selectionText(QClipboard::Clipboard), QStringLiteral("earlier clipboard"));
    EXPECT_EQ(selectionText(QClipboard::Selection), QStringLiteral("earlier selection"));

    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    DesktopPlatform::install({});
}

}  // namespace

TEST(TerminalPaste, XTermGetsTheTextThroughThePrimarySelection)
{
    pasteIntoTerminal({"xterm", QStringLiteral("xterm"), [](const QString& command) {
                           return QStringList{QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), command};
                       }});
}

TEST(TerminalPaste, AVteTerminalGetsTheTextThroughTheClipboard)
{
    pasteIntoTerminal({"lxterminal", QStringLiteral("lxterminal"), [](const QString& command) {
                           return QStringList{QStringLiteral("--no-remote"), QStringLiteral("-e"),
                                              QStringLiteral("sh -c \"%1\"").arg(command)};
                       }});
}
