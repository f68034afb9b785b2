#pragma once
#include "QA/QAUsage.h"

#include <QString>
#include <QUuid>

#include <optional>

// One question of the ask panel's thread and its answer as it streams in. The id and the
// question (trimmed) never change; the answer grows with the run's text and error texts, the
// usage is the run's latest, and `isStreaming` turns false once the run has ended, failed or been
// stopped. A value, found in the thread by its id.
struct QATurn {
    QUuid id;
    QString question;
    QString answer;
    std::optional<QAUsage> usage;
    bool isStreaming = true;

    friend bool operator==(const QATurn&, const QATurn&) = default;
};
