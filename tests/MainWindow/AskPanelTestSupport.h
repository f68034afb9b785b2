#pragma once
#include "Indexing/IndexBuilding.h"
#include "MainWindow/AskPanelModel.h"
#include "MainWindow/AskPanelWindow.h"
#include "MainWindow/CommandKHaystackEntry.h"
#include "QA/QAEvent.h"
#include "Support/EventStream.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QStringList>

#include <memory>
#include <optional>

namespace askpaneltest {

// A note of the archive listing, in the date folder "2024-05-01".
inline MeetingHistoryEntry historyEntry(const QString& path, const QString& name)
{
    MeetingHistoryEntry entry;
    entry.id = path;
    entry.fileURL = path;
    entry.name = name;
    entry.dateFolder = QStringLiteral("2024-05-01");
    return entry;
}

// A quick-search item of that note.
inline CommandKHaystackEntry meetingEntry(const QString& path, const QString& name)
{
    return CommandKHaystackEntry(name, std::nullopt, QString(), QString(),
        CommandKHaystackEntry::Kind::meeting(historyEntry(path, name), QStringLiteral("2024-05-01")));
}

// The window state as the ask panel sees it, in memory: every setter announces the change at
// once (as the real state does for a changed value); the open operations are recorded as
// "openFile <path>", "openGeneratedWikiPage <path>", "openIndexEntry <kind> <slug>".
struct StubWindow : AskPanelWindow {
    Observers observers;
    MeetingTranscriptWindowController::AskQuestion ask;
    MeetingTranscriptWindowController::MakeIndexBuilder builders;
    std::optional<QString> qaPrompt;
    std::optional<ScopedQAPrompt> scopedPrompt;
    std::optional<PendingDossierApply> dossier;
    QList<std::shared_ptr<OpenIndexTab>> tabs;
    QStringList opened;
    QString root = QStringLiteral("/archive");

    void setObservers(Observers value) override { observers = std::move(value); }
    MeetingTranscriptWindowController::AskQuestion askQuestion() const override { return ask; }
    MeetingTranscriptWindowController::MakeIndexBuilder makeIndexBuilder() const override { return builders; }
    std::optional<QString> pendingQAPrompt() const override { return qaPrompt; }
    void setPendingQAPrompt(const std::optional<QString>& value) override
    {
        qaPrompt = value;
        if (observers.pendingQAPromptChanged) {
            observers.pendingQAPromptChanged();
        }
    }
    std::optional<ScopedQAPrompt> pendingScopedQAPrompt() const override { return scopedPrompt; }
    void setPendingScopedQAPrompt(const std::optional<ScopedQAPrompt>& value) override
    {
        scopedPrompt = value;
        if (observers.pendingScopedQAPromptChanged) {
            observers.pendingScopedQAPromptChanged();
        }
    }
    std::optional<PendingDossierApply> pendingDossierApply() const override { return dossier; }
    void setPendingDossierApply(const std::optional<PendingDossierApply>& value) override
    {
        dossier = value;
        if (observers.pendingDossierApplyChanged) {
            observers.pendingDossierApplyChanged();
        }
    }
    QList<std::shared_ptr<OpenIndexTab>> indexTabs() const override { return tabs; }
    void openFile(const QString& path) override { opened << QStringLiteral("openFile ") + path; }
    void openGeneratedWikiPage(const QString& path) override
    {
        opened << QStringLiteral("openGeneratedWikiPage ") + path;
    }
    void openIndexEntry(const IndexKind& kind, const QString& slug) override
    {
        opened << QStringLiteral("openIndexEntry ") + kind.rawValue + u' ' + slug;
    }
    QString archiveRoot() const override { return root; }
};

// The question road: records each question with its history and keeps the producer's end of
// the stream, so that a test sends events and ends the run when it likes.
struct FakeQuestionRoad {
    struct Question {
        QString text;
        QList<QAHistoryTurn> history;
        EventStream<QAEvent>::Continuation continuation;
        std::shared_ptr<bool> stopped;
    };
    QList<Question> questions;

    MeetingTranscriptWindowController::AskQuestion closure()
    {
        return [this](const QString& text, const QList<QAHistoryTurn>& history) {
            return EventStream<QAEvent>::make(
                [&](EventStream<QAEvent>& stream, EventStream<QAEvent>::Continuation continuation) {
                    auto stopped = std::make_shared<bool>(false);
                    stream.setTerminationHandler([stopped] { *stopped = true; });
                    questions.append(Question { text, history, continuation, stopped });
                });
        };
    }
    const EventStream<QAEvent>::Continuation& last() const { return questions.last().continuation; }
};

// An index builder that only merges: each merge is recorded and answered at once with
// `answer`, or held until the test settles it through `held`.
struct FakeIndexBuilder : IndexBuilding {
    struct Merge {
        IndexKind kind;
        QString slug;
        QString canonicalName;
        QString newContent;
    };
    QList<Merge> merges;
    std::optional<std::expected<MergeDossierResult, QString>> answer;
    std::shared_ptr<QPromise<std::expected<MergeDossierResult, QString>>> held;

    QFuture<std::expected<IndexBuildEstimate, QString>> estimateBuildCost(const IndexKind&) override
    {
        return QtFuture::makeReadyFuture(
            std::expected<IndexBuildEstimate, QString>(std::unexpected(QStringLiteral("unused"))));
    }
    std::shared_ptr<BuildStream> buildFullIndex(const IndexKind&) override { return nullptr; }
    void updateForMeeting(const QString&, const IndexKind&) override { }
    QFuture<std::expected<MergeDossierResult, QString>> mergeDossierBody(
        const IndexKind& kind, const QString& slug, const QString& canonicalName, const QString& newContent) override
    {
        merges.append(Merge { kind, slug, canonicalName, newContent });
        if (answer) {
            return QtFuture::makeReadyFuture(*answer);
        }
        held = std::make_shared<QPromise<std::expected<MergeDossierResult, QString>>>();
        held->start();
        return held->future();
    }
    void settle(std::expected<MergeDossierResult, QString> result)
    {
        held->addResult(std::move(result));
        held->finish();
    }
};

// A panel over a stub window whose questions go to a fake road.
struct Rig {
    std::shared_ptr<StubWindow> window = std::make_shared<StubWindow>();
    FakeQuestionRoad road;
    std::unique_ptr<AskPanelModel> panel;

    explicit Rig(bool withRoad = true, AskPanelModel::Options options = {})
    {
        if (withRoad) {
            window->ask = road.closure();
        }
        panel = std::make_unique<AskPanelModel>(window, std::move(options));
    }
    // Asks `question` typed into the field.
    void ask(const QString& question)
    {
        panel->setQaQuestion(question);
        panel->askAcrossMeetings();
    }
    // Asks and answers at once with `answer`.
    void answered(const QString& question, const QString& answer)
    {
        ask(question);
        road.last().yield(QAEvent::text(answer));
        road.last().finish();
    }
};

} // namespace askpaneltest
