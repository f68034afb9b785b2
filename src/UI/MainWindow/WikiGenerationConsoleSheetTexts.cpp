// The texts and rules the generation console draws: header lines, counters, throughput, the
// frame's texts and the next-source panel's state.
#include "UI/MainWindow/WikiGenerationConsoleSheet.h"

#include "QA/QAUsage.h"
#include "Support/GraphemeClusters.h"
#include "UI/MainWindow/MeetingRootView.h"
#include "UI/ThemeColors.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// The spaces are part of the separator, so the callers join their parts without adding any.
const QString consoleMiddleDot = QStringLiteral(" \u00B7 ");

// Seconds from one time to a later one (0 when it is earlier), to the millisecond.
double consoleSecondsBetween(const QDateTime& from, const QDateTime& to)
{
    // Dividing by 1000.0 keeps the fraction, so 1250 ms gives 1.25; an integer divisor would drop
    // it. The explicit qint64 is needed because a plain 0 is an int and std::max wants both
    // arguments of one type.
    return std::max<qint64>(0, from.msecsTo(to)) / 1000.0;
}

} // namespace

// Groups digits by the default locale, so 12345 reads "12,345" in US English. Plain digits are the
// fallback if the locale yields no text.
QString WikiGenerationConsoleSheet::groupedCount(qint64 count)
{
    const QString text = QLocale().toString(count);
    return text.isEmpty() ? QString::number(count) : text;
}

QString WikiGenerationConsoleSheet::activeProcessingText(const WikiGenerationRun& run)
{
    if (!run.isBatch()) {
        return QStringLiteral("Processing ") + run.currentSourceTitle();
    }
    return (run.isWaitingForPreparedSource() ? QStringLiteral("Finishing source ")
                                             : QStringLiteral("Processing source "))
        + QString::number(std::max(run.currentSourceIndex(), 1)) + QStringLiteral(" of ")
        + QString::number(run.totalSourceCount()) + QStringLiteral(": ") + run.currentSourceTitle();
}

std::optional<QString> WikiGenerationConsoleSheet::nextSourceSummaryText(const WikiGenerationRun& run)
{
    return nextSourceSummaryText(
        run.isBatch(), run.isWaitingForPreparedSource(), run.nextSourceTitle(), run.nextSourceStatus());
}

std::optional<QString> WikiGenerationConsoleSheet::nextSourceSummaryText(bool isBatch, bool isWaitingForPreparedSource,
    const std::optional<QString>& nextSourceTitle, const std::optional<QString>& nextSourceStatus)
{
    if (!isBatch || isWaitingForPreparedSource || !nextSourceTitle) {
        return std::nullopt;
    }
    return QStringLiteral("Next up: ") + *nextSourceTitle + consoleMiddleDot
        + nextSourceStatus.value_or(QStringLiteral("Queued"));
}

QString WikiGenerationConsoleSheet::tokenCounterText(const WikiGenerationRun& run)
{
    // the same line as a local answer's running cost
    return MeetingRootView::runningCostText(
        QAUsage::local(QString(), run.estimatedInputTokens(), run.estimatedOutputTokens()));
}

QString WikiGenerationConsoleSheet::sourceProgressText(const WikiGenerationRun& run)
{
    if (!run.isBatch()) {
        // For a single source, an error counts as complete just as a result does.
        return run.result() || run.errorMessage() ? QStringLiteral("complete") : QStringLiteral("processing");
    }
    if (!run.isRunning()) {
        return QString::number(run.completedSourceCount()) + QStringLiteral(" complete");
    }
    // The index is raised to 1 first and then capped at the total, so the total wins. With 3
    // sources and index 0 this gives 1/3, and with index 4 it gives 3/3. An empty batch gives 0/0.
    const int active = std::min(run.totalSourceCount(), std::max(run.currentSourceIndex(), 1));
    return QString::number(run.completedSourceCount()) + QStringLiteral(" done") + consoleMiddleDot
        + QString::number(active) + QLatin1Char('/') + QString::number(run.totalSourceCount())
        + QStringLiteral(" active");
}

QString WikiGenerationConsoleSheet::nextPreloadTerminalText(const WikiGenerationRun& run, const QString& title)
{
    return nextPreloadTerminalText(run.nextSourceTerminalText(), run.nextSourceInputTokens(), title);
}

QString WikiGenerationConsoleSheet::nextPreloadTerminalText(
    const QString& nextSourceTerminalText, const std::optional<qint64>& nextSourceInputTokens, const QString& title)
{
    // Trimming serves only the blank check; real terminal text is returned with its whitespace
    // intact. Until there is some, three placeholder lines stand in, with the token count once it
    // is known.
    if (!nextSourceTerminalText.trimmed().isEmpty()) {
        return nextSourceTerminalText;
    }
    const QString load = nextSourceInputTokens
        ? QStringLiteral("[input] ~") + groupedCount(*nextSourceInputTokens) + QStringLiteral(" input tokens loaded")
        : QStringLiteral("[load] reading source file");
    return QStringList { QStringLiteral("[next] ") + title, load,
        QStringLiteral("[queue] waiting for current approvals") }
        .join(QLatin1Char('\n'));
}

