// A chord dictation into real terminal emulators of the headless session: xterm (which pastes the
// primary selection with Shift+Insert) and lxterminal (a VTE terminal: the clipboard with
// Control+Shift+V), each running `cat > file`. The application object runs with the real chord
// monitor, keys, paster, selections and window list; the microphone and the speech engine are
// scripted. Neither terminal exposes an accessible text field.
#include "App/AppStartup.h"
#include "App/AppState.h"
#include "App/DictationRoad.h"
#include "App/OverlayMessage.h"
#include "App/RecordingOverlayController.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Platform/Linux/X11SystemKeyboard.h"
#include "Platform/WindowListService.h"

#include "AppStateTestRig.h"
#include "InstalledDesktop.h"
#include "support/EventLoop.h"
#include "support/MissingPart.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "support/XTestKeyboard.h"

namespace appstatetest {

namespace {

struct Terminal {
    const char* name;
    QString program;
    // The arguments that make it run `command`, a shell command line.
    std::function<QStringList(const QString& command)> arguments;
};

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The X key code of Return on the session's server (the evdev layout of Xvfb).
constexpr unsigned returnKey = 36;

} // namespace

class TerminalPaste : public AppStateRig {
protected:
    void dictateInto(const Terminal& terminal)
    {
        if (QStandardPaths::findExecutable(terminal.program).isEmpty()) {
            VS_MISSING_PART("the terminal " << terminal.name << " (no \"" << terminal.program.toStdString()
                                            << "\" on PATH; scripts/packages.txt installs it)");
        }
        XTestKeyboard keys;
        ASSERT_TRUE(keys.isAvailable());
        InstalledDesktop desktop;

        microphone->format = MicrophoneCapture::Format { 16000, 1, QStringLiteral("<fake 16 kHz mono>") };
        auto deps = dependencies();
        deps.hotkeyMonitor = nullptr; // the real monitor with the default chords
        deps.textPaster = nullptr; // the real paster over the installed selections and keys
        auto& app = build(std::move(deps));
        app.settings().setCleanupEnabled(false);
        app.settings().setFrontmostWindowContextEnabled(false);
        auto started = app.startup().initialize(true);
        answerLoad();
        ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
        ASSERT_EQ(app.status(), AppStatus::ready) << app.errorMessage().value_or(QString()).toStdString();
        app.dictation().transcribeAudioBufferOverride = [](const std::vector<float>&) {
            return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("dictated words")));
        };

        // the user's earlier clipboard and selection
        QGuiApplication::clipboard()->setText(QStringLiteral("earlier clipboard"), QClipboard::Clipboard);
        QGuiApplication::clipboard()->setText(QStringLiteral("earlier selection"), QClipboard::Selection);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("typed.txt"));
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(terminal.program, terminal.arguments(QStringLiteral("cat > '%1'").arg(file)));
        ASSERT_TRUE(process.waitForStarted(scaledWaitMs()));
        struct Stop {
            QProcess& process;
            ~Stop()
            {
                process.terminate();
                if (!process.waitForFinished(5000)) {
                    process.kill();
                    process.waitForFinished(2000);
                }
            }
        } stop { process };
        ASSERT_TRUE(spinUntil(
            [&] {
                const auto active = DesktopPlatform::services().windows->activeApplication();
                return active && active->processID == process.processId() && QFile::exists(file);
            },
            std::chrono::seconds(20)))
            << terminal.name << " did not come up in front with its shell";

        // hold the chord, speak, let go
        keys.press(XTestKeyboard::superR);
        keys.press(XTestKeyboard::altR);
        ASSERT_TRUE(spinUntil([&] { return app.isRecording(); }));
        ASSERT_TRUE(microphone->deliver(std::vector<float>(12000, 0.25f)));
        keys.release(XTestKeyboard::altR);
        keys.release(XTestKeyboard::superR);

        // the paste ends once the terminal has read its selection (or the bound has passed)
        ASSERT_TRUE(spinUntil([&] {
            return app.textPaster().lastPasteTargetApplication.has_value() && !app.dictation().activePerformanceTrace()
                && app.status() == AppStatus::ready;
        }));
        keys.press(returnKey); // the line reaches cat
        keys.release(returnKey);
        EXPECT_TRUE(spinUntil([&] { return fileContent(file).contains("dictated words"); }))
            << terminal.name << " got: " << fileContent(file).constData();
        EXPECT_EQ(app.overlay().currentMessage(), std::nullopt) << "pasted, not left on the clipboard";
        // both selections hold what they held before
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("earlier clipboard"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("earlier selection"));
        appState.reset();
        drainEvents();
    }
};

TEST_F(TerminalPaste, AChordDictationLandsInXTermThroughThePrimarySelection)
{
    dictateInto({ "xterm", QStringLiteral("xterm"), [](const QString& command) {
                     return QStringList { QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), command };
                 } });
}

TEST_F(TerminalPaste, AChordDictationLandsInAVteTerminalThroughTheClipboard)
{
    dictateInto({ "lxterminal", QStringLiteral("lxterminal"), [](const QString& command) {
                     return QStringList { QStringLiteral("--no-remote"), QStringLiteral("-e"),
                         QStringLiteral("sh -c \"%1\"").arg(command) };
                 } });
}

} // namespace appstatetest
