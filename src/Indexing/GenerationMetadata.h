#pragma once
#include <QDateTime>
#include <QString>

// The stamp of the generation that produced a dossier body: which model, which prompt family,
// a short hash of the prompt text and when.
struct GenerationMetadata {
    QString model;
    QString promptKind;
    QString promptHash;
    QDateTime generatedAt;

    friend bool operator==(const GenerationMetadata&, const GenerationMetadata&) = default;
};
