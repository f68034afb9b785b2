#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One extracted claim as the review shows it, with the claim pages it may join.
struct GeneratedWikiReviewClaimDraft {
    QUuid id;
    QString text;
    QString sourceContext;
    QStringList relatedTopics;
    QStringList relatedEntities;
    QString confidence;
    bool indexCandidate = false;
    QString indexReason;
    // the model's suggestion, trimmed; absent when it gave none
    std::optional<QString> suggestedCanonicalClaim;
    QStringList suggestedMatches;
    QMap<QString, QString> suggestedMatchReasons;
    // every claim page title, ascending
    QStringList mergeOptions;

    bool operator==(const GeneratedWikiReviewClaimDraft&) const = default;
};
