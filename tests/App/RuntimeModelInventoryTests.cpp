// The download sentence of a model list and the rows built from the model services' states.
#include "App/RuntimeModelInventory.h"
#include "Cleanup/TextCleanupManager.h"
#include "Transcription/SpeechModelCatalog.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

RuntimeModelRow row(const QString& name, RuntimeModelStatus status)
{
    RuntimeModelRow r;
    r.id = name.toLower();
    r.name = name;
    r.sizeDescription = QStringLiteral("~100 MB");
    r.status = status;
    return r;
}

std::optional<QString> textFor(std::optional<double> progress)
{
    return RuntimeModelInventory::activeDownloadText({row(QStringLiteral("Small"), RuntimeModelStatus::downloading(progress))});
}

}  // namespace

TEST(RuntimeModelInventory, NoDownloadingRowGivesNoSentence)
{
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText({}), std::nullopt);
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText({row(QStringLiteral("A"), RuntimeModelStatus::loaded()),
                                                         row(QStringLiteral("B"), RuntimeModelStatus::loading()),
                                                         row(QStringLiteral("C"), RuntimeModelStatus::notLoaded()),
                                                         row(QStringLiteral("D"), RuntimeModelStatus::systemManaged())}),
              std::nullopt);
}

TEST(RuntimeModelInventory, SentenceOfTheDownloadingRow)
{
    const struct {
        std::optional<double> progress;
        const char* expected;
    } cases[] = {
        {std::nullopt, "Preparing Small..."},
        {0.0, "Downloading Small (0%)..."},
        {0.42, "Downloading Small (42%)..."},
        {0.29, "Downloading Small (29%)..."},  // 0.29 × 100 is 28.999… in binary
        {0.999, "Downloading Small (99%)..."},
        {1.0, "Downloading Small (100%)..."},
        {1.7, "Downloading Small (100%)..."},
        {-0.2, "Downloading Small (0%)..."},
        {std::numeric_limits<double>::quiet_NaN(), "Downloading Small (0%)..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textFor(c.progress), QString::fromUtf8(c.expected)) << (c.progress ? *c.progress : -1);
    }
}

TEST(RuntimeModelInventory, TheFirstListedDownloadingRowWins)
{
    const QList<RuntimeModelRow> rows{
        row(QStringLiteral("Loaded"), RuntimeModelStatus::loaded()),
        row(QStringLiteral("Large"), RuntimeModelStatus::downloading(0.8)),
        row(QStringLiteral("Small"), RuntimeModelStatus::downloading(std::nullopt)),
    };
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText(rows), QStringLiteral("Downloading Large (80%)..."));
}

TEST(RuntimeModelInventory, StatusesCompareByCaseAndProgress)
{
    EXPECT_EQ(RuntimeModelStatus::downloading(0.5), RuntimeModelStatus::downloading(0.5));
    EXPECT_EQ(RuntimeModelStatus::downloading(std::nullopt), RuntimeModelStatus::downloading(std::nullopt));
    EXPECT_NE(RuntimeModelStatus::downloading(std::nullopt), RuntimeModelStatus::downloading(0.0));
    EXPECT_NE(RuntimeModelStatus::downloading(0.5), RuntimeModelStatus::downloading(0.6));
    EXPECT_NE(RuntimeModelStatus::loading(), RuntimeModelStatus::loaded());

    RuntimeModelRow a = row(QStringLiteral("A"), RuntimeModelStatus::downloading(0.5));
    RuntimeModelRow b = a;
    EXPECT_EQ(a, b);
    b.allowsDeletion = true;
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.isDownloading());
    EXPECT_TRUE(row(QStringLiteral("A"), RuntimeModelStatus::downloading(std::nullopt)).isDownloading());
    EXPECT_FALSE(row(QStringLiteral("A"), RuntimeModelStatus::loading()).isDownloading());
}

