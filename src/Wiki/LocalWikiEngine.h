#pragma once
#include "Cleanup/LocalCleanupModelKind.h"
#include "Cleanup/LocalStructuredLLM.h"
#include "Indexing/IndexBuilding.h"
#include "Indexing/MeetingCard.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class TextCleanupManager;

// The on-device index builder: keeps a kind's dossiers in step with the archive with the local
// model only. Each meeting the kind's manifest does not list yet gets a meeting card (reused
// while its note is unchanged) and a mention scan for the kind; the names of all cards are
// grouped into entities, and the dossier of every entity that a new meeting touches is written.
//
// Main thread; no lock. Every model call goes through the local-model service, which runs one
// generation at a time. Runs of one kind (updates after a saved note and full builds) wait for
// each other in call order on the kind's chain, so no two runs save one manifest over each
// other. A build's stop reaches every model call; a stop seen after a call ends that step with
// a cancellation error, so nothing is written from a cut-off answer. Work holds the engine
// weakly: an engine that is gone ends its queued work without effect. Disk listings run on the app's
// background pool; single-file reads and writes run here.
//
// A meeting is recorded in a kind's manifest only once its card holds the kind's scan, so a
// failed scan leaves the meeting pending for the next run.
class LocalWikiEngine : public QObject, public IndexBuilding {
    Q_OBJECT

public:
    // One entity of a kind across the cards.
    struct EntityGroup {
        QString canonicalName;
        QSet<QString> aliases;
        QSet<QString> meetingPaths;
        QStringList contexts;
        friend bool operator==(const EntityGroup&, const EntityGroup&) = default;
    };
    using CardResult = std::expected<MeetingCard, QString>;
    using SlugResult = std::expected<QString, QString>;
    using MergeResult = std::expected<MergeDossierResult, QString>;

    // The cached narrative of one dossier: its four sections as the model wrote them (trimmed, by
    // section title) and what they were written from.
    struct NarrativeState {
        QMap<QString, QString> sections;
        qint64 atMeetingCount = 0;
        // the raw value of the model kind
        QString model;
        QString promptHash;
        QDateTime generatedAt;
        friend bool operator==(const NarrativeState&, const NarrativeState&) = default;
    };

    LocalWikiEngine(std::shared_ptr<TextCleanupManager> cleanupManager, QString saveDir,
        LocalCleanupModelKind modelKind, QObject* parent = nullptr);

    const QString& saveDir() const { return saveDir_; }
    LocalCleanupModelKind modelKind() const { return modelKind_; }
    LocalStructuredLLM& llm() { return llm_; }
    // "Qwen 3.5 4B (local)"
    QString modelDisplayName() const;

    // IndexBuilding
    QFuture<std::expected<IndexBuildEstimate, QString>> estimateBuildCost(const IndexKind& kind) override;
    std::shared_ptr<BuildStream> buildFullIndex(const IndexKind& kind) override;
    void updateForMeeting(const QString& meetingPath, const IndexKind& kind) override;
    QFuture<std::expected<MergeDossierResult, QString>> mergeDossierBody(
        const IndexKind& kind, const QString& slug, const QString& canonicalName, const QString& newContent) override;
    // The same merge, ended by `stop`: a stop while the answer streams gives the cancellation
    // error, never the answer cut short. (The override stops when its future is cancelled.)
    QFuture<MergeResult> mergeDossierBody(const IndexKind& kind, const QString& slug, const QString& canonicalName,
        const QString& newContent, std::stop_token stop);

