/*
 * Holds two tables, the model rows and the downloadable files, joined by the model's identifier.
 * Lookups by name go through availableModels, which filters the rows with the replaceable
 * predicate or, when none is set, with engineRunsHere. modelFile reads the file table alone and
 * lays the hub's overrides over the entry it finds, so it also answers for the speaker models,
 * which have no row. The predicate is the only state that changes, and a mutex guards it.
 */
#include "Transcription/SpeechModelCatalog.h"

#include <QMutex>

namespace {

QMutex predicateMutex;
// Hands out a reference to the shared predicate, so callers must hold predicateMutex for as long
// as they use it.
SpeechModelCatalog::EnginePredicate& enginePredicate()
{
    static SpeechModelCatalog::EnginePredicate predicate;
    return predicate;
}

// Plain pointers and a number, so that the table can be constexpr; modelFile turns an entry into a
// SpeechModelFile with Qt strings.
struct BuiltInFile {
    // The key modelFile compares exactly. For a model with a row it must equal the row's name, or
    // the row has no file.
    const char* name;
    const char* fileName;
    // Relative to the hub: modelFile passes it through hub.address() to get the download address.
    const char* path;
    qint64 byteCount;
    const char* sha256;
};

// whisper.cpp's GGML conversions of the same Whisper models, and libparakeet's conversion of
// Parakeet v3. No byte count or digest is pinned here: the hub's digest header and the
// announced length check each download, and the digest found is recorded beside the file.
constexpr BuiltInFile builtInFiles[] = {
    { "openai_whisper-tiny.en", "ggml-tiny.en.bin", "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin", -1, "" },
    { "openai_whisper-small.en", "ggml-small.en.bin", "/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin", -1, "" },
    { "openai_whisper-small", "ggml-small.bin", "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin", -1, "" },
    { "toolkit_parakeet-v3", "ggml-parakeet-tdt-0.6b-v3.bin",
        "/ggml-org/parakeet-tdt-0.6b-v3-GGML/resolve/main/ggml-parakeet-tdt-0.6b-v3.bin", -1, "" },
    // the speaker models of diarization (SpeakerModelCatalog): sherpa-onnx's export of pyannote
    // segmentation 3.0 (MIT) and 3D-Speaker's English ERes2Net embedding (Apache-2.0)
    { "speaker_segmentation_pyannote-3.0", "sherpa-onnx-pyannote-segmentation-3-0.onnx",
        "/csukuangfj/sherpa-onnx-pyannote-segmentation-3-0/resolve/main/model.onnx", -1, "" },
    { "speaker_embedding_eres2net-en", "3dspeaker_speech_eres2net_sv_en_voxceleb_16k.onnx",
        "/csukuangfj/speaker-embedding-models/resolve/main/3dspeaker_speech_eres2net_sv_en_voxceleb_16k.onnx", -1, "" },
};

} // namespace

const QList<SpeechModelDescriptor>& SpeechModelCatalog::allModels()
{
    using B = SpeechBackendKind;
    // Built once, on the first call, and shared by reference afterwards. The order of the rows is
    // the order availableModels returns.
    static const QList<SpeechModelDescriptor> models {
        { "openai_whisper-tiny.en", "Speed", "tiny.en", "~75 MB", B::whisperEngine, { "openai", "whisper-tiny.en" },
            std::nullopt },
        { "openai_whisper-small.en", "Accuracy", "small.en", "~466 MB", B::whisperEngine,
            { "openai", "whisper-small.en" }, std::nullopt },
        { "openai_whisper-small", "Multilingual", "small", "~466 MB", B::whisperEngine, { "openai", "whisper-small" },
            std::nullopt },
        { "toolkit_parakeet-v3", "Parakeet v3", "25 languages", "~1.4 GB", B::speechToolkit,
            { "ggml-org", "parakeet-tdt-0.6b-v3-coreml" }, ToolkitModelVariant::parakeetV3 },
        { "toolkit_qwen3-asr-0.6b-int8", "Qwen3-ASR 0.6B", "int8, 50+ languages", "~900 MB", B::speechToolkit, {},
            ToolkitModelVariant::qwen3AsrInt8 },
        { "apple_speech-analyzer", "Apple SpeechAnalyzer", "System model", "Managed by macOS", B::speechAnalyzer, {},
            std::nullopt },
    };
    return models;
}

