/*
 * Supplies fixed inputs for wiki generation tests: predictable ids, a stepping clock, a signal
 * counter and a filled review draft. Times and ids are computed from small numbers, so a test can
 * state the exact value it expects. The clock and the counter keep their numbers behind shared
 * pointers, so a callback and the test that holds the other copy see the same count.
 */
#pragma once
#include "MainWindow/WikiGenerationRun.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

namespace runtest {

using Progress = GeneratedWikiProgress;

inline QUuid id(int n)
{
    // Pads n to twelve decimal digits for the last group: id(21) ends in 000000000021.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// A clock that moves one second on every reading, from 2025-03-04 09:00 UTC.
struct SteppingClock {
    std::shared_ptr<int> readings = std::make_shared<int>(0);
    QDateTime at(int reading) const { return QDateTime(QDate(2025, 3, 4), QTime(9, 0), Qt::UTC).addSecs(reading); }
    WikiGenerationRun::Clock clock() const
    {
        // Counts up before it returns, so the first reading is at(1), one second past nine, and
        // at(0) is never handed out.
        return [readings = readings, start = at(0)] { return start.addSecs(++*readings); };
    }
};

// How often a run announced a property.
inline std::shared_ptr<int> countSignals(WikiGenerationRun& run, void (WikiGenerationRun::*signal)())
{
    auto count = std::make_shared<int>(0);
    // The run is also the context object, so the connection ends with it, while the returned count
    // stays readable.
    QObject::connect(&run, signal, &run, [count] { ++*count; });
    return count;
}

// A draft of two entities, two topics and two claims.
inline GeneratedWikiReviewDraft sampleDraft()
{
    GeneratedWikiReviewDraft draft;
    draft.id = id(100);
    draft.meetingTitle = QStringLiteral("standup");
    draft.meetingPath = QStringLiteral("2025-03-04/standup.md");
    GeneratedWikiReviewEntityDraft bram;
    bram.id = id(1);
    bram.name = QStringLiteral("Bram");
    bram.type = QStringLiteral("Person");
    bram.defaultCanonicalName = QStringLiteral("Bram Kuiper");
    GeneratedWikiReviewEntityDraft orbit;
    // Orbit gets no canonical name, unlike Bram, so both cases occur in one draft.
    orbit.id = id(2);
    orbit.name = QStringLiteral("Orbit");
    orbit.type = QStringLiteral("Company");
    draft.entities = { bram, orbit };
    GeneratedWikiReviewTopicDraft pricing;
    pricing.id = id(11);
    pricing.topic = QStringLiteral("Pricing");
    pricing.indexCandidate = true;
    pricing.suggestedCanonicalTopic = QStringLiteral("Pricing Strategy");
    GeneratedWikiReviewTopicDraft lunch;
    lunch.id = id(12);
    lunch.topic = QStringLiteral("Lunch");
    draft.topics = { pricing, lunch };
    GeneratedWikiReviewClaimDraft rise;
    rise.id = id(21);
    rise.text = QStringLiteral("Prices rise.");
    rise.indexCandidate = true;
    GeneratedWikiReviewClaimDraft tacos;
    tacos.id = id(22);
    tacos.text = QStringLiteral("Tacos win.");
    tacos.suggestedMatches = { QStringLiteral("Tacos always win") };
    draft.claims = { rise, tacos };
    return draft;
}

} // namespace runtest
