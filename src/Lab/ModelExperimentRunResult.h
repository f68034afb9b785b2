#pragma once
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

// One run of one local model in the model lab, as its history keeps it (the list
// "modelExperimentRunHistory" of the user defaults, newest first, at most 100). Made once when
// the model's run ends; afterwards only its rating changes.
struct ModelExperimentRunResult {
    QUuid id;
    // the model's display name + " · " + the source name; the display name alone for a failed run
    QString title;
    QString modelDisplayName;
    // the context file's name, or "Pasted context"
    QString sourceName;
    QString systemPrompt;
    // the context trimmed, cut to 700 characters + "\n..." when longer
    QString contextPreview;
    // the visible answer; empty for a failed run
    QString output;
    QString rawOutput;
    // pieces the stream delivered
    qint64 tokenCount = 0;
    // seconds from the start of the run to the end of the stream; 0 for a failed run
    double duration = 0;
    // stars, 1 to 5; absent until rated and after a clear
    std::optional<qint64> rating;
    std::optional<QString> errorMessage;
    // Seconds since 2001-01-01 00:00:00 UTC, with fraction, kept as the number itself.
    double createdAt = 0;

    friend bool operator==(const ModelExperimentRunResult&, const ModelExperimentRunResult&) = default;

    // Every field under its own name; the id as upper-case UUID text, numbers as numbers; an
    // absent rating or error message is left out.
    QJsonObject toJson() const;
    // Needs every key but "rating" and "errorMessage" with its JSON type ("tokenCount" and
    // "rating" whole numbers); a missing or null optional is absent. The id is read in either
    // letter case; other keys are ignored.
    static std::expected<ModelExperimentRunResult, QString> fromJson(const QJsonObject& object);
};
