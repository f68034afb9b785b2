#pragma once
// An engine over a temporary archive and the real local-model service with a fake model whose
// replies the test scripts, recording the extraction's progress events.
#include "Wiki/GeneratedWikiEngine.h"

#include "Support/MainThread.h"
#include "Support/UserDefaults.h"
#include "WikiTestSupport.h"
#include "support/EventLoop.h"
#include "support/FakeLocalLanguageModel.h"
#include "support/ModelFolder.h"

#include <QFile>

namespace wikitest {

struct ExtractionRig {
    LocalCleanupModelKind kind;
    Archive archive;
    ModelFolder folder;
    FakeLocalLanguageModelEngine fake;
    std::shared_ptr<TextCleanupManager> manager;
    GeneratedWikiEngine engine;
    QList<GeneratedWikiProgress> events;
    bool offMainThread = false;

    // One reply per model call, in order; later calls answer "Cleaned text." (no JSON). Without
    // a model file every call fails.
    explicit ExtractionRig(QList<QStringList> replies = {}, bool placeModel = true,
        LocalCleanupModelKind modelKind = LocalCleanupModelKind::qwen35_4b_q4_k_m)
        : kind(modelKind)
        , manager(makeManager(std::move(replies), placeModel))
        , engine(manager, archive.root(), kind)
    {
    }

    std::shared_ptr<TextCleanupManager> makeManager(QList<QStringList> replies, bool placeModel)
    {
        if (placeModel) {
            folder.place(kind, QByteArray("wiki model bytes ").repeated(30));
        }
        fake.queuedReplies = std::move(replies);
        TextCleanupManager::Environment environment { .modelsDirectory = folder.modelsDirectory(),
            .hub = folder.hub(),
            .engine = fake.engine(),
            .probeTimeLimit = std::chrono::seconds(15),
            .promptStateDirectory = QString() };
        return std::make_shared<TextCleanupManager>(std::make_shared<UserDefaults>(), std::nullopt,
            QHash<LocalCleanupModelKind, bool> {}, TextCleanupManager::ProbeExecutionOverride {},
            std::function<void()> {}, environment);
    }

    GeneratedWikiEngine::ExtractionResult extract(const QString& title, const QString& text)
    {
        return awaitResult(engine.extractMeetingIntelligence(title, text, [this](const GeneratedWikiProgress& event) {
            offMainThread = offMainThread || !MainThread::isCurrent();
            events << event;
        }));
    }

    // The prompts the model was asked to complete, in order.
    QStringList prompts() const { return fake.generatedPrompts(); }

    template <class Case> QList<Case> all() const
    {
        QList<Case> found;
        for (const auto& event : events) {
            if (const auto* value = event.as<Case>()) {
                found << *value;
            }
        }
        return found;
    }

    // A run over the note at `relative` in the archive, its events recorded.
    GeneratedWikiEngine::RunResult generate(
        const QString& relative, GeneratedWikiEngine::ReviewHandler review = {}, std::stop_token stop = {})
    {
        return awaitResult(engine.generate(
            archive.path(relative),
            [this](const GeneratedWikiProgress& event) {
                offMainThread = offMainThread || !MainThread::isCurrent();
                events << event;
            },
            std::move(review), stop));
    }

    void page(const QString& relative, const QString& text)
    {
        writeBytes(archive.path(QStringLiteral("wikis/") + relative), text.toUtf8());
    }
};

} // namespace wikitest