QString WikiGenerationConsoleSheet::throughputText(const WikiGenerationFunctionRun& call, const QDateTime& now)
{
    const QDateTime end = call.finishedAt.value_or(now);
    // Before the first token the input phase is still open, so its clock runs on to the end time
    // and the shown input rate falls as time passes.
    const QDateTime firstOutput = call.firstTokenAt.value_or(end);
    // The larger of the two counts is used, so a status count that is missing or lower can't
    // reduce the call's own number.
    const double inputTokens = double(std::max(call.inputTokens, call.modelStatusInputTokens.value_or(0)));
    const double outputTokens = double(call.isFinished ? call.outputTokens : liveOutputTokenEstimate(call.output));
    // The one-second floor avoids division by zero and inflated early rates: 500 tokens in 0.2 s
    // read as 500 per second, not 2500. The output rate has the same floor.
    const double inputRate = inputTokens / std::max(consoleSecondsBetween(call.startedAt, firstOutput), 1.0);
    const double outputRate
        = call.firstTokenAt ? outputTokens / std::max(consoleSecondsBetween(*call.firstTokenAt, end), 1.0) : 0.0;
    // The two tildes are independent. The input rate is marked approximate until the first token
    // fixes its duration, the output rate until the call finishes and its real count replaces the
    // estimate.
    return (call.firstTokenAt ? QString() : QStringLiteral("~")) + formatTokenRate(inputRate) + QStringLiteral(" in/s")
        + consoleMiddleDot + (call.isFinished ? QString() : QStringLiteral("~")) + formatTokenRate(outputRate)
        + QStringLiteral(" out/s");
}

qint64 WikiGenerationConsoleSheet::liveOutputTokenEstimate(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return 0;
    }
    const qint64 characters = GraphemeClusters::count(trimmed);
    // Counts four characters as one token and rounds up by adding 3 before the integer division,
    // so 8 characters give 2 and 9 give 3. Text that isn't blank counts as at least one token.
    return std::max<qint64>(1, (characters + 3) / 4);
}

QString WikiGenerationConsoleSheet::formatTokenRate(double rate)
{
    // Rates that one decimal would print as "0.0" are shown as "0". From there up to 100 one
    // decimal is kept, so 12.34 gives "12.3", and from 100 on the rate is rounded to a whole
    // number, so 123.6 gives "124".
    if (rate < 0.05) {
        return QStringLiteral("0");
    }
    if (rate >= 100) {
        return QString::number(qint64(std::round(rate)));
    }
    return QString::asprintf("%.1f", rate);
}

QString WikiGenerationConsoleSheet::headlineText(const WikiGenerationRun& run)
{
    // A pending review is checked before an error or a result, because it needs the user's answer.
    // statusBarText uses the same order, which keeps the headline and the status bar in agreement.
    if (run.reviewDraft()) {
        return QStringLiteral("Approve imported entities");
    }
    // an ended run says how it ended, never "Pre-loading..." over nothing
    if (run.errorMessage()) {
        return QStringLiteral("Stopped");
    }
    if (run.result()) {
        if (run.failedSourceSummaries().isEmpty()) {
            return QStringLiteral("Done");
        }
        // The comparison takes the completed count to include the failed sources. With 3 completed
        // and 1 failed some were added; with 3 completed and 3 failed nothing was.
        return run.completedSourceCount() > run.failedSourceSummaries().size()
            ? QStringLiteral("Done, some sources skipped")
            : QStringLiteral("Nothing was added");
    }
    return QStringLiteral("Pre-loading...");
}

QString WikiGenerationConsoleSheet::failedSourcesText(const WikiGenerationRun& run)
{
    // An empty string means nothing was skipped, so the "Skipped:" heading never stands alone.
    if (run.failedSourceSummaries().isEmpty()) {
        return {};
    }
    QStringList lines { QStringLiteral("Skipped:") };
    for (const QString& summary : run.failedSourceSummaries()) {
        lines << QStringLiteral("\u2022 ") + summary;
    }
    return lines.join(u'\n');
}

int WikiGenerationConsoleSheet::headerMascotSize(const WikiGenerationRun& run)
{
    return run.reviewDraft() ? 58 : 92;
}

QString WikiGenerationConsoleSheet::scopeText(const WikiGenerationRun& run)
{
    return run.isBatch() ? QStringLiteral("next 50") : QStringLiteral("meeting");
}

