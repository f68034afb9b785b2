// The app installed as a user installs it: `cmake --install` of the test's own build into a
// temporary prefix (with a space in its path), the launcher checked by desktop-file-validate, the
// installed executable started in the headless session with its window and icon looked at, and
// the uninstall that takes exactly the install away again.
#include "Platform/Linux/XdgAutostartLoginItem.h"
#include "UI/Components/AppArtwork.h"

#include "InstalledApp.h"
#include "UI/ArtworkProbe.h"
#include "UI/Screenshots.h"
#include "support/EventLoop.h"
#include "support/FileContents.h"
#include "support/MissingPart.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Platform/Linux/X11WindowProperties.h"

#include <X11/Xatom.h>

namespace {

using namespace std::chrono_literals;
using namespace installedapp;

// The value of a key of the launcher's [Desktop Entry] group.
QString entryValue(const QString& launcher, const QString& key)
{
    for (const QString& line : launcher.split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char('='))) {
            return line.mid(key.size() + 1);
        }
    }
    return {};
}

// The images of a window's _NET_WM_ICON (width, height, then ARGB rows, one after another), as
// far as the property read gives them whole.
QList<QImage> windowIcons(const QList<unsigned long>& values)
{
    QList<QImage> images;
    qsizetype at = 0;
    while (at + 2 <= values.size()) {
        const int width = int(values[at]);
        const int height = int(values[at + 1]);
        if (width <= 0 || height <= 0 || at + 2 + qsizetype(width) * height > values.size()) {
            break;
        }
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                image.setPixel(x, y, uint(values[at + 2 + qsizetype(y) * width + x]));
            }
        }
        images << image;
        at += 2 + qsizetype(width) * height;
    }
    return images;
}

} // namespace

