#pragma once
#include "Indexing/WikiKindSpec.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <expected>

// A suggested new kind waiting for the user's decision: the kind, already normalised, why the
// archive would benefit and when it was suggested. Its identity is the kind's slug. Stored in the
// archive's "_wiki_proposals.json" (`WikiKindStore`). Plain value; any thread.
struct WikiKindProposal {
    WikiKindSpec kindSpec;
    QString rationale;
    QDateTime proposedAt;

    QString id() const { return kindSpec.slug; }

    // "kind" (an object as in "_kinds.json"), "rationale" and "proposedAt", all required; other
    // keys are ignored.
    static std::expected<WikiKindProposal, QString> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    friend bool operator==(const WikiKindProposal&, const WikiKindProposal&) = default;
};
