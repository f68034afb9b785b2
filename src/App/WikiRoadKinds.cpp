// The wiki road's side of the wiki kinds: approving a kind and asking the local model
// for new ones.
#include "App/WikiRoad.h"

#include "App/AppSettings.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/WikiKindStore.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Support/FutureCallback.h"

// Changes the shared WikiKindStore at the user's word: an approval adds one kind and starts its
// first build, a request for suggestions runs a new proposer and saves what it finds. Failures go
// back to the caller as values. The proposer made here also serves the weekly check after a saved
// note.
std::unique_ptr<WikiKindProposer> WikiRoad::makeWikiKindProposer()
{
    return std::make_unique<WikiKindProposer>(services_.textCleanupManager,
        MeetingTranscriptSettings::effectiveSaveDirectory(), services_.settings->selectedWikiModelKind());
}

std::optional<QString> WikiRoad::approveWikiKind(const WikiKindSpec& kindSpec)
{
    const auto added = WikiKindStore::shared()->addKind(kindSpec);
    if (!added) {
        const QString description = WikiKindStore::errorDescription(added.error());
        log(QStringLiteral("Couldn't add wiki kind '") + kindSpec.displayName + QStringLiteral("': ") + description);
        return description;
    }
    // the slug addKind stored
    startWikiBackfill(IndexKind(
        MarkdownArchivePaths::slugForIndexEntry(kindSpec.slug.isEmpty() ? kindSpec.displayName : kindSpec.slug)));
    // Says that the kind was added, not that it is built: the errors of the build started above
    // reach only the log.
    return std::nullopt;
}

QFuture<WikiKindProposer::Result> WikiRoad::generateWikiProposals()
{
    auto [future, reply] = FutureCallback::reply<WikiKindProposer::Result>();
    FutureCallback::whenFinished(
        makeWikiKindProposer()->propose(proposalsPerRun), nullptr, [reply](QFuture<WikiKindProposer::Result> done) {
            auto result = FutureCallback::resultOf(done).value_or(
                std::unexpected(LocalStructuredLLM::Failure(CleanupBackendError::unavailable())));
            // An empty list is a success and is saved too, unlike in the weekly check, which
            // leaves the store alone when nothing was found.
            if (result) {
                WikiKindStore::shared()->saveProposals(*result);
            }
            // Sent after the save, so that whoever waits on the future finds the proposals already
            // stored.
            reply(std::move(result));
        });
    return future;
}

WikiRoad::GenerateWikiProposals WikiRoad::generateWikiProposalsHandler()
{
    return [self = QPointer<WikiRoad>(this)]() -> QFuture<WikiKindProposer::Result> {
        if (!self) {
            // A success with no proposals, not an error; the store is not touched, so pending
            // proposals stay.
            return QtFuture::makeReadyFuture(WikiKindProposer::Result(QList<WikiKindProposal>()));
        }
        return self->generateWikiProposals();
    };
}

WikiRoad::ApproveWikiKind WikiRoad::approveWikiKindHandler()
{
    return [self = QPointer<WikiRoad>(this)](const WikiKindSpec& kindSpec) -> std::optional<QString> {
        if (!self) {
            return std::nullopt;
        }
        return self->approveWikiKind(kindSpec);
    };
}
