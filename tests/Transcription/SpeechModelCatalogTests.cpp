/*
 * Compares the speech model catalogue with literal expectations: the text of its rows, which rows
 * are offered, how strictly names are matched, when two descriptors count as equal, and the
 * download details worked out for a row. The catalogue is reached through static calls, so the
 * predicate that decides which rows are offered outlives the test that sets it and has to be put
 * back. The download checks only compute names and addresses from a hub address and an optional
 * JSON file of overrides; they start no transfer.
 */
#include "Transcription/SpeechModelCatalog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Passing an empty predicate clears the one a test installed. Doing it in a destructor covers a
// test body that returns early too, so tests that run later in the same process don't inherit a
// changed set of offered rows.
struct PredicateReset {
    ~PredicateReset() { SpeechModelCatalog::setEnginePredicate({}); }
};

QStringList names(const QList<SpeechModelDescriptor>& models)
{
    QStringList result;
    for (const auto& model : models) {
        result << model.name;
    }
    return result;
}

} // namespace

TEST(SpeechModelCatalog, LabelsOfEveryRow)
{
    struct Row {
        const char* name;
        const char* statusName;
        const char* pickerLabel;
        bool systemManaged;
        bool speakerFiltering;
        const char* automaticLanguageLabel;
    };
    const Row rows[] = {
        { "openai_whisper-tiny.en", "Whisper tiny.en (speed)", "Speed (tiny.en \u2014 ~75 MB)", false, false,
            "Auto-detect" },
        { "openai_whisper-small.en", "Whisper small.en (accuracy)", "Accuracy (small.en \u2014 ~466 MB)", false, false,
            "Auto-detect" },
        { "openai_whisper-small", "Whisper small (multilingual)", "Multilingual (small \u2014 ~466 MB)", false, false,
            "Auto-detect" },
        { "toolkit_parakeet-v3", "Parakeet v3 (25 languages)", "Parakeet v3 (25 languages \u2014 ~1.4 GB)", false, true,
            "Auto-detect" },
        { "toolkit_qwen3-asr-0.6b-int8", "Qwen3-ASR 0.6B (int8, 50+ languages)",
            "Qwen3-ASR 0.6B (int8, 50+ languages \u2014 ~900 MB)", false, true, "Auto-detect" },
        { "apple_speech-analyzer", "Apple SpeechAnalyzer",
            "Apple SpeechAnalyzer (System model \u2014 Managed by macOS)", true, false, "System language" },
    };
    const auto& all = SpeechModelCatalog::allModels();
    // The loop below indexes up to 5, so a different row count has to end the test here rather
    // than read past the list.
    ASSERT_EQ(all.size(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(all[i].name, QString::fromUtf8(rows[i].name));
        EXPECT_EQ(all[i].id(), all[i].name);
        EXPECT_EQ(all[i].statusName(), QString::fromUtf8(rows[i].statusName));
        EXPECT_EQ(all[i].pickerLabel(), QString::fromUtf8(rows[i].pickerLabel));
        EXPECT_EQ(all[i].isSystemManaged(), rows[i].systemManaged);
        EXPECT_EQ(all[i].supportsSpeakerFiltering(), rows[i].speakerFiltering);
        EXPECT_EQ(all[i].automaticLanguageLabel(), QString::fromUtf8(rows[i].automaticLanguageLabel));
    }
    EXPECT_EQ(SpeechModelCatalog::defaultModelID(), QStringLiteral("openai_whisper-small.en"));
    EXPECT_EQ(all[1].cachePathComponents, (QStringList { "openai", "whisper-small.en" }));
}

TEST(SpeechModelCatalog, OffersTheRowsWhoseEngineRunsHere)
{
    PredicateReset reset;
    // This has to run before a predicate is installed: it pins the default offer, four of the six
    // rows. The two lookups that follow show that model() finds nothing for a row that isn't
    // offered, even though allModels() lists it.
    EXPECT_EQ(names(SpeechModelCatalog::availableModels()),
        (QStringList {
            "openai_whisper-tiny.en", "openai_whisper-small.en", "openai_whisper-small", "toolkit_parakeet-v3" }));
    EXPECT_FALSE(SpeechModelCatalog::model(QStringLiteral("toolkit_qwen3-asr-0.6b-int8")));
    EXPECT_FALSE(SpeechModelCatalog::model(QStringLiteral("apple_speech-analyzer")));

    SpeechModelCatalog::setEnginePredicate(
        [](const SpeechModelDescriptor& d) { return d.backend == SpeechBackendKind::whisperEngine; });
    // The three Whisper rows remain (tiny.en, small.en, small), and Parakeet, offered by default,
    // is now refused by lookup as well.
    EXPECT_EQ(SpeechModelCatalog::availableModels().size(), 3);
    EXPECT_FALSE(SpeechModelCatalog::model(QStringLiteral("toolkit_parakeet-v3")));

    SpeechModelCatalog::setEnginePredicate([](const SpeechModelDescriptor&) { return true; });
    // Accepting everything gives the full list in catalogue order, and the name that found nothing
    // above now yields a row.
    EXPECT_EQ(names(SpeechModelCatalog::availableModels()), names(SpeechModelCatalog::allModels()));
    EXPECT_EQ(
        SpeechModelCatalog::model(QStringLiteral("apple_speech-analyzer"))->backend, SpeechBackendKind::speechAnalyzer);
}

TEST(SpeechModelCatalog, LooksUpExactNamesOnly)
{
    // Near misses: an empty name, other letter case, a trailing space, an unrelated name and the
    // id without its prefix. None may be folded, trimmed or completed into a match.
    for (const char* name :
        { "", "OPENAI_WHISPER-SMALL.EN", "openai_whisper-small.en ", "qwen2.5-1.5b", "whisper-small.en" }) {
        EXPECT_FALSE(SpeechModelCatalog::model(QString::fromUtf8(name))) << name;
    }
    EXPECT_EQ(SpeechModelCatalog::model(QStringLiteral("openai_whisper-small"))->variantName, QStringLiteral("small"));
}

TEST(SpeechModelCatalog, DescriptorsDifferingOnlyInCachePathAreNotEqual)
{
    SpeechModelDescriptor a = SpeechModelCatalog::allModels()[0];
    SpeechModelDescriptor b = a;
    EXPECT_EQ(a, b);
    b.cachePathComponents = QStringList { "openai", "other" };
    EXPECT_NE(a, b);
    // Starting again from a keeps the second check to one changed field; otherwise the cache path
    // alone would already make the two differ.
    b = a;
    b.toolkitVariant = ToolkitModelVariant::parakeetV3;
    EXPECT_NE(a, b);
}

TEST(SpeechModelCatalog, ModelFilesComeFromTheHubWithOverrides)
{
    ModelHubEndpoint hub;
    hub.hubAddress = QStringLiteral("http://127.0.0.1:9");
    const auto file = SpeechModelCatalog::modelFile(QStringLiteral("openai_whisper-small.en"), hub);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileName, QStringLiteral("ggml-small.en.bin"));
    EXPECT_EQ(file->url, QStringLiteral("http://127.0.0.1:9/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin"));
    // With no override present, the size stays at -1 and the digest is empty.
    EXPECT_EQ(file->byteCount, -1);
    EXPECT_TRUE(file->sha256.isEmpty());
    EXPECT_FALSE(SpeechModelCatalog::modelFile(QStringLiteral("apple_speech-analyzer"), hub));

    QTemporaryDir dir;
    hub.catalogOverrideFile = dir.filePath(QStringLiteral("catalog.json"));
    QFile overrides(hub.catalogOverrideFile);
    ASSERT_TRUE(overrides.open(QIODevice::WriteOnly));
    overrides.write(
        R"({"openai_whisper-tiny.en": {"url": "/files/tiny.bin", "fileName": "tiny.bin", "byteCount": 12, "sha256": "ABCD"},
                        "openai_whisper-small": {"fileName": "../escape.bin"}})");
    // Closing flushes the buffered JSON to disk, which must happen before the catalogue opens the
    // file by its path.
    overrides.close();
    const auto tiny = SpeechModelCatalog::modelFile(QStringLiteral("openai_whisper-tiny.en"), hub);
    // The override's "/files/tiny.bin" is joined to the hub address, and the digest "ABCD" comes
    // back in lower case.
    EXPECT_EQ(*tiny, (SpeechModelFile { "tiny.bin", "http://127.0.0.1:9/files/tiny.bin", 12, "abcd" }));
    // a file name that would leave the model's folder is ignored
    EXPECT_EQ(SpeechModelCatalog::modelFile(QStringLiteral("openai_whisper-small"), hub)->fileName,
        QStringLiteral("ggml-small.bin"));
}
