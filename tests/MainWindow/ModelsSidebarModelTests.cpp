/*
 * Checks what the models sidebar shows and offers for speech, cleanup and cloud models, given
 * stored settings and the state of the services. A test usually stores settings or cached model
 * names in the fixture first and then calls make(), which reads them into a new sidebar model.
 * Labels, availability and rows are then asked of that model, and service states such as a running
 * download are set directly on its fields. The last three tests need no sidebar: they check how
 * one row picks its action and how a progress value turns into text, percentage and bar.
 */
#include "Cleanup/TextCleanupManager.h"
#include "MainWindow/ModelsSidebarModel.h"
#include "Support/UserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The picker title is derived from the name, so "toolkit" gives "toolkit title", the label the
// diarization test expects.
SpeechModelDescriptor speechModel(const QString& name, SpeechBackendKind backend)
{
    SpeechModelDescriptor model;
    model.name = name;
    model.pickerTitle = name + QStringLiteral(" title");
    model.variantName = QStringLiteral("variant");
    model.sizeDescription = QStringLiteral("~1 MB");
    model.backend = backend;
    return model;
}

// A sidebar over fake service answers: the kinds on disk, the cached speech models and the
// settings as an in-memory store holds them.
class ModelsSidebarModelFixture : public ::testing::Test {
protected:
    ::ModelsSidebarModel make(QSet<LocalCleanupModelKind> onDisk, bool hasKey = false)
    {
        ::ModelsSidebarModel model;
        // The order counts: the speech tests take row 0 as "whisper" and row 1 as "toolkit".
        model.speechModels = { speechModel(QStringLiteral("whisper"), SpeechBackendKind::whisperEngine),
            speechModel(QStringLiteral("toolkit"), SpeechBackendKind::speechToolkit) };
        model.cachedSpeechModels = cachedSpeech;
        // The cleanup models are the real catalogue, not made-up ones, so the titles and row
        // numbers in the cleanup tests depend on its content and order.
        model.cleanupModels = TextCleanupManager::cleanupModels();
        // The set is captured by value because the function is called after make() has returned
        // and its parameter is gone.
        model.isCleanupModelDownloaded = [onDisk](LocalCleanupModelKind kind) { return onDisk.contains(kind); };
        // Settings are read once, here. A value stored later does not reach a model that was
        // already made, so tests store first and call make() again after a change.
        model.settings = ModelsSidebarSettings::read(defaults);
        model.hasClaudeKey = hasKey;
        return model;
    }

    UserDefaults defaults;
    // make() copies this into the model, so it too must be set before the call. It starts empty,
    // which means no speech model is cached.
    QSet<QString> cachedSpeech;
};

// The suite carries the name of the type it tests.
class ModelsSidebarModel : public ModelsSidebarModelFixture { };

// With an empty store, the default agent backend names the same Claude model as the separate
// Claude setting, only with "claude:" in front.
TEST_F(ModelsSidebarModel, SettingsDefaultWhenNothingIsStored)
{
    const auto settings = ModelsSidebarSettings::read(defaults);
    EXPECT_EQ(settings.speechModelID, QStringLiteral("openai_whisper-small.en"));
    EXPECT_EQ(settings.cleanupModelKindRaw, QStringLiteral("qwen35_0_8b_q4_k_m"));
    EXPECT_EQ(settings.claudeModelRaw, QStringLiteral("claude-sonnet-4-6"));
    EXPECT_EQ(settings.agentBackendRaw, QStringLiteral("claude:claude-sonnet-4-6"));
}

