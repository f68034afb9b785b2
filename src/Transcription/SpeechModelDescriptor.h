#pragma once
#include "Transcription/SpeechBackendKind.h"
#include "Transcription/ToolkitModelVariant.h"

#include <QString>
#include <QStringList>

#include <optional>

// One speech model the app offers. `name` is the stable identifier that the "speechModel"
// setting stores.
struct SpeechModelDescriptor {
    QString name;
    QString pickerTitle;
    QString variantName;
    QString sizeDescription;
    SpeechBackendKind backend = SpeechBackendKind::whisperEngine;
    // Below the engine's "models" folder: where the downloaded model lies.
    QStringList cachePathComponents;
    std::optional<ToolkitModelVariant> toolkitVariant;

    bool operator==(const SpeechModelDescriptor&) const = default;

    const QString& id() const { return name; }
    // "Whisper small.en (accuracy)", "Parakeet v3 (25 languages)", "Apple SpeechAnalyzer".
    QString statusName() const;
    // "Accuracy (small.en — ~466 MB)".
    QString pickerLabel() const;
    bool isSystemManaged() const { return backend == SpeechBackendKind::speechAnalyzer; }
    bool supportsSpeakerFiltering() const { return backend == SpeechBackendKind::speechToolkit; }
    QString automaticLanguageLabel() const
    {
        return isSystemManaged() ? QStringLiteral("System language") : QStringLiteral("Auto-detect");
    }
};
