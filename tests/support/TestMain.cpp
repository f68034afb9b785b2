// The main function of every test executable. Tests run with an application object on the main
// thread, so that queued calls, timers and QPointer guards behave as in the app. None is made
// while gtest only lists the tests (test discovery must not need a display).
#include "Support/BackgroundWork.h"
#include "support/ScopedTmpfs.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QThreadPool>
#ifdef VS_DESKTOP_TESTS
#include <QApplication>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            listing = true;
        }
    }
    ::testing::InitGoogleMock(&argc, argv);
    if (listing) {
        return RUN_ALL_TESTS();
    }
    // A tmpfs a test mounts (ScopedTmpfs) stays inside this process and the programs it starts;
    // entered before any thread exists, so that every thread sees it. Without root it is left.
    (void)ScopedTmpfs::enterOwnMountNamespace();
    // Nothing a test does may touch the real user's files.
    QStandardPaths::setTestModeEnabled(true);
#ifdef VS_DESKTOP_TESTS
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "desktop tests need the headless session: run them through scripts/test\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Web views: as root (the tests' user) the engine starts only without its sandbox. (Its
    // OpenGL context is made when the first page shows, as in the app: WebPageViews.)
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    const int status = RUN_ALL_TESTS();
    // Work a test left on the background pool (a window's read freed there, a write) ends
    // before the process's statics go: a pool first asked for by a worker has no application
    // object to wait for it, and its tasks would read settings already destroyed.
    BackgroundWork::pool()->waitForDone(20'000);
    return status;
}