TEST_F(ModelsSidebarModel, QuestionsUseTheLargestQwenOnDisk)
{
    // In a test body the plain name ModelsSidebarModel means the test suite's class, which hides
    // the type under test, so the result is taken with auto.
    const auto only2B = make({ LocalCleanupModelKind::qwen35_2b_q4_k_m });
    EXPECT_EQ(only2B.wikiQALabel(), QStringLiteral("Qwen 3.5 2B Q4_K_M (Fast)"));
    EXPECT_TRUE(only2B.wikiQAModel().has_value());

    // The smallest and the 4B model are both on disk, and the larger one wins whatever the cleanup
    // setting says.
    const auto both = make({ LocalCleanupModelKind::qwen35_0_8b_q4_k_m, LocalCleanupModelKind::qwen35_4b_q4_k_m });
    EXPECT_EQ(both.wikiQALabel(), QStringLiteral("Qwen 3.5 4B Q4_K_M (Full)"));

    // A DeepSeek model does not count here although "qwen" is part of its kind's name. The label
    // then still shows the 4B model, marked "(auto)", but there is no model to answer with, so
    // label and availability must be read separately.
    const auto none = make({ LocalCleanupModelKind::deepseek_r1_qwen_7b_q4_k_m });
    EXPECT_EQ(none.wikiQALabel(), QStringLiteral("Qwen 3.5 4B Q4_K_M (auto)"));
    EXPECT_FALSE(none.wikiQAModel().has_value());
}

// A kind that cannot be recognised is not replaced by the default or by the model that is on disk.
// The label shows a dash and no cleanup row is active, even though the 0.8B model is there.
TEST_F(ModelsSidebarModel, UnknownCleanupSettingLeavesSummaryUnavailableAndNoRowActive)
{
    defaults.set(QStringLiteral("selectedCleanupModelKind"), QStringLiteral("no_such_kind"));
    const auto model = make({ LocalCleanupModelKind::qwen35_0_8b_q4_k_m });
    EXPECT_EQ(model.meetingSummaryLabel(), QStringLiteral("\u2014 (same as Cleanup)"));
    EXPECT_FALSE(model.meetingSummaryAvailable());
    for (const auto& row : model.cleanupRows()) {
        EXPECT_FALSE(row.isActive) << row.id.toStdString();
    }
}

// The label comes from the setting alone and is the same with or without the file. Only the
// availability looks at the disk, so the same setting gives false for an empty set and true once
// the 2B kind is in it.
TEST_F(ModelsSidebarModel, SummaryFollowsTheCleanupModelAndItsFile)
{
    defaults.set(QStringLiteral("selectedCleanupModelKind"), QStringLiteral("qwen35_2b_q4_k_m"));
    EXPECT_EQ(make({}).meetingSummaryLabel(), QStringLiteral("Qwen 3.5 2B Q4_K_M (Fast) (same as Cleanup)"));
    EXPECT_FALSE(make({}).meetingSummaryAvailable());
    EXPECT_TRUE(make({ LocalCleanupModelKind::qwen35_2b_q4_k_m }).meetingSummaryAvailable());
}

// A cloud row has nothing to download, so its downloaded flag follows the presence of the key.
// Without a key the row must not offer a download either, hence no action at all.
TEST_F(ModelsSidebarModel, WithoutKeyNoCloudRowIsUsableOrActive)
{
    const auto rows = make({}, false).cloudRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].title, QStringLiteral("Opus 4.7"));
    EXPECT_EQ(rows[2].subtitle, QStringLiteral("claude-haiku-4-5"));
    for (const auto& row : rows) {
        EXPECT_FALSE(row.isDownloaded);
        EXPECT_FALSE(row.isActive);
        EXPECT_EQ(row.action(), ModelRowAction::none);
    }
}

