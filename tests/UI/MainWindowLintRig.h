/*
 * Builds an application object on fakes and keeps hold of the ends a test needs: the window
 * controller, the pasteboard and the questions asked. A question put in the window lands in
 * `asked`, and the continuation of its answer stream in `road`, through which the test plays the
 * answer. window(), root() and state() reach through the main window, so showWindow() comes first.
 */
#pragma once
// The main window as the application object shows it, over a temporary archive, with a scripted
// question road and a fake pasteboard: for the lint sheet's and the window requests' desktop tests.
#include "UI/MainWindow/MeetingRootView.h"

#include "App/AppStateTestRig.h"
#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRoad.h"
#include "MainWindow/AskPanelModel.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/DesktopPlatform.h"
#include "QA/QAEvent.h"
#include "Support/EventStream.h"
#include "UI/MainWindow/MeetingTranscriptWindow.h"
#include "UI/WidgetAppWindows.h"

#include "support/EventLoop.h"
#include "support/FakePasteboard.h"
#include "support/XTestPointer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWindow>

#include <gtest/gtest.h>

namespace linttest {

using namespace std::chrono_literals;

class MainWindowLintRig : public appstatetest::AppStateRig {
protected:
    using Stream = EventStream<QAEvent>;

    MainWindowLintRig()
    {
        // The folder exists and is stored as the save directory before build(), so the application
        // object finds both from its start.
        QDir().mkpath(archive());
        MeetingTranscriptSettings::saveSaveDirectory(archive());
        auto deps = dependencies();
        deps.windows = desktop;
        controller = build(deps).meeting().meetingTranscriptWindowController();
        // Set before the window is first shown, because the window state copies the controller's
        // hooks then.
        controller->onAskQuestion = [this](const QString& question, const QList<QAHistoryTurn>&) {
            asked << question;
            // A later question overwrites `road`, so a test finishes with one answer before it
            // asks again.
            return Stream::make([this](Stream&, Stream::Continuation continuation) { road = continuation; });
        };
        DesktopPlatform::Services services;
        services.pasteboard = pasteboard;
        DesktopPlatform::install(services);
    }
    ~MainWindowLintRig() override
    {
        // The platform services are global: without this the fake pasteboard would stay installed
        // for the next test. Events are drained while the members still exist.
        DesktopPlatform::install({});
        drainEvents();
    }

    QString archive() const { return home.path() + QStringLiteral("/archive"); }
    QString archivePath(const QString& relative) const { return archive() + u'/' + relative; }

    bool showWindow()
    {
        controller->show();
        // The check for a main window comes first, since the condition goes on to dereference it.
        const bool shown = desktop->hasMainWindow() && spinUntil([this] {
            return window().isVisible() && window().windowHandle()->isExposed() && window().isActiveWindow();
        });
        drainEvents();
        xtestpointer::pumpEvents(100);
        return shown;
    }
    MeetingTranscriptWindow& window() { return desktop->mainWindow(); }
    MeetingRootView& root() { return window().rootView(); }
    MeetingWindowState& state() { return root().state(); }

    // A generated page under the archive: frontmatter, "# title" and the body.
    QString writePage(const QString& relative, const QString& title, const QString& body)
    {
        const QString file = archivePath(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        // Title "Acme" and body "Text" give a frontmatter with name Acme and type company, then "#
        // Acme", a blank line and "Text".
        out.write((QStringLiteral("---\nname: ") + title + QStringLiteral("\ntype: company\n---\n\n# ") + title
            + QStringLiteral("\n\n") + body + u'\n')
                      .toUtf8());
        return file;
    }
    static QString readText(const QString& path)
    {
        QFile file(path);
        // A file that can't be opened reads as an empty text, just like an empty file.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::shared_ptr<WidgetAppWindows> desktop = std::make_shared<WidgetAppWindows>();
    std::shared_ptr<MeetingTranscriptWindowController> controller;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::optional<Stream::Continuation> road;
    QStringList asked;
};

} // namespace linttest
