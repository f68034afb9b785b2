/*
 * Turns ask-panel events and usage figures into display strings, with no state kept between calls.
 * Two small helpers carry the number style: one groups digits by the default locale, the other
 * prints dollars to four decimals. The footer uses both, while the trace line shares only the
 * dollar helper. Tool names map to status phrases through a fixed table, and meeting paths are
 * picked out of free text by a pattern.
 */
#include "MainWindow/AskPanelTextFormats.h"

#include "Support/GraphemeClusters.h"
#include "Support/Regex.h"

#include <QLocale>

namespace {

const QString kMiddleDot = QStringLiteral(" \u00B7 ");

} // namespace

QString AskPanelTextFormats::groupedCount(qint64 count)
{
    // Under an English (US) locale 12345 becomes "12,345"; an empty result falls back to plain
    // digits.
    const QString text = QLocale().toString(count);
    return text.isEmpty() ? QString::number(count) : text;
}

QString AskPanelTextFormats::costText(double usd)
{
    return QString::asprintf("$%.4f", usd);
}

QString AskPanelTextFormats::usageFooterText(const QAUsage& usage)
{
    const QString input = groupedCount(usage.inputTokens);
    const QString output = groupedCount(usage.outputTokens);
    // A local answer ends here, so its cache counts and cost are never shown, and both token
    // counts carry "~".
    if (usage.isLocal) {
        return usage.modelDisplayName + kMiddleDot + QStringLiteral("~") + input + QStringLiteral(" in / ~") + output
            + QStringLiteral(" out") + kMiddleDot + QStringLiteral("free");
    }
    // With 12,000 in, 8,000 read from cache and 500 written, this part reads "12,000 in (8,000
    // cached) (+500 cache write)"; a zero count leaves its bracket out.
    QString inputPart = input + QStringLiteral(" in");
    if (usage.cacheReadTokens > 0) {
        inputPart += QStringLiteral(" (") + groupedCount(usage.cacheReadTokens) + QStringLiteral(" cached)");
    }
    if (usage.cacheWriteTokens > 0) {
        inputPart += QStringLiteral(" (+") + groupedCount(usage.cacheWriteTokens) + QStringLiteral(" cache write)");
    }
    return usage.modelDisplayName + kMiddleDot + inputPart + QStringLiteral(" / ") + output + QStringLiteral(" out")
        + kMiddleDot + QStringLiteral("~") + costText(usage.estimatedCostUSD);
}

QString AskPanelTextFormats::formatTraceLine(const QAEvent& event)
{
    if (const auto* status = event.as<QAEvent::Status>()) {
        return QStringLiteral("[status]    ") + status->text;
    }
    if (const auto* call = event.as<QAEvent::ToolCall>()) {
        return QStringLiteral("[") + call->name + QStringLiteral("]    ") + call->inputSummary;
    }
    if (const auto* result = event.as<QAEvent::ToolResult>()) {
        QString header = result->isError ? QStringLiteral("[result]    ERROR: ") : QStringLiteral("[result]    ");
        header += result->summary;
        QString output = result->fullOutput.trimmed();
        if (output.isEmpty()) {
            return header;
        }
        // Counted after trimming, so outer whitespace uses none of the limit. Output of exactly
        // 1800 characters stays whole; at 1801 it is cut to 1800 and the marker comes on top.
        if (GraphemeClusters::count(output) > traceOutputLimit) {
            output = GraphemeClusters::prefix(output, traceOutputLimit) + QStringLiteral("\n...[trace truncated]");
        }
        return header + u'\n' + output;
    }
    if (event.as<QAEvent::Text>() != nullptr) {
        return QStringLiteral("[text]      (streaming...)");
    }
    if (const auto* usage = event.as<QAEvent::Usage>()) {
        const QAUsage& u = usage->usage;
        return QStringLiteral("[usage]     ") + u.modelDisplayName + kMiddleDot + QString::number(u.inputTokens)
            + QStringLiteral(" in / ") + QString::number(u.outputTokens) + QStringLiteral(" out") + kMiddleDot
            + costText(u.estimatedCostUSD);
    }
    // Last case: an event that matched nothing above and is no error either gives the bare
    // "[error]" label.
    const auto* error = event.as<QAEvent::Error>();
    return QStringLiteral("[error]     ") + (error != nullptr ? error->message : QString());
}

QString AskPanelTextFormats::formatToolStatusLine(const QString& name, const QString& summary)
{
    struct Prefix {
        const char* tool;
        const char* text;
    };
    static constexpr Prefix prefixes[] = {
        { "grep", "Searching: " },
        { "read_file", "Reading " },
        { "list_dir", "Listing " },
        { "wiki_route", "Routing through 2vo Vorez: " },
        { "wiki_lint_scope", "Linting generated 2vo Vorez: " },
        { "source_links", "Following source links: " },
        { "source_search", "Reading original sources: " },
    };
    for (const Prefix& prefix : prefixes) {
        // The match is exact and case-sensitive: "grep" with "foo" gives "Searching: foo", while
        // an unlisted "fetch" gives "fetch: foo".
        if (name == QLatin1String(prefix.tool)) {
            return QLatin1String(prefix.text) + summary;
        }
    }
    return name + QStringLiteral(": ") + summary;
}

QSet<QString> AskPanelTextFormats::extractMeetingPaths(const QString& text)
{
    // Compiled once, on the first call. Only digit counts are checked, so month 13 passes; a file
    // name with a space does not match.
    static const QRegularExpression pattern
        = Regex::make(QStringLiteral(R"(\b\d{4}-\d{2}-\d{2}/[A-Za-z0-9_\-\.]+\.md\b)"));
    QSet<QString> paths;
    if (!pattern.isValid()) {
        return paths;
    }
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        paths.insert(matches.next().captured(0));
    }
    return paths;
}
