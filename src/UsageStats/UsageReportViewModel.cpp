/*
 * Turns usage counts into display texts and into the input for a note written by the local model.
 * presentation() derives everything from one fresh snapshot plus the request's state, and whatever
 * alters that result emits changed() so that the view asks again. generate() sends the ranked
 * counts with a fixed prompt, and finishGeneration() stores either the note or an error. The
 * block's line labels and the prompt refer to each other and have to be edited together.
 */
#include "UsageStats/UsageReportViewModel.h"

#include "Support/FutureCallback.h"
#include "Support/MainThread.h"

#include <QStringList>

#include <algorithm>

namespace {

QString number(qint64 value)
{
    return QString::number(value);
}

} // namespace

UsageReportViewModel::UsageReportViewModel(
    UsageStatsStore& store, UsageReportModelService& service, Clock clock, QObject* parent)
    : QObject(parent)
    , store_(store)
    , service_(service)
    , clock_(clock ? std::move(clock) : Clock(&QDateTime::currentDateTimeUtc))
{
    // The store's signal is chained straight to changed(); nothing is cached, so the next
    // presentation() reads the new counts.
    connect(&store_, &UsageStatsStore::versionChanged, this, &UsageReportViewModel::changed);
    service_.onSelectedCleanupModelKindChanged(this, [this] { Q_EMIT changed(); });
}

void UsageReportViewModel::setWindow(Window window)
{
    if (window_ == window) {
        return;
    }
    window_ = window;
    Q_EMIT changed();
}

UsageReportViewModel::Snapshot UsageReportViewModel::snapshot() const
{
    return store_.snapshot(window_, clock_());
}

UsageReportViewModel::Presentation UsageReportViewModel::presentation() const
{
    // One snapshot serves the whole presentation, so totals, bars and rows agree with each other
    // and with one moment of the clock.
    const Snapshot counts = snapshot();
    const QString title = UsageStatsStore::title(counts.window);
    Presentation p;
    p.window = counts.window;
    p.windowTitle = title.toUpper();
    p.totalWindowed = number(counts.totalWindowed);
    p.usesLabel = QStringLiteral("uses");
    if (counts.window != Window::lifetime) {
        p.lifetimeLine = number(counts.totalLifetime) + QStringLiteral(" lifetime");
    }
    p.chartHeader = (QStringLiteral("By feature · ") + title.toLower()).toUpper();
    // Only a user without any use at all gets the empty state. With 0 uses in the window and 40 in
    // the lifetime, the chart still appears, with its bars at zero.
    p.showsChart = counts.totalWindowed != 0 || counts.totalLifetime != 0;
    if (p.showsChart) {
        for (const auto& row : counts.rows) {
            const QString label = UsageStatsStore::shortLabel(row.event);
            p.bars.append({ label, row.windowed, row.windowed >= 1 });
            const QString lifetime = number(row.lifetime) + QStringLiteral(" lifetime");
            // A row with 3 windowed and 40 lifetime uses reads "3 in window · 40 lifetime". In the
            // lifetime window both counts would say the same, so only "40 lifetime" is shown.
            p.rows.append({ label,
                counts.window == Window::lifetime
                    ? lifetime
                    : number(row.windowed) + QStringLiteral(" in window · ") + lifetime });
        }
    } else {
        p.emptyState = QStringLiteral("No usage tracked yet. Run dictation, record a meeting, import from Granola, "
                                      "build a People index, or ask a Q&A question — counts show up "
                                      "here.");
    }
    p.featureRequestsHeader = QStringLiteral("Feature requests").toUpper();
    p.showsSpinner = isGenerating_;
    p.buttonText = isGenerating_ ? QStringLiteral("Writing…") : QStringLiteral("Generate feature requests");
    // Depends on the lifetime total, not the window's: a quiet week still allows a request, and
    // the block then says that no feature was used in the window.
    p.buttonEnabled = !isGenerating_ && counts.totalLifetime != 0;
    p.buttonToolTip = counts.totalLifetime != 0
        ? QStringLiteral("Asks the selected cleanup model to write a short note about what to focus on next.")
        : QStringLiteral("Use the app a bit first — needs at least one tracked event.");
    p.caption = QStringLiteral("Uses the cleanup-model picker (") + service_.selectedCleanupModelDisplayName()
        + QStringLiteral("). No cloud calls.");
    if (service_.selectedCleanupModelKind() == LocalCleanupModelKind::qwen35_0_8b_q4_k_m) {
        p.tip = QStringLiteral("Tip: 0.8B can mis-rank tiny tables. Switch to Qwen 3.5 2B or larger for better prose.");
    }
    // Error and note are independent: when a repeated request fails, the earlier note stays
    // visible beside the new error.
    p.error = generationError_;
    if (!generatedNote_.isEmpty()) {
        p.note = generatedNote_;
    }
    return p;
}

void UsageReportViewModel::generate()
{
    MainThread::assertCurrent();
    if (isGenerating_) {
        return;
    }
    // Set before changed() is emitted, so the redraw shows the spinner and a disabled button, and
    // a second call returns above.
    isGenerating_ = true;
    generationError_.reset();
    Q_EMIT changed();
    // The counts are turned into text here, before the request starts, so uses recorded or a
    // window chosen while it runs do not affect it.
    const QString block = usageStatsBlock(snapshot());
    auto answer = service_.clean(block, featureRequestPrompt(), service_.selectedCleanupModelKind());
    FutureCallback::whenFinished(answer, this, [this](const QFuture<TextCleaningManaging::CleanResult>& finished) {
        finishGeneration(FutureCallback::resultOf(finished));
    });
}