// The agent backend decides only whether a cloud model is in use, and the separate Claude setting
// decides which one. With "claude:claude-opus-4-7" and "claude-sonnet-4-6" stored, "Sonnet 4.6" is
// active and not Opus.
TEST_F(ModelsSidebarModel, ActiveCloudRowIsTheModelBuildsUse)
{
    struct Case {
        const char* agentBackend;
        const char* claudeModel;
        const char* activeTitle; // empty: none active
    };
    // A local backend leaves no cloud row active, whatever the Claude setting holds. An unreadable
    // backend counts as Claude. An unknown Claude model falls back to "Sonnet 4.6", not to the
    // model named in the backend, which is Opus in that case.
    const Case cases[] = { { "local:qwen35_4b_q4_k_m", "claude-opus-4-7", "" },
        { "garbage", "claude-haiku-4-5", "Haiku 4.5" }, { "claude:claude-opus-4-7", "claude-sonnet-4-6", "Sonnet 4.6" },
        { "claude:claude-opus-4-7", "unknown-model", "Sonnet 4.6" },
        { "claude:claude-haiku-4-5", "claude-opus-4-7", "Opus 4.7" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.agentBackend) + " / " + c.claudeModel);
        // Both settings are written for each case, so no value of the previous case is left over.
        defaults.set(QStringLiteral("agentBackend"), QString::fromUtf8(c.agentBackend));
        defaults.set(QStringLiteral("claudeAPIModel"), QString::fromUtf8(c.claudeModel));
        // Titles of active rows are collected in a list, so a second active row would fail the
        // comparison too.
        QStringList active;
        for (const auto& row : make({}, true).cloudRows()) {
            EXPECT_TRUE(row.isDownloaded);
            if (row.isActive) {
                active.append(row.title);
            }
        }
        const QString expected = QString::fromUtf8(c.activeTitle);
        EXPECT_EQ(active, expected.isEmpty() ? QStringList {} : QStringList { expected });
    }
}

TEST_F(ModelsSidebarModel, UndecodableBackendFallsBackToTheOlderSetting)
{
    // The prefix is there but no model follows it, so the value cannot be decoded and the Claude
    // setting, Haiku here, supplies the backend.
    defaults.set(QStringLiteral("agentBackend"), QStringLiteral("claude:"));
    defaults.set(QStringLiteral("claudeAPIModel"), QStringLiteral("claude-haiku-4-5"));
    EXPECT_EQ(make({}).agentBackend(), AgentBackend::claude(ClaudeAPIModel::haiku));
    // The Claude setting still says Haiku. A backend that can be decoded wins over it.
    defaults.set(QStringLiteral("agentBackend"), QStringLiteral("local:qwen35_2b_q4_k_m"));
    EXPECT_EQ(make({}).agentBackend(), AgentBackend::local(LocalCleanupModelKind::qwen35_2b_q4_k_m));
}

// Two things are needed: the selected speech model must use the toolkit backend, and it must be
// cached. In the first step a toolkit model is cached but "whisper" is selected, and that is not
// enough.
TEST_F(ModelsSidebarModel, DiarizationNeedsACachedToolkitModel)
{
    defaults.set(QStringLiteral("speechModel"), QStringLiteral("whisper"));
    cachedSpeech = { QStringLiteral("whisper"), QStringLiteral("toolkit") };
    EXPECT_FALSE(make({}).diarizationAvailable());
    EXPECT_EQ(make({}).diarizationLabel(), QStringLiteral("needs a speech-toolkit model"));

    defaults.set(QStringLiteral("speechModel"), QStringLiteral("toolkit"));
    EXPECT_TRUE(make({}).diarizationAvailable());
    EXPECT_EQ(make({}).diarizationLabel(), QStringLiteral("toolkit title"));

    // The selection stays on "toolkit" while its files are gone. The label still names the model,
    // so it says which model would be used and not whether it is available.
    cachedSpeech = {};
    EXPECT_FALSE(make({}).diarizationAvailable());
    EXPECT_EQ(make({}).diarizationLabel(), QStringLiteral("toolkit title"));

    // A stored name that is not in the list of speech models is treated like a model of the wrong
    // backend.
    defaults.set(QStringLiteral("speechModel"), QStringLiteral("not-in-catalog"));
    EXPECT_FALSE(make({}).diarizationAvailable());
    EXPECT_EQ(make({}).diarizationLabel(), QStringLiteral("needs a speech-toolkit model"));
}

