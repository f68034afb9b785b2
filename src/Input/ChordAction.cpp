/*
 * Converts chord actions to and from JSON strings, reporting a value of the wrong type differently
 * from a string that names no action.
 */
#include "Input/ChordAction.h"

QJsonValue toJson(ChordAction action)
{
    return rawValue(action);
}

std::expected<ChordAction, ChordDecodingError> chordActionFromJson(const QJsonValue& value)
{
    // The type is tested first because toString gives an empty string for other types.
    if (!value.isString()) {
        return std::unexpected(
            ChordDecodingError { ChordDecodingError::Kind::typeMismatch, {}, QStringLiteral("Expected a string.") });
    }
    if (auto action = fromRawValue<ChordAction>(value.toString())) {
        return *action;
    }
    return std::unexpected(ChordDecodingError { ChordDecodingError::Kind::dataCorrupted, {},
        QStringLiteral("Unknown chord action \"") + value.toString() + QStringLiteral("\".") });
}
