#pragma once
#include "QA/QAEvent.h"
#include "QA/QAUsage.h"

#include <QSet>
#include <QString>

// The short texts the ask panel makes of a question's events: the cost footer under an answer,
// one trace line per event, the status line while a tool runs, and the archive meeting paths
// named in a text (for a dossier merge's sources). The footer groups its numbers by the current
// default QLocale; the trace prints plain digits. Pure; any thread.
struct AskPanelTextFormats {
    // The longest tool output a trace line shows, in user-perceived characters.
    static constexpr qsizetype traceOutputLimit = 1800;

    static QString usageFooterText(const QAUsage& usage);
    // May hold line breaks (a tool result's output).
    static QString formatTraceLine(const QAEvent& event);
    static QString formatToolStatusLine(const QString& name, const QString& summary);
    // Every distinct "<yyyy-mm-dd>/<file>.md" in the text (a longer path gives its last two parts).
    static QSet<QString> extractMeetingPaths(const QString& text);

private:
    static QString groupedCount(qint64 count);
    static QString costText(double usd);
};