// Ends both outcomes the same way. A failure leaves generatedNote_ untouched, and a success needs
// no clearing of the error because generate() already did that.
void UsageReportViewModel::finishGeneration(const std::optional<TextCleaningManaging::CleanResult>& result)
{
    // a request that ended without an answer (the service went away) failed like an unavailable model
    const auto answer = result.value_or(std::unexpected(CleanupBackendError::unavailable()));
    if (answer) {
        generatedNote_ = *answer;
    } else {
        generationError_ = QStringLiteral("Couldn't generate: ") + answer.error().errorDescription();
    }
    // Reset before the signal, so the redraw it causes finds the button enabled again.
    isGenerating_ = false;
    Q_EMIT changed();
}

QString UsageReportViewModel::windowPhrase(Window window)
{
    switch (window) {
    case Window::sevenDays:
        return QStringLiteral("over the last 7 days");
    case Window::thirtyDays:
        return QStringLiteral("over the last 30 days");
    case Window::lifetime:
        return QStringLiteral("over all time");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

// Splits the features into used and unused and ranks the used ones here, so the model need not
// sort numbers itself. Windowed counts A 2, B 0, C 5, D 2 give C as the TOP feature, then A and D
// as OTHER features, and B in the ZERO list.
QString UsageReportViewModel::usageStatsBlock(const Snapshot& snapshot)
{
    QList<Snapshot::Row> used;
    QStringList zero;
    for (const auto& row : snapshot.rows) {
        if (row.windowed >= 1) {
            used.append(row);
        } else {
            zero.append(UsageStatsStore::promptDescription(row.event));
        }
    }
    // The stable sort keeps features with equal counts in the snapshot's order, so the same counts
    // always give the same text.
    std::stable_sort(used.begin(), used.end(),
        [](const Snapshot::Row& a, const Snapshot::Row& b) { return a.windowed > b.windowed; });

    QStringList lines {
        QStringLiteral("WINDOW PHRASE: ") + windowPhrase(snapshot.window),
        QStringLiteral("Total uses in this window: ") + number(snapshot.totalWindowed),
        QStringLiteral("Total uses lifetime: ") + number(snapshot.totalLifetime),
        QString(),
    };
    if (used.isEmpty()) {
        lines.append(QStringLiteral("TOP feature: none — every counter is zero in this window"));
    } else {
        lines.append(QStringLiteral("TOP feature: ") + UsageStatsStore::promptDescription(used.first().event)
            + QStringLiteral(" (") + number(used.first().windowed) + QStringLiteral(" uses in this window)"));
    }
    if (used.size() >= 2) {
        lines.append(QStringLiteral("OTHER features used (ranked high → low):"));
        // Starts at 1 because the first entry already stands in the TOP line.
        for (qsizetype i = 1; i < used.size(); ++i) {
            lines.append(QStringLiteral("- ") + UsageStatsStore::promptDescription(used[i].event) + QStringLiteral(": ")
                + number(used[i].windowed) + QStringLiteral(" uses"));
        }
    }
    if (!zero.isEmpty()) {
        lines.append(QStringLiteral("ZERO uses in this window (do not claim these are used): ")
            + zero.join(QStringLiteral(", ")));
    }
    return lines.join(QLatin1Char('\n'));
}

// The prompt names the "WINDOW PHRASE", "TOP feature" and "ZERO" lines that usageStatsBlock()
// writes; renaming one there without changing it here would leave the model with instructions
// about a line it cannot find. The joined string is static, so it is built once, on the first
// call.
QString UsageReportViewModel::featureRequestPrompt()
{
    static const QString prompt = QStringList{
        QStringLiteral("You are writing a short, casual feature-request note from a Vornt Saffel user to the development team."),
        QString(),
        QStringLiteral("The user message starts with \"WINDOW PHRASE: …\" — use that phrase VERBATIM in your first sentence so the team knows "
                       "what time period this covers."),
        QString(),
        QStringLiteral("The user message also contains a pre-ranked usage report. The TOP feature line tells you what they use most. The ZERO "
                       "list tells you what they don't touch. Trust those lines exactly — DO NOT swap or invert them."),
        QString(),
        QStringLiteral("Write 3–5 first-person (\"I\") sentences:"),
        QStringLiteral("- First sentence: open with \"Looking at my usage <WINDOW PHRASE>\" or similar, then name the top feature (use its "
                       "label verbatim) and note how heavily it's used."),
        QStringLiteral("- Mention one or two other features they actually use."),
        QStringLiteral("- Acknowledge what they don't use (the ZERO list) only if relevant."),
        QStringLiteral("- End with one concrete request: the team should spend more time on the TOP feature."),
        QString(),
        QStringLiteral("No bullet points. No headers. No markdown. Don't quote raw numbers — say \"heavily\", \"occasionally\", \"barely\". "
                       "Stay grounded in the ranking; do not invent usage you don't see."),
    }.join(QLatin1Char('\n'));
    return prompt;
}