TEST(RuntimeModelInventory, SpeechRowsFollowTheModelManager)
{
    const SpeechModelDescriptor small = *SpeechModelCatalog::model(SpeechModelCatalog::defaultModelID());
    SpeechModelDescriptor other = small;
    other.name = QStringLiteral("another-model");
    using Snapshot = RuntimeModelInventory::SpeechModelManagerSnapshot;

    const struct {
        Snapshot manager;
        const SpeechModelDescriptor* model;
        bool cached;
        RuntimeModelStatus status;
        bool download;
        bool remove;
    } cases[] = {
        {{small.name, ModelManagerState::loading, std::nullopt}, &small, false, RuntimeModelStatus::loading(), false, false},
        {{small.name, ModelManagerState::loading, 0.25}, &small, false, RuntimeModelStatus::downloading(0.25), false, false},
        {{small.name, ModelManagerState::ready, std::nullopt}, &small, true, RuntimeModelStatus::loaded(), false, false},
        {{small.name, ModelManagerState::error, std::nullopt}, &small, false, RuntimeModelStatus::notLoaded(), true, false},
        {{small.name, ModelManagerState::idle, std::nullopt}, &small, true, RuntimeModelStatus::notLoaded(), false, true},
        // the manager's state belongs to its current model only
        {{small.name, ModelManagerState::loading, 0.25}, &other, true, RuntimeModelStatus::notLoaded(), false, true},
    };
    for (const auto& c : cases) {
        const RuntimeModelRow r = RuntimeModelInventory::speechModelRow(*c.model, c.manager, true, c.cached);
        EXPECT_EQ(r.status, c.status) << int(c.manager.state) << " " << c.model->name.toStdString();
        EXPECT_EQ(r.allowsManualDownload, c.download) << int(c.manager.state);
        EXPECT_EQ(r.allowsDeletion, c.remove) << int(c.manager.state);
        EXPECT_EQ(r.id, c.model->name);
        EXPECT_EQ(r.name, c.model->statusName());
        EXPECT_TRUE(r.isSelected);
    }

    SpeechModelDescriptor systemModel = small;
    systemModel.backend = SpeechBackendKind::speechAnalyzer;
    const RuntimeModelRow managed = RuntimeModelInventory::speechModelRow(systemModel, {small.name, ModelManagerState::ready, {}}, false, false);
    EXPECT_EQ(managed.status, RuntimeModelStatus::systemManaged());
    EXPECT_FALSE(managed.allowsManualDownload);
    EXPECT_FALSE(managed.allowsDeletion);
}

TEST(RuntimeModelInventory, LocalModelRowsFollowTheLocalModelService)
{
    const CleanupModelDescriptor compact = TextCleanupManager::compactModel();
    const CleanupModelDescriptor full = TextCleanupManager::recommendedFullModel();
    ASSERT_NE(compact.kind, full.kind);

    const struct {
        CleanupModelState state;
        std::optional<LocalCleanupModelKind> active;
        bool downloaded;
        RuntimeModelStatus status;
        bool download;
        bool remove;
    } cases[] = {
        {CleanupModelState::downloading(compact.kind, 0.42), std::nullopt, false, RuntimeModelStatus::downloading(0.42), false, false},
        {CleanupModelState::downloading(full.kind, 0.42), std::nullopt, false, RuntimeModelStatus::notLoaded(), true, false},
        {CleanupModelState::loadingModel(compact.kind), std::nullopt, true, RuntimeModelStatus::loading(), false, false},
        {CleanupModelState::ready(), compact.kind, true, RuntimeModelStatus::loaded(), false, false},
        {CleanupModelState::ready(), full.kind, true, RuntimeModelStatus::notLoaded(), false, true},
        {CleanupModelState::idle(), std::nullopt, true, RuntimeModelStatus::notLoaded(), false, true},
        {CleanupModelState::error(), std::nullopt, false, RuntimeModelStatus::notLoaded(), true, false},
    };
    for (const auto& c : cases) {
        const RuntimeModelRow r = RuntimeModelInventory::cleanupModelRow(compact, c.state, c.active, false, c.downloaded);
        EXPECT_EQ(r.status, c.status) << c.state.description().toStdString();
        EXPECT_EQ(r.allowsManualDownload, c.download) << c.state.description().toStdString();
        EXPECT_EQ(r.allowsDeletion, c.remove) << c.state.description().toStdString();
        EXPECT_EQ(r.id, rawValue(compact.kind));
        EXPECT_EQ(r.name, compact.displayName);
        EXPECT_FALSE(r.isSelected);
    }

    // the rows of a downloading service make the sentence
    const QList<RuntimeModelRow> rows{
        RuntimeModelInventory::cleanupModelRow(full, CleanupModelState::downloading(compact.kind, 0.42), std::nullopt, true, false),
        RuntimeModelInventory::cleanupModelRow(compact, CleanupModelState::downloading(compact.kind, 0.42), std::nullopt, false, false),
    };
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText(rows),
              QStringLiteral("Downloading ") + compact.displayName + QStringLiteral(" (42%)..."));
}