    // --- Steps of the build roads (each calls `done` once, on the main thread) ---------------
    // The meeting's current card, else a new one made with the local model and written.
    void ensureCard(const QString& meetingPath, std::stop_token stop, std::function<void(CardResult)> done);
    // The card with the kind's scan folded in (written back), or unchanged: for people, when
    // already scanned, or when the model call fails (a status line on the continuation then).
    void ensureMentionScan(MeetingCard card, const IndexKind& kind,
        std::optional<BuildStream::Continuation> continuation, std::stop_token stop,
        std::function<void(MeetingCard)> done);
    // One group per entity of the kind that at least one card names, starting from the kind's
    // existing dossiers and their aliases (`IndexManifest::aliasSnapshot`, read off the main
    // thread by the caller); in no defined order.
    void groupEntities(const IndexKind& kind, QList<MeetingCard> cards, const QHash<QString, QStringList>& aliases,
        std::stop_token stop, std::function<void(QList<EntityGroup>)> done);
    // The archive's cards and the kind's dossier aliases, read on the thread pool.
    struct GroupingInputs {
        QList<MeetingCard> cards;
        QHash<QString, QStringList> aliases;
    };
    static QFuture<GroupingInputs> loadGroupingInputs(const QString& saveDir, const IndexKind& kind);
    // Which of the first five candidates the name means, or nothing.
    void adjudicate(const QString& name, const QString& context, const QStringList& candidates, std::stop_token stop,
        std::function<void(std::optional<QString>)> done);
    // Writes the group's dossier (the four narrative sections, cached per entity, then timeline
    // and mentions from its cards, names and meetings merged with the existing dossier), posts
    // `indexEntryWritten` and gives the slug. A dossier a merged answer went into keeps its text
    // above the timeline and its stamp. A stop before or during a section call gives the
    // cancellation error and writes nothing.
    void updateEntityPage(const IndexKind& kind, const EntityGroup& group, const QList<MeetingCard>& cards,
        std::stop_token stop, std::function<void(SlugResult)> done);

    // Whether nothing is running or waiting on the kind's chain.
    bool isChainIdle(const IndexKind& kind) const;

    // The cards as the narrative calls read them, newest last; cut to the last `maxChars`
    // characters at a card's start. With a subject only its own context lines are shown.
    static QString cardsDigest(
        const QList<MeetingCard>& cards, const std::optional<QString>& subjectName, qsizetype maxChars);
    // .indexes/<kind>/_narratives/<slug>.json
    QString narrativeURL(const IndexKind& kind, const QString& slug) const;
    // The record, or nothing when the file is missing, unreadable or not a record.
    static std::optional<NarrativeState> loadNarrative(const QString& path);
    // Pretty-printed JSON with sorted keys, written atomically with its folders; failures ignored.
    static void saveNarrative(const NarrativeState& state, const QString& path);

    static std::optional<QString> extractTitle(const QStringList& lines);
    static QString extractDate(const QStringList& lines, const QString& meetingPath);
    static std::optional<QString> relativePath(const QString& filePath, const QString& root);
    // The hash stamped on dossiers written here: of the overview narrative prompt of the kind.
    static QString pagePromptHash(const IndexKind& kind);
    static QString pagePromptHash(const WikiKindSpec& kindSpec);

    // The text of a stop seen between or after model calls.
    static QString cancellationDescription();

private:
    using Job = std::function<void(std::function<void()> finished)>;
    struct Chain {
        bool running = false;
        QList<Job> waiting;
    };
    void enqueue(const IndexKind& kind, Job job);
    void runFullBuild(const IndexKind& kind, BuildStream::Continuation continuation, std::stop_token stop,
        std::function<void()> finished);
    void runIncremental(const QString& meetingURL, const IndexKind& kind, std::function<void()> finished);
    void makeCard(const QString& meetingPath, std::stop_token stop, std::function<void(CardResult)> done);
    void writeGroups(const IndexKind& kind, QList<EntityGroup> groups, QList<MeetingCard> cards,
        std::optional<BuildStream::Continuation> continuation, std::stop_token stop,
        std::function<void(bool stopped, QStringList slugs)> done);

    std::shared_ptr<TextCleanupManager> cleanupManager_;
    QString saveDir_;
    LocalCleanupModelKind modelKind_;
    LocalStructuredLLM llm_;
    QHash<IndexKind, Chain> perKindChain;
};
