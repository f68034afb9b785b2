#pragma once
#include "Support/ModelHubEndpoint.h"
#include "Transcription/SpeechModelDescriptor.h"
#include "Transcription/SpeechModelFile.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The fixed list of speech models the app knows, and which of them this system can run.
//
// Every row exists (so label tables cover them all); `availableModels` keeps the rows whose
// engine runs here, as told by the engine predicate: the Whisper rows always, the Parakeet row
// where libparakeet runs, the Qwen3-ASR and speech-analyzer rows never (they have no engine on
// this system). A row that is not available is unknown everywhere.
struct SpeechModelCatalog {
    using EnginePredicate = std::function<bool(const SpeechModelDescriptor&)>;

    static QString defaultModelID() { return QStringLiteral("openai_whisper-small.en"); }

    // Every row, in catalog order.
    static const QList<SpeechModelDescriptor>& allModels();
    // The rows this system runs, in catalog order; built anew on every read.
    static QList<SpeechModelDescriptor> availableModels();
    // The first available row with exactly this name.
    static std::optional<SpeechModelDescriptor> model(const QString& name);
    // Whether the available row with this name can tag speakers (a speech-toolkit row); false for
    // a name that is unknown here.
    static bool tagsSpeakers(const QString& name);

    // The built-in predicate (above).
    static bool engineRunsHere(const SpeechModelDescriptor& descriptor);
    // Replaces the predicate (tests); an empty function restores the built-in one.
    static void setEnginePredicate(EnginePredicate predicate);

    // The downloadable file of a Whisper or Parakeet row with the hub's base address and the
    // catalog override file of `hub` applied (keys of the override file: the identifier; fields
    // "url" (relative to the hub or absolute), "fileName", "byteCount", "sha256"). None for rows
    // without a file.
    static std::optional<SpeechModelFile> modelFile(const QString& name, const ModelHubEndpoint& hub);
};