TEST_F(ModelsSidebarModel, SpeechRowsOfferDownloadOrRemoveByState)
{
    // "toolkit" is active and cached, "whisper" is neither, so the two rows show opposite states:
    // one offers a download, the other must not offer to remove the model in use.
    defaults.set(QStringLiteral("speechModel"), QStringLiteral("toolkit"));
    cachedSpeech = { QStringLiteral("toolkit") };
    auto model = make({});
    EXPECT_TRUE(model.downloadedSpeechModels().size() == 1
        && model.downloadedSpeechModels()[0].name == QStringLiteral("toolkit"));
    const auto rows = model.speechRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].action(), ModelRowAction::download);
    EXPECT_EQ(rows[0].capabilityLine(), QStringLiteral("speech-to-text"));
    EXPECT_EQ(rows[0].subtitle, QStringLiteral("variant \u00B7 ~1 MB"));
    EXPECT_TRUE(rows[1].isActive);
    EXPECT_EQ(rows[1].action(), ModelRowAction::none) << "the active model never offers remove";
    EXPECT_EQ(rows[1].capabilityLine(), QStringLiteral("speech-to-text \u00B7 diarization"));

    // With the selection moved to "whisper", the cached "toolkit" is no longer in use and may be
    // removed. It takes a new make(), as the model above keeps the settings it was made with.
    defaults.set(QStringLiteral("speechModel"), QStringLiteral("whisper"));
    EXPECT_EQ(make({}).speechRows()[1].action(), ModelRowAction::remove);
}

// The service state is "loading" for both a load from disk and a download. What the row shows
// depends on whether the named model is cached: "whisper" is, so it shows loading, and "toolkit"
// is not, so it shows a download at 0.25.
TEST_F(ModelsSidebarModel, SpeechRowProgressDependsOnTheLoadingModel)
{
    cachedSpeech = { QStringLiteral("whisper") };
    auto model = make({});
    model.speechState = ModelManagerState::loading;
    model.speechLoadingModelName = QStringLiteral("whisper");
    EXPECT_EQ(model.speechRows()[0].progress, RowProgress::loading());
    EXPECT_EQ(model.speechRows()[0].action(), ModelRowAction::spinner);
    EXPECT_FALSE(model.speechRows()[1].progress.has_value());

    model.speechLoadingModelName = QStringLiteral("toolkit");
    model.speechDownloadProgress = 0.25;
    EXPECT_EQ(model.speechRows()[1].progress, RowProgress::downloading(0.25));

    // The loading name and the fraction are still set, but in the ready state they must no longer
    // give the row a progress.
    model.speechState = ModelManagerState::ready;
    EXPECT_FALSE(model.speechRows()[1].progress.has_value());
}

// Nothing is stored, so the default 0.8B kind is the active one in row 0. Row 1 is on disk but not
// active and can be removed, row 2 is the one being downloaded, and row 3 is not on disk and
// offers a download.
TEST_F(ModelsSidebarModel, CleanupRowsFollowTheServiceState)
{
    auto model = make({ LocalCleanupModelKind::qwen35_0_8b_q4_k_m, LocalCleanupModelKind::qwen35_2b_q4_k_m });
    model.cleanupState = CleanupModelState::downloading(LocalCleanupModelKind::qwen35_4b_q4_k_m, 0.5);
    model.cleanupLoadCancellable = true;
    const auto rows = model.cleanupRows();
    // The rows up to number 4 are read below, so the test stops here if the catalogue is shorter.
    ASSERT_GE(rows.size(), 5);
    EXPECT_TRUE(rows[0].isActive);
    EXPECT_EQ(rows[0].action(), ModelRowAction::none) << "active and downloaded";
    EXPECT_EQ(rows[1].action(), ModelRowAction::remove);
    // with the size of the file that comes, for the megabytes under the bar
    EXPECT_EQ(
        rows[2].progress, RowProgress::downloading(0.5, TextCleanupManager::cleanupModels()[2].expectedByteCount));
    EXPECT_EQ(rows[2].action(), ModelRowAction::cancel);
    EXPECT_EQ(rows[3].action(), ModelRowAction::download);
    EXPECT_EQ(rows[4].capabilityLine(), QStringLiteral("2vo Vorez \u00B7 MLX"));
    EXPECT_EQ(rows[0].capabilityLine(), QStringLiteral("cleanup \u00B7 meeting summary"));

    // The same download can no longer be stopped, so the row shows a spinner where it offered
    // cancel before.
    model.cleanupLoadCancellable = false;
    EXPECT_EQ(model.cleanupRows()[2].action(), ModelRowAction::spinner);
    // The state names one kind at a time. When it moves on to the 2B model, the progress appears
    // in row 1 and must be gone from row 2.
    model.cleanupState = CleanupModelState::loadingModel(LocalCleanupModelKind::qwen35_2b_q4_k_m);
    EXPECT_EQ(model.cleanupRows()[1].progress, RowProgress::loading());
    EXPECT_FALSE(model.cleanupRows()[2].progress.has_value());
}

