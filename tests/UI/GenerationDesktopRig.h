#pragma once
// The main window as the application object shows it, for the generation flows' desktop tests:
// built by its controller on the desktop's windows over a throw-away archive, with the scripted
// generation closure of the flows' headless tests in place of the wiki engine.
#include "App/AppStateTestRig.h"
#include "App/MeetingTranscriptWindowController.h"
#include "App/MeetingWindowState.h"
#include "MainWindow/GenerationFlowsTestSupport.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "UI/MeetingTranscriptWindow/MeetingRootView.h"
#include "UI/MeetingTranscriptWindow/MeetingTranscriptWindow.h"
#include "UI/MeetingTranscriptWindow/WikiGenerationConsoleSheet.h"
#include "UI/MeetingTranscriptWindow/WikiGenerationOverlay.h"
#include "UI/WidgetAppWindows.h"
#include "support/EventLoop.h"
#include "support/XTestPointer.h"

#include <QDir>
#include <QGraphicsProxyWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace generationdesktop {

using namespace std::chrono_literals;

class GenerationDesktopRig : public appstatetest::AppStateRig {
protected:
    GenerationDesktopRig()
    {
        QDir().mkpath(archive());
        MeetingTranscriptSettings::saveSaveDirectory(archive());
        auto deps = dependencies();
        deps.windows = desktop;
        AppState& app = build(deps);
        controller = app.meetingTranscriptWindowController();
        // copied into the window state by the first show
        controller->onGenerateMeetingWiki = generation.handler();
        controller->onAskQuestion = flowtest::scriptedQuestion({QAEvent::text(QStringLiteral("No issues."))});
    }

    QString archive() const { return home.path() + QStringLiteral("/archive"); }
    QString writeNote(const QString& name) const
    {
        const QString file = archive() + QStringLiteral("/2026-01-01/") + name;
        flowtest::ScriptedGeneration::writeFile(file,
                                                QStringLiteral("# Note\n\n**Date:** Jan 1, 2026 at 9:00 AM\n\n## Notes\n\nText.\n"));
        return file;
    }

    bool showWindow()
    {
        controller->show();
        const bool shown = desktop->hasMainWindow() && spinUntil([this] {
                               return window().isVisible() && window().windowHandle()->isExposed() && window().isFramePlaced() &&
                                      window().isActiveWindow();
                           }, 10s);
        settle();
        return shown;
    }
    MeetingTranscriptWindow& window() { return desktop->mainWindow(); }
    MeetingRootView& root() { return window().rootView(); }
    MeetingWindowState& state() { return *controller->windowState(); }
    WikiGenerationConsoleSheet* console() { return dynamic_cast<WikiGenerationConsoleSheet*>(root().overlay()->console()); }
    // A named child of the root view that is on screen.
    template <class T = QWidget>
    T* shown(const QString& name)
    {
        for (T* child : root().findChildren<T*>(name)) {
            if (child->isVisible()) {
                return child;
            }
        }
        return nullptr;
    }

    // A click on a console button through the real pointer: the console is drawn in the
    // overlay's scene, so the point is mapped through the overlay's view.
    void clickConsoleButton(const QString& name)
    {
        WikiGenerationConsoleSheet* sheet = console();
        ASSERT_NE(sheet, nullptr);
        auto* button = sheet->findChild<QWidget*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        WikiGenerationOverlay* overlay = root().overlay();
        const QPointF inConsole = button->mapTo(sheet, QPointF(button->rect().center()));
        QGraphicsProxyWidget* proxy = sheet->graphicsProxyWidget();
        ASSERT_NE(proxy, nullptr);
        const QPoint inView = overlay->mapFromScene(proxy->mapToScene(inConsole));
        clickAt(overlay->viewport()->mapToGlobal(inView));
        settle();
    }
    void clickOn(QWidget* widget)
    {
        clickAt(widget->mapToGlobal(widget->rect().center()));
        settle();
    }
    void settle()
    {
        drainEvents();
        xtestpointer::pumpEvents(100);
    }

    std::shared_ptr<WidgetAppWindows> desktop = std::make_shared<WidgetAppWindows>();
    std::shared_ptr<MeetingTranscriptWindowController> controller;
    flowtest::ScriptedGeneration generation{archive()};
};

}  // namespace generationdesktop
