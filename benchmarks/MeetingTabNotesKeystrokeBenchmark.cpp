#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "BenchmarkApplication.h"
#include "LongMeeting.h"
#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "UI/MainWindow/MeetingTabContentView.h"
#include "Wiki/VorntSaffelHistoryStore.h"
#include "support/ScopedHome.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTextEdit>

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

// The "edit_meeting_note" lines of the archive's change log, over all its days.
static int meetingNoteEditEvents(const QString& archive)
{
    int count = 0;
    QDirIterator days(VorntSaffelHistoryStore::historyRoot(archive) + QStringLiteral("/events"),
        { QStringLiteral("*.jsonl") }, QDir::Files);
    while (days.hasNext()) {
        QFile day(days.next());
        if (!day.open(QIODevice::ReadOnly)) {
            continue;
        }
        while (!day.atEnd()) {
            count += day.readLine().contains("\"edit_meeting_note\"") ? 1 : 0;
        }
    }
    return count;
}

// One keystroke in the Notes tab of a 720-segment meeting (two hours of 10 s lines) whose note
// lies in the archive: the record changes, the whole note is rendered and written, the edit goes
// to the archive's change log, and the view follows the record. Goal: under 30 ms per keystroke
// (main thread, every key).
static void BM_MeetingTabNotesKeystroke(benchmark::State& state)
{
    benchmarkApplication();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        state.SkipWithError("needs a display");
        return;
    }
    ScopedHome home;
    const QString archive = QDir::homePath() + QStringLiteral("/archive");
    QDir().mkpath(archive);
    MeetingTranscriptSettings::saveSaveDirectory(archive);

    auto meeting = longMeeting();
    meeting->setSummary(QStringLiteral("### Planning\n- two more engineers\n- the review moves to Thursday"));
    const auto file = MeetingMarkdownWriter::write(*meeting, archive);
    if (!file) {
        state.SkipWithError("the note could not be written");
        return;
    }

    MeetingWindowState windowState;
    auto tab = std::make_shared<OpenMeetingTab>(meeting, *file);
    MeetingTabContentView view(tab, windowState);
    view.resize(960, 900);
    view.show();
    view.setSelectedContentTab(MeetingContentTab::notes);
    auto* editor = view.findChild<QTextEdit*>(QStringLiteral("notesEditor"));
    editor->setFocus();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    const QString typed = QStringLiteral("Follow up with finance on the budget. ");
    std::vector<double> times;
    qsizetype next = 0;
    for (auto _ : state) {
        const QString key = typed.mid(next, 1);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, key);
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::sendEvent(editor, &press);
        QCoreApplication::sendEvent(editor, &release);
        // with the view's refresh that the record's change asks for on the next turn
        QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        next = (next + 1) % typed.size();
    }
    // every keystroke was a save with its change-log event, or the figures measure less
    const int events = meetingNoteEditEvents(archive);
    if (events != int(times.size())) {
        state.SkipWithError("a keystroke's save left no change-log event");
        return;
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    state.counters["segments"] = 720;
    state.counters["changelog_events"] = events;
    state.counters["note_kb"] = double(QFileInfo(*file).size()) / 1024.0;
}
BENCHMARK(BM_MeetingTabNotesKeystroke)->Unit(benchmark::kMillisecond)->Iterations(60);
