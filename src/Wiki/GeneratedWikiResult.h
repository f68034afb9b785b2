#pragma once
#include "QA/QAUsage.h"

#include <QString>
#include <QStringList>

// What one wiki generation run wrote: the meeting overview, every page written (overview first,
// without repeats), the commit's one-line outcome and the run's token usage.
struct GeneratedWikiResult {
    QString overviewURL;
    QStringList touchedURLs;
    QString gitMessage;
    QAUsage usage;
    bool operator==(const GeneratedWikiResult&) const = default;
};
