#pragma once
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

// One saved function of the model lab: a named system prompt with the model that was chosen when
// it was saved. Stored in the list "modelExperimentSavedPrompts" of the user defaults.
struct SavedModelExperimentPrompt {
    QUuid id;
    // trimmed of white space and line breaks when saved by the lab
    QString title;
    QString systemPrompt;
    // the raw value of a local model kind; a value that names no kind is kept as it is
    std::optional<QString> defaultModelKindRaw;
    // Seconds since 2001-01-01 00:00:00 UTC, with fraction (ReferenceDate), kept as the number
    // itself so that a record read back writes the same number.
    double updatedAt = 0;

    friend bool operator==(const SavedModelExperimentPrompt&, const SavedModelExperimentPrompt&) = default;

    // Every field under its own name; the id as upper-case UUID text, the date a number; an
    // absent default model is left out.
    QJsonObject toJson() const;
    // Needs "id", "title", "systemPrompt" and "updatedAt" with their JSON types; a missing or
    // null "defaultModelKindRaw" is absent. The id is read in either letter case; other keys
    // are ignored.
    static std::expected<SavedModelExperimentPrompt, QString> fromJson(const QJsonObject& object);
};