// The order of the checks is progress first, then download, then remove. Progress gives cancel or,
// where that is not offered, a spinner, and it hides the other actions. An offer to cancel without
// progress has no effect, as the third case shows.
TEST(LocalModelRow, FirstMatchingActionLineDecides)
{
    struct Case {
        bool progress, cancel, download, downloaded, remove;
        ModelRowAction expected;
    };
    // The fourth case offers both download and remove for a model on disk: download is passed over
    // and remove remains. The sixth shows that remove needs only its own offer, not the downloaded
    // flag.
    const Case cases[] = { { true, true, true, false, true, ModelRowAction::cancel },
        { true, false, true, false, true, ModelRowAction::spinner },
        { false, true, true, false, true, ModelRowAction::download },
        { false, false, true, true, true, ModelRowAction::remove },
        { false, false, true, true, false, ModelRowAction::none },
        { false, false, false, false, true, ModelRowAction::remove },
        { false, false, false, false, false, ModelRowAction::none } };
    int index = 0;
    for (const auto& c : cases) {
        // The cases have no names, so the running number tells which one failed.
        SCOPED_TRACE(index++);
        ModelRowData row;
        if (c.progress) {
            row.progress = RowProgress::downloading(0.1);
        }
        row.offersCancel = c.cancel;
        row.offersDownload = c.download;
        row.isDownloaded = c.downloaded;
        row.offersDelete = c.remove;
        EXPECT_EQ(row.action(), c.expected);
    }
}

// The fraction is cut off and not rounded: 0.999 gives 99, so "100%" appears only when the
// download is complete.
TEST(RowProgress, TextAndBarOfEachProgress)
{
    struct Case {
        RowProgress progress;
        const char* text;
        std::optional<int> percentage;
    };
    const Case cases[] = { { RowProgress::downloading(0.999), "99%", 99 }, { RowProgress::downloading(0.0), "0%", 0 },
        { RowProgress::downloading(1.0), "100%", 100 },
        { RowProgress::downloading(std::nullopt), "Preparing\u2026", std::nullopt },
        { RowProgress::downloading(std::numeric_limits<double>::quiet_NaN()), "Preparing\u2026", std::nullopt },
        { RowProgress::downloading(std::numeric_limits<double>::infinity()), "Preparing\u2026", std::nullopt },
        { RowProgress::loading(), "Loading\u2026", std::nullopt } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.progress.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.progress.percentage(), c.percentage);
        // A bar needs a percentage. At 0.0 there is one, so an empty bar is shown, unlike for an
        // unknown fraction.
        EXPECT_EQ(c.progress.showsBar(), c.percentage.has_value());
    }
}

// Two downloads of unknown fraction are equal, which a NaN in place of the missing value would not
// give. An unknown fraction also differs from loading, though neither shows a bar.
TEST(RowProgress, DownloadsAreEqualByFraction)
{
    EXPECT_EQ(RowProgress::downloading(std::nullopt), RowProgress::downloading(std::nullopt));
    EXPECT_EQ(RowProgress::downloading(0.5), RowProgress::downloading(0.5));
    EXPECT_NE(RowProgress::downloading(0.5), RowProgress::downloading(std::nullopt));
    EXPECT_NE(RowProgress::downloading(std::nullopt), RowProgress::loading());
}

} // namespace
