#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One extracted entity as the review shows it: the existing pages it may be, why, the pages it
// could be merged into, and the note's lines that mention it.
struct GeneratedWikiReviewEntityDraft {
    QUuid id;
    QString name;
    // after type correction
    QString type;
    // "people", "companies" or "concepts"
    QString category;
    QString description;
    QString context;
    QString sourceSnippet;
    QString confidence;
    // titles of existing pages, best first, each with its reason
    QStringList suggestedMatches;
    QMap<QString, QString> suggestedMatchReasons;
    // every title of the entity's own folder, ascending
    QStringList mergeOptions;
    // "Person", "Company" and "Concept", each with the titles of its folder, ascending
    QMap<QString, QStringList> mergeOptionsByType;
    // the one existing title the name resolves to
    std::optional<QString> defaultCanonicalName;
    // "existing match", "similar entities found", "possible duplicate" or "new entity"
    QString resolutionLabel;

    bool operator==(const GeneratedWikiReviewEntityDraft&) const = default;
};
