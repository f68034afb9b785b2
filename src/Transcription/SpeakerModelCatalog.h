#pragma once
#include "Support/AppPaths.h"
#include "Support/ModelHubEndpoint.h"
#include "Transcription/SpeechModelCatalog.h"

#include <QString>

#include <optional>

// The two models of speaker diarization, downloadable like every model and overridable by their
// identifiers in the catalog override file: the segmentation model (who speaks in each frame)
// and the speaker-embedding model (what each voice sounds like). Both are kept in
// ~/.local/share/VorntSaffel/speaker-models.
struct SpeakerModelCatalog {
    static QString segmentationModelID() { return QStringLiteral("speaker_segmentation_pyannote-3.0"); }
    static QString embeddingModelID() { return QStringLiteral("speaker_embedding_eres2net-en"); }
    static QString defaultDirectory() { return AppPaths::applicationSupport() + QStringLiteral("/speaker-models"); }

    static SpeechModelFile segmentationFile(const ModelHubEndpoint& hub)
    {
        return *SpeechModelCatalog::modelFile(segmentationModelID(), hub);
    }
    static SpeechModelFile embeddingFile(const ModelHubEndpoint& hub)
    {
        return *SpeechModelCatalog::modelFile(embeddingModelID(), hub);
    }
};
