/*
 * Locates the model files that the real-size benchmarks load and, on first use, makes the
 * quantised cleanup model from its f16 source. The speech path comes back unchecked, so a caller
 * has to test that the file exists; the cleanup path comes back only after a check or a quantising
 * run, otherwise an error text does.
 */
#pragma once
// The real-size random-weight models that scripts/benchmark makes in VS_REAL_SIZE_MODELS_DIR.
#include "Cleanup/LlamaLanguageModel.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <llama.h>

#include <expected>
#include <thread>

inline QString realSizeModels()
{
    return qEnvironmentVariable("VS_REAL_SIZE_MODELS_DIR");
}

inline QString realSizeSpeechModelFile()
{
    return realSizeModels() + QStringLiteral("/whisper-small.en.bin");
}

// The Q4_K_M cleanup model, quantised from the generated f16 file once.
inline std::expected<QString, QString> realSizeCleanupModelFile()
{
    const QString f16 = realSizeModels() + QStringLiteral("/qwen-0.8b-f16.gguf");
    const QString q4 = realSizeModels() + QStringLiteral("/qwen-0.8b-q4_k_m.gguf");
    if (QFileInfo::exists(q4)) {
        return q4;
    }
    if (!QFileInfo::exists(f16)) {
        return std::unexpected(QStringLiteral("no ") + f16 + QStringLiteral(" (run scripts/benchmark)"));
    }
    if (const auto ready = LlamaLanguageModel::ensureBackendInitialized(); !ready) {
        return std::unexpected(ready.error());
    }
    auto params = llama_model_quantize_default_params();
    params.ftype = LLAMA_FTYPE_MOSTLY_Q4_K_M;
    params.nthread = int(std::thread::hardware_concurrency());
    // Quantising writes under a temporary name, so an interrupted run leaves no partial file under
    // the name that the early return above accepts.
    const QString part = q4 + QStringLiteral(".part");
    if (llama_model_quantize(QFile::encodeName(f16).constData(), QFile::encodeName(part).constData(), &params) != 0) {
        QFile::remove(part);
        return std::unexpected(QStringLiteral("quantising failed"));
    }
    QFile::rename(part, q4);
    return q4;
}
