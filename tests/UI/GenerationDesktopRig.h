#pragma once
// The main window as the application object shows it, for the generation flows' desktop tests:
// built by its controller on the desktop's windows over a throw-away archive, with the scripted
// generation closure of the flows' headless tests in place of the wiki engine, and the 2vo Vorez
// model on disk.
#include "MainWindow/GenerationFlowsTestSupport.h"
#include "MainWindowDesktopRig.h"
#include "UI/MainWindow/WikiGenerationConsoleSheet.h"
#include "UI/MainWindow/WikiGenerationOverlay.h"

#include <QGraphicsProxyWidget>

#include <gtest/gtest.h>

namespace generationdesktop {

class GenerationDesktopRig : public MainWindowDesktopRig {
protected:
    GenerationDesktopRig()
    {
        // copied into the window state by the first show
        controller->onGenerateMeetingWiki = generation.handler();
        controller->onAskQuestion = flowtest::scriptedQuestion({ QAEvent::text(QStringLiteral("No issues.")) });
        // the 2vo Vorez model is on disk: a run asks about no download
        models.place(LocalCleanupModelKinds::wikiDefault, QByteArrayLiteral("a model on disk"));
    }

    QString writeNote(const QString& name) const
    {
        const QString file = archive() + QStringLiteral("/2026-01-01/") + name;
        flowtest::ScriptedGeneration::writeFile(
            file, QStringLiteral("# Note\n\n**Date:** Jan 1, 2026 at 9:00 AM\n\n## Notes\n\nText.\n"));
        return file;
    }

    WikiGenerationConsoleSheet* console()
    {
        return dynamic_cast<WikiGenerationConsoleSheet*>(root().overlay()->console());
    }
    // A named child of the root view that is on screen.
    template <class T = QWidget> T* shown(const QString& name)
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
        // after the console's fade-in: a transparent console takes no clicks
        xtestpointer::pumpEvents(WikiGenerationOverlay::fadeMs + 100);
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
    flowtest::ScriptedGeneration generation { archive() };
};

} // namespace generationdesktop
