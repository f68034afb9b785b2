/*
 * Converts a kind proposal to and from JSON, leaving the nested kind to `WikiKindSpec`. Reading
 * stops at the first problem and returns its message, so a proposal is never half filled.
 */
#include "Indexing/WikiKindProposal.h"

#include "Support/InternetDateTime.h"
#include "Support/JsonField.h"

std::expected<WikiKindProposal, QString> WikiKindProposal::fromJson(const QJsonObject& object)
{
    const QJsonValue kindValue = object.value(QStringLiteral("kind"));
    // A missing "kind" reads as undefined, so it is rejected here as well.
    if (!kindValue.isObject()) {
        return std::unexpected(QStringLiteral("\"kind\" is not an object"));
    }
    auto kindSpec = WikiKindSpec::fromJson(kindValue.toObject());
    if (!kindSpec) {
        return std::unexpected(kindSpec.error());
    }
    const auto rationale = JsonField::string(object, QStringLiteral("rationale"));
    const auto proposedAtText = JsonField::string(object, QStringLiteral("proposedAt"));
    // Must come before the dereferences below, which need both fields to hold a value.
    if (const auto error = JsonField::firstError(rationale, proposedAtText)) {
        return std::unexpected(*error);
    }
    // The text has to parse as a date too; being a string is not enough.
    const auto proposedAt = InternetDateTime::parse(*proposedAtText);
    if (!proposedAt) {
        return std::unexpected(QStringLiteral("\"proposedAt\" is not an internet date-time"));
    }
    return WikiKindProposal { std::move(*kindSpec), *rationale, *proposedAt };
}

QJsonObject WikiKindProposal::toJson() const
{
    return QJsonObject {
        { QStringLiteral("kind"), kindSpec.toJson() },
        { QStringLiteral("rationale"), rationale },
        { QStringLiteral("proposedAt"), InternetDateTime::format(proposedAt) },
    };
}