bool WikiGenerationConsoleSheet::showsMinimize(const WikiGenerationRun& run, bool hasMinimizeAction)
{
    // Two conditions must hold: the caller offers a minimize action and the run is not a batch.
    return hasMinimizeAction && !run.isBatch();
}

QString WikiGenerationConsoleSheet::statusBarText(const WikiGenerationRun& run)
{
    if (run.reviewDraft()) {
        return QStringLiteral("Waiting for approval");
    }
    // an ended run streams nothing any more
    if (run.errorMessage()) {
        return QStringLiteral("Stopped");
    }
    return run.result() ? QStringLiteral("Finished") : QStringLiteral("Streaming local model output");
}

QString WikiGenerationConsoleSheet::errorPanelMessage(const WikiGenerationRun& run)
{
    return run.errorMessage().value_or(QStringLiteral("Unknown error"));
}

// ---- The next source ------------------------------------------------------------------------------

bool WikiGenerationConsoleSheet::shouldShowNextSourceInlinePanel(const WikiGenerationRun& run)
{
    // While the run waits for the prepared source, that source is already the one being finished,
    // so the panel for the next one is hidden.
    return run.nextSourceTitle().has_value() && !run.isWaitingForPreparedSource();
}

WikiGenerationConsoleSheet::NextSourceState WikiGenerationConsoleSheet::nextSourceState(const WikiGenerationRun& run)
{
    // Failure is tested first, so a failed source shows as failed even if a review draft exists.
    // The icon and the tint both follow this state, and nextSourceInlineTitle checks its flags in
    // the same order; keep them in step.
    if (run.nextSourceFailed()) {
        return NextSourceState::failed;
    }
    return run.nextSourceReviewDraft() ? NextSourceState::ready : NextSourceState::working;
}

QString WikiGenerationConsoleSheet::nextSourceInlineIcon(const WikiGenerationRun& run)
{
    switch (nextSourceState(run)) {
    case NextSourceState::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case NextSourceState::ready:
        return QStringLiteral("checkmark.circle.fill");
    case NextSourceState::working:
        // The working state leaves the switch for the return below, which also gives the function
        // a result on every path. Without a default label, compilers that check enum switches can
        // report a state added later.
        break;
    }
    return QStringLiteral("arrow.triangle.2.circlepath");
}

QColor WikiGenerationConsoleSheet::nextSourceInlineTint(const WikiGenerationRun& run)
{
    switch (nextSourceState(run)) {
    case NextSourceState::failed:
        return ThemeColors::systemRed();
    case NextSourceState::ready:
        return ThemeColors::systemGreen();
    case NextSourceState::working:
        break;
    }
    return ThemeColors::systemOrange();
}

QString WikiGenerationConsoleSheet::nextSourceInlineTitle(const WikiGenerationRun& run)
{
    return nextSourceInlineTitle(
        run.nextSourceFailed(), run.nextSourceReviewDraft().has_value(), run.nextSourceStatus());
}

QString WikiGenerationConsoleSheet::nextSourceInlineTitle(
    bool failed, bool ready, const std::optional<QString>& nextSourceStatus)
{
    if (failed) {
        return QStringLiteral("Next meeting failed");
    }
    if (ready) {
        return QStringLiteral("Next meeting ready for entity approval");
    }
    if (!nextSourceStatus) {
        return QStringLiteral("Next meeting queued");
    }
    // the locale's case rules: lower-case both sides with it
    const QLocale locale;
    const QString status = locale.toLower(*nextSourceStatus);
    // A keyword may stand anywhere in the status, so "Streaming entities" counts as running. A
    // status with none of these words, such as "Waiting", reads as queued, the same as a missing
    // status.
    for (const char* keyword : { "streaming", "running", "pre-loading", "extracting" }) {
        if (status.contains(locale.toLower(QLatin1String(keyword)))) {
            return QStringLiteral("Next meeting running in background");
        }
    }
    return QStringLiteral("Next meeting queued");
}

std::optional<QString> WikiGenerationConsoleSheet::nextSourceTokenBadge(const WikiGenerationRun& run)
{
    // No badge is shown until the count is known. A known count of 0 still gives "~0 in".
    if (!run.nextSourceInputTokens()) {
        return std::nullopt;
    }
    return QStringLiteral("~") + groupedCount(*run.nextSourceInputTokens()) + QStringLiteral(" in");
}

QString WikiGenerationConsoleSheet::firstLines(const QString& text, int lines)
{
    const QStringList all = text.split(QLatin1Char('\n'));
    // Text that fits is returned unchanged, without an ellipsis. A trailing line break counts as
    // one more, empty line.
    if (all.size() <= lines) {
        return text;
    }
    QStringList kept = all.mid(0, lines);
    kept.last() += QStringLiteral("\u2026");
    return kept.join(QLatin1Char('\n'));
}
