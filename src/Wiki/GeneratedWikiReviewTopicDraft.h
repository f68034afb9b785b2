#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One extracted topic as the review shows it, with the topic pages it may join.
struct GeneratedWikiReviewTopicDraft {
    QUuid id;
    QString topic;
    QString description;
    bool indexCandidate = false;
    QString indexReason;
    // the model's suggestion, trimmed; absent when it gave none
    std::optional<QString> suggestedCanonicalTopic;
    QStringList relatedEntities;
    // every topic page title, ascending
    QStringList mergeOptions;
    QStringList suggestedMatches;
    QMap<QString, QString> suggestedMatchReasons;

    bool operator==(const GeneratedWikiReviewTopicDraft&) const = default;
};
