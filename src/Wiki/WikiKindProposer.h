#pragma once
#include "Cleanup/LocalCleanupModelKind.h"
#include "Cleanup/LocalStructuredLLM.h"
#include "Indexing/MeetingCard.h"
#include "Indexing/WikiKindProposal.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>

class TextCleanupManager;

// Suggests new kinds of dossier for the archive: it tallies the topics and participants'
// affiliations of the meeting cards into a short digest and asks the local model for at most a
// few new kinds, dropping any that already exist. It stores nothing; the caller saves the
// proposals in the kind registry. One proposer per run.
//
// Main thread. The cards are read on a worker (all of them, at every run); with fewer than 8
// readable cards the model is not asked. The model call is serialised with every other use of
// the local model by the local-model service.
class WikiKindProposer {
public:
    // The proposals in reply order, or the model call's error unchanged.
    using Result = std::expected<QList<WikiKindProposal>, LocalStructuredLLM::Failure>;

    WikiKindProposer(
        std::shared_ptr<TextCleanupManager> cleanupManager, QString saveDir, LocalCleanupModelKind modelKind);

    QFuture<Result> propose(int maxProposals);

    // The nine-line instruction of the proposal call.
    static const QString& systemPrompt();
    // "Meetings digested: N", the `maxItems` most frequent topics (lower-cased) and the
    // `maxItems / 2` most frequent affiliations, each as "- key (×count)".
    static QString signalDigest(const QList<MeetingCard>& cards, int maxItems);
    // The proposals of a reply, read leniently: items without a name, with an unusable or
    // existing slug or repeating an earlier slug are skipped; at most `maxProposals`.
    static QList<WikiKindProposal> readReply(
        const QJsonObject& reply, const QStringList& existingSlugs, int maxProposals, const QDateTime& now);

    const QString& saveDir() const { return saveDir_; }
    const LocalStructuredLLM& llm() const { return llm_; }

private:
    LocalStructuredLLM llm_;
    QString saveDir_;
};
