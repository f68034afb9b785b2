#include "Meeting/MeetingMarkdownWriter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The meeting session renders and rewrites the whole note on the main thread after every
// transcribed chunk: a three-hour meeting of both streams (720 segments of 30 s) must stay well
// under 20 ms per save.
static void BM_MeetingNoteRenderAndSave(benchmark::State& state)
{
    const int segmentCount = int(state.range(0));
    MeetingTranscript transcript(QStringLiteral("Quarterly planning"), QDateTime::currentDateTimeUtc());
    transcript.setAttendees(
        { { QStringLiteral("Ann"), false }, { QStringLiteral("Bob"), true }, { QStringLiteral("Carol"), false } });
    transcript.setNotes(QStringLiteral("Agenda: budget, hiring, the launch.\nDecide on the beta date."));
    const QString words
        = QStringLiteral("so the next thing on the list is the budget for the second half and how we plan "
                         "to split it between hiring and the launch campaign ");
    for (int i = 0; i < segmentCount; ++i) {
        const double start = 30.0 * (i / 2);
        transcript.appendSegment(TranscriptSegment::make(
            i % 2 == 0 ? SpeakerLabel::me() : SpeakerLabel::remote(), start, start + 30, words + QString::number(i)));
    }
    QTemporaryDir dir;
    const auto file = MeetingMarkdownWriter::write(transcript, dir.path());
    if (!file) {
        state.SkipWithError(file.error().toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        const auto written = MeetingMarkdownWriter::write(transcript, dir.path(), *file);
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(BM_MeetingNoteRenderAndSave)->Arg(720)->Unit(benchmark::kMillisecond);