bool SpeechModelCatalog::engineRunsHere(const SpeechModelDescriptor& descriptor)
{
    switch (descriptor.backend) {
    case SpeechBackendKind::whisperEngine:
        return true;
    // Decided by the variant, not the backend alone: the Parakeet v3 row runs, while the Qwen3-ASR
    // row, or one without a variant, does not.
    case SpeechBackendKind::speechToolkit:
        // libparakeet is linked into this build (with the one-token ggml fix of the dependency
        // script); Qwen3-ASR has no engine here
        return descriptor.toolkitVariant == ToolkitModelVariant::parakeetV3;
    case SpeechBackendKind::speechAnalyzer:
        return false;
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return false;
}

void SpeechModelCatalog::setEnginePredicate(EnginePredicate predicate)
{
    QMutexLocker lock(&predicateMutex);
    // Counts from the next call of availableModels, as no filtered list is kept.
    enginePredicate() = std::move(predicate);
}

QList<SpeechModelDescriptor> SpeechModelCatalog::availableModels()
{
    EnginePredicate predicate;
    {
        QMutexLocker lock(&predicateMutex);
        // Copied so that the predicate is called without the lock; the mutex is not recursive, and
        // a predicate that itself read the available models would otherwise deadlock.
        predicate = enginePredicate();
    }
    QList<SpeechModelDescriptor> result;
    for (const auto& descriptor : allModels()) {
        if (predicate ? predicate(descriptor) : engineRunsHere(descriptor)) {
            result.append(descriptor);
        }
    }
    return result;
}

std::optional<SpeechModelDescriptor> SpeechModelCatalog::model(const QString& name)
{
    // Searches the filtered rows, so a known row whose engine does not run is not found: under the
    // built-in predicate, "toolkit_qwen3-asr-0.6b-int8" gives none.
    for (const auto& descriptor : availableModels()) {
        if (descriptor.name == name) {
            return descriptor;
        }
    }
    return std::nullopt;
}

bool SpeechModelCatalog::tagsSpeakers(const QString& name)
{
    // Under the built-in predicate this is true for the Parakeet row and false for the Whisper
    // rows.
    const auto descriptor = model(name);
    return descriptor && descriptor->backend == SpeechBackendKind::speechToolkit;
}

std::optional<SpeechModelFile> SpeechModelCatalog::modelFile(const QString& name, const ModelHubEndpoint& hub)
{
    for (const auto& entry : builtInFiles) {
        if (name != QLatin1String(entry.name)) {
            continue;
        }
        SpeechModelFile file { QString::fromLatin1(entry.fileName), hub.address(QString::fromLatin1(entry.path)),
            entry.byteCount, QString::fromLatin1(entry.sha256) };
        // Each field is replaced on its own; those the override leaves out keep their built-in
        // value.
        if (const auto override = hub.entryOverride(name)) {
            if (override->url) {
                // Used as it stands: hub.address() is applied only to the built-in path.
                file.url = *override->url;
            }
            // a plain file name: nothing that leaves the model's folder
            const auto& overrideName = override->fileName;
            // A name that fails these tests is ignored and the built-in one stays: "model.bin" is
            // taken, "../model.bin" is not.
            if (overrideName && !overrideName->isEmpty() && !overrideName->contains(QLatin1Char('/'))
                && !overrideName->contains(QLatin1Char('\\')) && *overrideName != QLatin1String(".")
                && *overrideName != QLatin1String("..")) {
                file.fileName = *override->fileName;
            }
            if (override->byteCount) {
                file.byteCount = *override->byteCount;
            }
            if (override->sha256) {
                file.sha256 = *override->sha256;
            }
        }
        return file;
    }
    // Unknown names end here, and so do rows without a table entry, such as the system analyzer's.
    return std::nullopt;
}
