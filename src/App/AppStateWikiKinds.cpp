// The application object's side of the wiki kinds: approving a kind and asking the local model
// for new ones.
#include "App/AppState.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/WikiKindStore.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Support/FutureCallback.h"

namespace {

constexpr int proposalsPerRun = 3;

} // namespace

std::unique_ptr<WikiKindProposer> AppState::makeWikiKindProposer()
{
    // The proposer is built anew for each run, so it picks up the save folder and the wiki model
    // selected at that moment.
    return std::make_unique<WikiKindProposer>(
        textCleanupManager_, MeetingTranscriptSettings::effectiveSaveDirectory(), settings_->selectedWikiModelKind());
}

std::optional<QString> AppState::approveWikiKind(const WikiKindSpec& kindSpec)
{
    // The store decides whether the kind is accepted; the backfill below starts only after it was
    // added, so a refused kind sets no work going.
    const auto added = WikiKindStore::shared()->addKind(kindSpec);
    if (!added) {
        const QString description = WikiKindStore::errorDescription(added.error());
        // The same text goes to the log and back to the caller, where a string means refusal and
        // nullopt means success.
        log(DebugLogCategory::model,
            QStringLiteral("Couldn't add wiki kind '") + kindSpec.displayName + QStringLiteral("': ") + description);
        return description;
    }
    // the slug addKind stored
    startWikiBackfill(IndexKind(
        MarkdownArchivePaths::slugForIndexEntry(kindSpec.slug.isEmpty() ? kindSpec.displayName : kindSpec.slug)));
    return std::nullopt;
}

QFuture<WikiKindProposer::Result> AppState::generateWikiProposals()
{
    auto [future, reply] = FutureCallback::reply<WikiKindProposer::Result>();
    // The proposer is a temporary that dies at the end of this statement. The callback captures
    // the reply and nothing of this object, so it needs no context object.
    FutureCallback::whenFinished(
        makeWikiKindProposer()->propose(proposalsPerRun), nullptr, [reply](QFuture<WikiKindProposer::Result> done) {
            // A run that ends without a value is turned into an "unavailable" failure, so the
            // caller still gets an answer.
            auto result = FutureCallback::resultOf(done).value_or(
                std::unexpected(LocalStructuredLLM::Failure(CleanupBackendError::unavailable())));
            // A failed run leaves the stored proposals as they were. Saving comes before the
            // reply, so a caller that then reads the store finds the new ones.
            if (result) {
                WikiKindStore::shared()->saveProposals(*result);
            }
            reply(std::move(result));
        });
    return future;
}

AppState::GenerateWikiProposals AppState::generateWikiProposalsHandler()
{
    return [self = QPointer<AppState>(this)]() -> QFuture<WikiKindProposer::Result> {
        if (!self) {
            return QtFuture::makeReadyFuture(WikiKindProposer::Result(QList<WikiKindProposal>()));
        }
        return self->generateWikiProposals();
    };
}

AppState::ApproveWikiKind AppState::approveWikiKindHandler()
{
    return [self = QPointer<AppState>(this)](const WikiKindSpec& kindSpec) -> std::optional<QString> {
        if (!self) {
            return std::nullopt;
        }
        return self->approveWikiKind(kindSpec);
    };
}
