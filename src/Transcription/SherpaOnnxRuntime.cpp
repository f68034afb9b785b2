/*
 * Stands between the app and sherpa-onnx: it hands out the library's function table after
 * comparing the release, and reads a model file's metadata before the library sees that file. The
 * engines ask for the functions first, then run the check that suits their model, and create the
 * library object last. Each check stops at its first failure and returns the reason as text, so a
 * caller can pass it on unchanged.
 */
#include "Transcription/SherpaOnnxRuntime.h"

#include "Support/RuntimePlugin.h"
#include "Transcription/OnnxModelMetadata.h"
#include "Transcription/SherpaOnnxFunctions.h"

#include <QHash>
#include <QStringList>

namespace {

using Metadata = QHash<QString, QString>;

// An absent key and an empty value look the same here, since the lookup yields an empty string for
// both, and both are refused. The sign is tested with the library's own parser, so "-1" fails
// while "0" passes; text without a leading number reads as 0 and passes too.
std::expected<void, QString> requireIntegers(const QString& path, const Metadata& metadata, const QStringList& keys)
{
    for (const QString& key : keys) {
        const QString value = metadata.value(key);
        if (value.isEmpty()) {
            return std::unexpected(QStringLiteral("%1 lacks the model metadata \"%2\"").arg(path, key));
        }
        // the library reads these with atoi()
        if (std::atoi(value.toUtf8().constData()) < 0) {
            return std::unexpected(QStringLiteral("%1 has a negative \"%2\" in its model metadata").arg(path, key));
        }
    }
    return {};
}

} // namespace

QString SherpaOnnxRuntime::pluginFileName()
{
    return QStringLiteral("libvs_sherpa_onnx.so");
}

std::expected<const SherpaOnnxFunctions*, QString> SherpaOnnxRuntime::functions()
{
    // Built on the first call and kept until the process exits, because the returned table pointer
    // and the engines that store it depend on the plugin staying loaded.
    static RuntimePlugin plugin(pluginFileName(), QStringLiteral("The speech-analysis plugin"));
    const auto provider = plugin.get<SherpaOnnxFunctionsProvider>();
    if (!provider) {
        return std::unexpected(provider.error());
    }
    const SherpaOnnxFunctions& functions = (*provider)->functions();
    // Asking for the version passes no struct, so it can be called before the layouts are known to
    // match.
    const QString loaded = QString::fromUtf8(functions.GetVersionStr());
    if (loaded != QLatin1String(requiredVersion)) {
        return std::unexpected(QStringLiteral("sherpa-onnx %1 is loaded, but this build needs %2")
                                   .arg(loaded, QLatin1String(requiredVersion)));
    }
    return &functions;
}

std::expected<void, QString> SherpaOnnxRuntime::checkVersion()
{
    if (const auto loaded = functions(); !loaded) {
        return std::unexpected(loaded.error());
    }
    return {};
}

std::expected<void, QString> SherpaOnnxRuntime::checkSegmentationModel(const QString& path)
{
    const auto metadata = OnnxModelMetadata::read(path);
    if (!metadata) {
        return std::unexpected(metadata.error());
    }
    const auto integers = requireIntegers(path, *metadata,
        { QStringLiteral("sample_rate"), QStringLiteral("window_size"), QStringLiteral("receptive_field_size"),
            QStringLiteral("receptive_field_shift"), QStringLiteral("num_speakers"),
            QStringLiteral("powerset_max_classes"), QStringLiteral("num_classes") });
    if (!integers) {
        return integers;
    }
    // Tested after the integer check, so the key is known to be present: "2" passes and "3" is
    // refused.
    if (metadata->value(QStringLiteral("powerset_max_classes")).toInt() > 2) {
        return std::unexpected(QStringLiteral("%1 allows more than two speakers at once").arg(path));
    }
    return {};
}

std::expected<void, QString> SherpaOnnxRuntime::checkEmbeddingModel(const QString& path)
{
    const auto metadata = OnnxModelMetadata::read(path);
    if (!metadata) {
        return std::unexpected(metadata.error());
    }
    const QString framework = metadata->value(QStringLiteral("framework"));
    const bool nemo = framework == QLatin1String("nemo");
    // A file without the key gives an empty framework and is refused here as well.
    if (!nemo && framework != QLatin1String("wespeaker") && framework != QLatin1String("3d-speaker")) {
        return std::unexpected(QStringLiteral("%1 is not a speaker-embedding model of a known framework").arg(path));
    }
    // The key set follows the framework: a NeMo model must describe its feature windows, the other
    // two whether samples are normalized.
    const QStringList keys = nemo ? QStringList { QStringLiteral("output_dim"), QStringLiteral("feat_dim"),
        QStringLiteral("sample_rate"), QStringLiteral("window_size_ms"), QStringLiteral("window_stride_ms") }
                                  : QStringList { QStringLiteral("output_dim"), QStringLiteral("sample_rate"),
                                        QStringLiteral("normalize_samples") };
    const auto integers = requireIntegers(path, *metadata, keys);
    if (!integers) {
        return integers;
    }
    // Checked apart from the integers because its value is text; it just has to be non-empty.
    if (metadata->value(QStringLiteral("language")).isEmpty()) {
        return std::unexpected(QStringLiteral("%1 lacks the model metadata \"language\"").arg(path));
    }
    // This key is optional. When present it must be "per_feature" for NeMo and "global-mean" for
    // the others, so a value that suits one framework is refused for another.
    const QString normalization = metadata->value(QStringLiteral("feature_normalize_type"));
    if (!normalization.isEmpty() && normalization != QLatin1String(nemo ? "per_feature" : "global-mean")) {
        return std::unexpected(QStringLiteral("%1 asks for an unsupported feature normalization").arg(path));
    }
    return {};
}

std::expected<void, QString> SherpaOnnxRuntime::checkVoiceActivityModel(const QString& path)
{
    // The content is not looked at; a file that the reader can parse is enough.
    const auto metadata = OnnxModelMetadata::read(path);
    if (!metadata) {
        return std::unexpected(metadata.error());
    }
    return {};
}
