#pragma once
// The meeting document's note bodies over the real application object (fakes for its engines): a
// window state over a temporary archive whose speaker-review and summary hooks are the
// application object's own, the local-model service it was built with, notes written by the
// archive's writer, and the document view in a window of its own. The change log's events are
// those of the wiki clock's fixed day.
#include "App/AppStateTestRig.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "App/MeetingReviewRoad.h"
#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "UI/MainWindow/MeetingTabContentView.h"
#include "Wiki/WikiTestSupport.h"
#include "support/EventLoop.h"
#include "support/FakeWorkspaceService.h"
#include "support/ScopedTimeZone.h"
#include "support/XTestPointer.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace notebodies {

using namespace std::chrono_literals;

class NoteBodiesRig : public appstatetest::AppStateRig {
protected:
    // `windows`: the application's windows (headless ones when none).
    explicit NoteBodiesRig(std::shared_ptr<AppWindows> windows = nullptr)
    {
        MeetingTranscriptSettings::saveSaveDirectory(archive.root());
        auto deps = dependencies();
        if (windows) {
            deps.windows = std::move(windows);
        }
        cleanupManager = deps.textCleanupManager;
        AppState& app = build(std::move(deps));
        state.onLoadSpeakerReviewItems = [&app](const MeetingTranscript& transcript) {
            return app.meetingReview().meetingSpeakerReviewItems(transcript);
        };
        state.onUpdateSpeakerLabel
            = [&app](MeetingTranscript& transcript, const QString& current, const QString& renamed) {
                  return app.meetingReview().updateMeetingSpeakerLabel(transcript, current, renamed);
              };
        state.onOpenSettings = [this] { ++settingsOpened; };
    }
    ~NoteBodiesRig() override
    {
        window.reset();
        drainEvents();
    }

    static QList<TranscriptSegment> spoken(const QList<std::tuple<QString, double, QString>>& lines)
    {
        QList<TranscriptSegment> segments;
        for (const auto& [who, start, text] : lines) {
            const SpeakerLabel speaker = who == QLatin1String("<me>") ? SpeakerLabel::me() : SpeakerLabel::remote(who);
            segments << TranscriptSegment::make(speaker, start, start + 4, text);
        }
        return segments;
    }
    std::shared_ptr<MeetingTranscript> meeting(const QList<TranscriptSegment>& segments = {})
    {
        auto made = std::make_shared<MeetingTranscript>(
            QStringLiteral("Weekly sync"), QDateTime(QDate(2026, 7, 15), QTime(9, 0), Qt::UTC));
        made->setEndDate(QDateTime(QDate(2026, 7, 15), QTime(9, 45), Qt::UTC));
        made->setSegments(segments);
        return made;
    }
    // The note written into the archive, open in a selected tab of the window state.
    std::shared_ptr<OpenMeetingTab> open(const std::shared_ptr<MeetingTranscript>& transcript)
    {
        const auto file = MeetingMarkdownWriter::write(*transcript, archive.root());
        EXPECT_TRUE(file.has_value()) << (file ? "" : file.error().toStdString());
        auto tab = std::make_shared<OpenMeetingTab>(transcript, file ? std::optional<QString>(*file) : std::nullopt);
        state.setTabs(state.tabs() + QList<std::shared_ptr<OpenMeetingTab>> { tab });
        state.selectTab(tab->id());
        return tab;
    }

    // The view over the tab in an active window of its own, on `content`.
    bool show(const std::shared_ptr<OpenMeetingTab>& tab, MeetingContentTab content, QSize size = QSize(900, 760))
    {
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("noteBodiesTestWindow"));
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        view = new MeetingTabContentView(tab, state);
        view->setWorkspace(workspace);
        view->setCleanupManager(cleanupManager);
        column->addWidget(view);
        window->resize(size);
        window->show();
        window->raise();
        window->activateWindow();
        const bool ready
            = spinUntil([this] { return window->windowHandle()->isExposed() && window->isActiveWindow(); });
        view->setSelectedContentTab(content);
        drainEvents();
        xtestpointer::pumpEvents(60);
        return ready;
    }
    // Lets the view follow the record (its refresh runs on a later turn).
    static void settle()
    {
        drainEvents();
        xtestpointer::pumpEvents(40);
        drainEvents();
    }

    template <class T = QWidget> T* find(const QString& name) const { return view->findChild<T*>(name); }

    static QString read(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    // The saves of meeting notes the change log holds.
    int noteSaves() const
    {
        int count = 0;
        for (const auto& event : archive.events(QStringLiteral("2026-07-16"))) {
            count += event.operation == QStringLiteral("edit_meeting_note") ? 1 : 0;
        }
        return count;
    }

    wikitest::Archive archive;
    ScopedTimeZone zone { "UTC" };
    MeetingWindowState state;
    std::shared_ptr<TextCleanupManager> cleanupManager;
    std::shared_ptr<FakeWorkspaceService> workspace = std::make_shared<FakeWorkspaceService>();
    int settingsOpened = 0;
    std::unique_ptr<QWidget> window;
    MeetingTabContentView* view = nullptr;
};

} // namespace notebodies