TEST(AppInstall, InstallsALauncherAndIconThatStartTheInstalledAppAndUninstallsExactlyThat)
{
    const QString build = buildFolder();
    ASSERT_TRUE(QFileInfo::exists(build + QStringLiteral("/cmake_install.cmake"))) << build.toStdString();
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) {
        VS_MISSING_PART("desktop-file-validate (desktop-file-utils)");
    }
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString prefix = root.path() + QStringLiteral("/my apps");
    // something of the user's own in a folder the install shares, which must stay
    const QString others = prefix + QStringLiteral("/share/applications/other.desktop");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(others).path()));
    {
        QFile file(others);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Other\nExec=true\n");
    }
    const QStringList before = treeOf(prefix);

    // ---- install
    const ProgramRun install = runProgram(
        QStringLiteral("cmake"), { QStringLiteral("--install"), build, QStringLiteral("--prefix"), prefix });
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    const QString executable = prefix + QStringLiteral("/bin/vorntsaffel");
    EXPECT_TRUE(QFileInfo(executable).isExecutable());
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/lib/vorntsaffel/libllama.so")).exists());
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/lib/vorntsaffel/libsherpa-onnx-c-api.so")).exists());
    // the plugins, each finding what it links in the prefix or the system (never in the build's ML prefix)
    for (const char* plugin : { "libvs_web_page_view.so", "libvs_sherpa_onnx.so", "libvs_tesseract_text_recognizer.so",
             "libvs_llama.so", "libvs_usage_chart.so" }) {
        const QString file = prefix + QStringLiteral("/lib/vorntsaffel/") + QLatin1String(plugin);
        ASSERT_TRUE(QFileInfo(file).isFile()) << plugin;
        QProcess ldd;
        QProcessEnvironment lddEnvironment = QProcessEnvironment::systemEnvironment();
        lddEnvironment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        ldd.setProcessEnvironment(lddEnvironment);
        ldd.setProcessChannelMode(QProcess::MergedChannels);
        ldd.start(QStringLiteral("ldd"), { file });
        ASSERT_TRUE(ldd.waitForFinished(30000)) << plugin;
        const QString linked = QString::fromUtf8(ldd.readAll());
        EXPECT_FALSE(linked.contains(QLatin1String("not found"))) << linked.toStdString();
        EXPECT_FALSE(linked.contains(QLatin1String("/ml-deps/lib/"))) << linked.toStdString();
        if (QLatin1String(plugin) == QLatin1String("libvs_sherpa_onnx.so")) {
            EXPECT_TRUE(linked.contains(prefix + QStringLiteral("/lib/vorntsaffel/libsherpa-onnx-c-api.so")))
                << linked.toStdString();
            EXPECT_TRUE(linked.contains(prefix + QStringLiteral("/lib/vorntsaffel/libonnxruntime.so")))
                << linked.toStdString();
        }
        if (QLatin1String(plugin) == QLatin1String("libvs_llama.so")) {
            EXPECT_TRUE(linked.contains(prefix + QStringLiteral("/lib/vorntsaffel/libllama.so")))
                << linked.toStdString();
            EXPECT_TRUE(linked.contains(prefix + QStringLiteral("/lib/vorntsaffel/libggml.so")))
                << linked.toStdString();
        }
        if (QLatin1String(plugin) == QLatin1String("libvs_usage_chart.so")) {
            EXPECT_TRUE(linked.contains(QLatin1String("libQt6Charts.so"))) << linked.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/share/vorntsaffel/silero_vad_v5.onnx")).isFile());
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/vorntsaffel.svg")).isFile());
    for (const int size : AppArtwork::iconSizes()) {
        const QImage png(prefix + QStringLiteral("/share/icons/hicolor/%1x%1/apps/vorntsaffel.png").arg(size));
        EXPECT_EQ(png.size(), QSize(size, size)) << size;
        EXPECT_TRUE(artworkprobe::holdsOrange(png)) << size;
    }

    // ---- the launcher
    const QString launcherPath = prefix + QStringLiteral("/share/applications/vorntsaffel.desktop");
    const ProgramRun validation = runProgram(validator, { launcherPath });
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
    EXPECT_TRUE(validation.output.trimmed().isEmpty()) << validation.output.toStdString();
    const QString launcher = QString::fromUtf8(fileContents(launcherPath));
    EXPECT_EQ(entryValue(launcher, QStringLiteral("Name")), QStringLiteral("Vornt Saffel"));
    EXPECT_EQ(entryValue(launcher, QStringLiteral("Icon")), AppArtwork::iconName);
    EXPECT_EQ(entryValue(launcher, QStringLiteral("Exec")), QLatin1Char('"') + executable + QLatin1Char('"'));
    EXPECT_EQ(entryValue(launcher, QStringLiteral("TryExec")), executable);
    EXPECT_FALSE(entryValue(launcher, QStringLiteral("Comment")).isEmpty());
    EXPECT_FALSE(entryValue(launcher, QStringLiteral("Categories")).isEmpty());
    // the launch-at-login entry follows the launcher to the installed app
    EXPECT_EQ(
        XdgAutostartLoginItem::installedExecutable({ prefix + QStringLiteral("/share/applications") }), executable);

    // ---- the installed app, started in a home of its own (a first run: the setup window)
    InstalledAppRun run(executable);
    ASSERT_TRUE(run.started());
    QProcess& app = run.process();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });
    const std::optional<ProcessWindow> window = run.awaitWindow(display);
    ASSERT_TRUE(window.has_value()) << "no window of the installed app (its state " << int(app.state())
                                    << ", exit code " << app.exitCode() << ")";
    // drawn: the window's picture holds more than one colour
    const auto windowPicture = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(
            0, window->frame.x(), window->frame.y(), window->frame.width(), window->frame.height());
    };
    QPixmap shot;
    EXPECT_TRUE(spinUntil(
        [&] {
            shot = windowPicture();
            const QImage image = shot.toImage();
            return !image.isNull() && image.pixelColor(2, 2) != image.pixelColor(image.width() / 2, image.height() / 2);
        },
        30s));

    // its engines' libraries are the installed ones (the speech engine's at start; llama.cpp comes
    // with its plugin, whose libraries were looked at above)
    const QString maps = QString::fromUtf8(fileContents(QStringLiteral("/proc/%1/maps").arg(app.processId())));
    EXPECT_TRUE(maps.contains(prefix + QStringLiteral("/lib/vorntsaffel/libwhisper.so")))
        << "not the prefix's libwhisper";
    EXPECT_TRUE(maps.contains(prefix + QStringLiteral("/lib/vorntsaffel/libggml.so"))) << "not the prefix's ggml";
    EXPECT_FALSE(maps.contains(QStringLiteral("/ml-deps/lib/"))) << "a library of the build's prefix was loaded";
    // the web engine comes with the first web page, not with the setup window
    EXPECT_FALSE(maps.contains(QStringLiteral("libQt6WebEngineCore.so"))) << "the web engine was loaded";

    // the window: its class as the launcher names it, and the app's icon
    const auto hint = X11WindowProperties::classHint(display, window->id);
    ASSERT_TRUE(hint.has_value());
    EXPECT_EQ(hint->windowClass, entryValue(launcher, QStringLiteral("StartupWMClass")));
    const QList<QImage> icons = windowIcons(
        X11WindowProperties::longs(display, window->id, X11WindowProperties::atom(display, "_NET_WM_ICON"), XA_CARDINAL)
            .value_or(QList<unsigned long> {}));
    const auto icon32
        = std::find_if(icons.begin(), icons.end(), [](const QImage& image) { return image.size() == QSize(32, 32); });
    ASSERT_NE(icon32, icons.end()) << icons.size() << " icons";
    const QImage expected
        = AppArtwork::applicationIcon().pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    // the same picture, but for the rounding of semi-transparent edges on their way to the server
    int largestDifference = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QColor a = icon32->pixelColor(x, y);
            const QColor b = expected.pixelColor(x, y);
            largestDifference = std::max({ largestDifference, std::abs(a.alpha() - b.alpha()),
                a.alpha() < 16
                    ? 0
                    : std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) });
        }
    }
    EXPECT_LE(largestDifference, 6) << "the window's icon is the app's";
    // a reviewer's picture: the window as the screen shows it, with the icons it carries
    EXPECT_TRUE(saveScreenshot(shot, QStringLiteral("AppInstall-installed-window")));
    QPixmap iconSheet(8 + icons.size() * 136, 136);
    iconSheet.fill(QColor(0x3a, 0x3f, 0x47));
    {
        QPainter painter(&iconSheet);
        int x = 8;
        for (const QImage& image : icons) {
            painter.drawImage(x, 4, image);
            x += image.width() + 8;
        }
    }
    EXPECT_TRUE(saveScreenshot(iconSheet, QStringLiteral("AppInstall-window-icons")));

    // ---- uninstall: everything the install put there goes, the user's file and its folder stay
    run.stop();
    const ProgramRun uninstall = runProgram(QStringLiteral("bash"),
        { QDir(QStringLiteral(VS_SOURCE_DIR)).filePath(QStringLiteral("scripts/uninstall")), prefix });
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output.toStdString();
    EXPECT_EQ(treeOf(prefix), before);
}
