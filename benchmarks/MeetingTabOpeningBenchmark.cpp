#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "BenchmarkApplication.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/NoteFileReader.h"
#include "UI/MainWindow/MeetingTabContentView.h"
#include "UI/MainWindow/NoteOpeningView.h"
#include "support/ScopedHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// A note of about `bytes`: a heading, and a pasted log in its notes or its transcript.
QByteArray noteOf(qint64 bytes, bool asTranscript)
{
    QByteArray note = "# Pasted log\n\n**Date:** January 5, 2026 at 10:00\n\n";
    note += asTranscript ? "## Transcript\n\n" : "## Notes\n\n";
    for (int i = 0; note.size() < bytes; ++i) {
        const QByteArray text = "a line of a pasted log, with the words a user keeps, number " + QByteArray::number(i);
        if (asTranscript) {
            note += "**[" + QByteArray::number(10 + i / 60 % 50) + ":" + QByteArray::number(10 + i % 50) + "] Me:** ";
        }
        note += text + "\n";
    }
    return note;
}

// The note written in the home folder under `name`; none, with the benchmark skipped, when it
// could not be.
std::optional<QString> writtenNote(benchmark::State& state, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir::homePath() + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("the note could not be written");
        return std::nullopt;
    }
    return path;
}

// A widgets application, or the benchmark skipped.
bool onADisplay(benchmark::State& state)
{
    benchmarkApplication();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        state.SkipWithError("needs a display");
        return false;
    }
    return true;
}

// Until the view is drawn: its layout and one paint of the window, as the first frame after a
// click on the sidebar row.
void drawn(QWidget& host)
{
    host.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    host.repaint();
    QCoreApplication::processEvents();
}

} // namespace

// A click on a note of the given size in the sidebar, up to the first frame of its tab: the read
// and parse of the note (MeetingWindowState::openFile) and the meeting tab's view made and drawn.
// Arguments: the note's size in KB, 0 for a log in the notes, 1 for a log as transcript lines.
// The size a frame (16 ms) holds is the largest that opens in the editor
// (NoteFileReader::editableBytes).
static void BM_MeetingTabOpening(benchmark::State& state)
{
    if (!onADisplay(state)) {
        return;
    }
    ScopedHome home;
    const auto note = writtenNote(state, QStringLiteral("note.md"), noteOf(state.range(0) * 1024, state.range(1) == 1));
    if (!note) {
        return;
    }
    const QString path = *note;
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto tab = MeetingWindowState::readNoteTab(path);
        if (!tab) {
            state.SkipWithError("the note could not be read");
            return;
        }
        MeetingWindowState windowState;
        MeetingTabContentView view(*tab, windowState);
        view.resize(960, 900);
        drawn(view);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["note_kb"] = double(QFileInfo(path).size()) / 1024.0;
}
BENCHMARK(BM_MeetingTabOpening)
    ->ArgsProduct({ { 64, 128, 256, 512, 1024 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The read-only view of a large note: its first part (NoteFileReader::shownBytes) read and drawn.
// Goal: one frame (16 ms).
static void BM_NoteOpeningViewReadOnly(benchmark::State& state)
{
    if (!onADisplay(state)) {
        return;
    }
    ScopedHome home;
    const auto note = writtenNote(state, QStringLiteral("log.md"), noteOf(NoteFileReader::shownBytes * 4, false));
    if (!note) {
        return;
    }
    const QString path = *note;
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto start = NoteFileReader::readStart(path, NoteFileReader::shownBytes);
        const double readMs = double(timer.nsecsElapsed()) / 1e6;
        auto tab = std::make_shared<OpenMeetingTab>(
            std::make_shared<MeetingTranscript>(QStringLiteral("log"), QDateTime::currentDateTimeUtc()), path);
        tab->setOpening(OpenMeetingTab::Opening { OpenMeetingTab::Opening::Kind::readOnly,
            QStringLiteral("This note is 1 MB; it opens read-only here."), start ? start->text : QString(),
            std::nullopt });
        timer.restart();
        MeetingWindowState windowState;
        NoteOpeningView view(tab, windowState);
        view.resize(960, 900);
        drawn(view);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.counters["read_ms"] = readMs;
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["shown_kb"] = double(NoteFileReader::shownBytes) / 1024.0;
}
BENCHMARK(BM_NoteOpeningViewReadOnly)->Unit(benchmark::kMillisecond)->Iterations(5);
