#pragma once
// The main window as the application object shows it: an application object of fakes
// (`AppStateRig`) whose meeting window controller builds the window on the desktop's windows,
// over a throw-away archive folder. A fixture installs its own hooks on `controller` before the
// first `showWindow` (the state copies them then).
#include "App/AppStateTestRig.h"
#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRoad.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "UI/MainWindow/BrainBuildRow.h"
#include "UI/MainWindow/MeetingRootView.h"
#include "UI/MainWindow/MeetingTranscriptWindow.h"
#include "UI/WidgetAppWindows.h"
#include "support/EventLoop.h"
#include "support/XTestPointer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QSize>
#include <QWindow>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

class MainWindowDesktopRig : public appstatetest::AppStateRig {
protected:
    MainWindowDesktopRig()
    {
        QDir().mkpath(archive());
        MeetingTranscriptSettings::saveSaveDirectory(archive());
        auto deps = dependencies();
        deps.windows = desktop;
        AppState& app = build(deps);
        controller = app.meeting().meetingTranscriptWindowController();
    }

    QString archive() const { return home.path() + QStringLiteral("/archive"); }
    // A meeting note of `title` (no notes, no transcript) in the archive's 2026-01-01 folder, as
    // the archive's reader takes it; its path.
    QString writeNote(const QString& name, const QString& title) const
    {
        const QString file = archive() + QStringLiteral("/2026-01-01/") + name;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write((QStringLiteral("# ") + title
            + QStringLiteral("\n\n**Date:** Jan 1, 2026 at 9:00 AM\n\n## Notes\n\n*No notes.*\n\n## Transcript\n\n"))
                      .toUtf8());
        return file;
    }

    // Shows the window through the controller and waits until it is on screen (and has the
    // keyboard, for the keys a test types).
    bool showWindow(bool takesKeys = true)
    {
        controller->show();
        const bool shown = desktop->hasMainWindow() && spinUntil([this, takesKeys] {
            return window().isVisible() && window().windowHandle()->isExposed() && window().isFramePlaced()
                && (!takesKeys || window().isActiveWindow());
        });
        // the window manager's move after the frame was fitted
        settle();
        return shown;
    }
    MeetingTranscriptWindow& window() { return desktop->mainWindow(); }
    MeetingRootView& root() { return window().rootView(); }
    MeetingWindowState& state() { return *controller->windowState(); }
    // The window brought to its minimum size, once the window manager has taken it.
    ::testing::AssertionResult resizedToMinimum()
    {
        window().resize(window().minimumSize());
        const QSize least = window().minimumSize();
        const auto atMinimum
            = [&] { return window().width() <= least.width() + 2 && window().height() <= least.height() + 2; };
        if (spinUntil(atMinimum, std::chrono::seconds(5))) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << window().width() << " by " << window().height();
    }
    // The window `width` wide at its least height, once the window manager has taken it: at
    // `narrowestDockedWidth` the centre column is as narrow as the window ever makes it, beside
    // the left sidebar at its floor (the models sidebar collapsed).
    static constexpr int narrowestDockedWidth
        = MeetingRootView::centreMinimumWidth + MeetingRootView::sidebarFloorWidth + 3;
    ::testing::AssertionResult resizedToWidth(int width)
    {
        window().resize(width, window().minimumHeight());
        const auto taken = [&] {
            return window().width() == width && window().height() <= window().minimumHeight() + 2
                && root().width() == width;
        };
        if (spinUntil(taken, std::chrono::seconds(5))) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << window().width() << " by " << window().height();
    }
    // The home tab's 2vo Vorez build row, made by the root view, in `host` (a window of its own
    // with a layout), once the root view's recount has finished.
    BrainBuildRow* showBuildRowIn(QWidget& host)
    {
        EXPECT_TRUE(showWindow());
        auto* row = dynamic_cast<BrainBuildRow*>(root().brainBuildRow());
        EXPECT_NE(row, nullptr);
        host.layout()->addWidget(row);
        host.show();
        EXPECT_TRUE(spinUntil([&host] { return host.windowHandle() && host.windowHandle()->isExposed(); }));
        root().refreshBrainBuildStatus();
        EXPECT_TRUE(spinUntil([this] { return root().brainBuildStatus().has_value(); }));
        settle();
        return row;
    }
    // Lets rebuilt views settle.
    void settle()
    {
        drainEvents();
        xtestpointer::pumpEvents(100);
    }

    std::shared_ptr<WidgetAppWindows> desktop = std::make_shared<WidgetAppWindows>();
    std::shared_ptr<MeetingTranscriptWindowController> controller;
};
