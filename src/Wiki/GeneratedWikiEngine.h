#pragma once
#include "Cleanup/LocalCleanupModelKind.h"
#include "Cleanup/LocalStructuredLLM.h"
#include "Wiki/GeneratedWikiError.h"
#include "Wiki/GeneratedWikiProgress.h"
#include "Wiki/GeneratedWikiResult.h"
#include "Wiki/GeneratedWikiReviewDecision.h"
#include "Wiki/GeneratedWikiReviewDraft.h"
#include "Wiki/WikiEntityResolver.h"

#include <QFuture>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>

class QThreadPool;
class TextCleanupManager;

// Builds the 2vo Vorez of one archive from its meeting notes: one engine per run. It holds the
// wiki's substrate (the folder tree and its git repository, the one page writer, which keeps
// bodies the user edited and records every write in the archive's change log, and the commit of
// a run), the page writers of the overview, entity, topic and claim pages, and the run itself.
// The page writers and git run synchronously on the calling thread; `generate` calls them on the
// wiki's one disk worker (`diskPool()`), so that a run never holds the main thread while it
// writes pages or commits. Members the run uses internally are public so tests can reach them.
//
// The extraction reads one meeting note with the local model (`llm`): one call, one retry on a
// compact view of the note when the reply is empty, and rule-based fallbacks from the title and
// the Summary section; its progress handler is called synchronously, in order, on the main
// thread. The engine must outlive the futures it returns.
class GeneratedWikiEngine {
public:
    using Frontmatter = QMap<QString, QString>;
    using ProgressHandler = std::function<void(const GeneratedWikiProgress&)>;
    using RunResult = std::expected<GeneratedWikiResult, GeneratedWikiError>;
    // The user's review of a draft: asked on the main thread, answered later on it.
    using ReviewHandler = std::function<QFuture<GeneratedWikiReviewDecision>(const GeneratedWikiReviewDraft&)>;

    // A person, company or concept of a meeting.
    struct Entity {
        QString name;
        // "Person", "Company", "Concept" or another type word of the model
        QString type;
        QString description;
        QStringList roles;
        QStringList relationships;
        QString context;
        QString confidence;

        // The page folder: "people", "companies" or "concepts" (from the lower-cased type).
        QString category() const;
        // The page type: "person", "company" or "concept".
        QString pageType() const;
        bool operator==(const Entity&) const = default;
    };
    // A meeting-local outline bullet.
    struct Topic {
        QString topic;
        QString description;
        bool indexCandidate = false;
        QString indexReason;
        std::optional<QString> suggestedCanonicalTopic;
        QStringList relatedEntities;
        bool operator==(const Topic&) const = default;
    };
    // A debatable statement of a meeting.
    struct Claim {
        QString text;
        QString sourceContext;
        QStringList relatedTopics;
        QStringList relatedEntities;
        QString confidence;
        bool indexCandidate = false;
        QString indexReason;
        std::optional<QString> suggestedCanonicalClaim;
        bool operator==(const Claim&) const = default;
    };
    // What one extraction found, with the token counts of its model calls.
    struct MeetingIntelligence {
        QList<Entity> entities;
        QList<Topic> topics;
        QList<Claim> claims;
        int inputTokens = 0;
        int outputTokens = 0;
    };
    using ExtractionResult = std::expected<MeetingIntelligence, LocalStructuredLLM::Failure>;
    // The one existing entity page a name belongs to.
    struct ExistingEntityMatch {
        QString category;
        QString canonical;
        bool operator==(const ExistingEntityMatch&) const = default;
    };

    // Another meeting's overview whose "Topics Discussed" mention a topic.
    struct TopicOccurrence {
        // the overview's title
        QString title;
        // its source meeting path, else the overview's file name
        QString meetingPath;
        bool operator==(const TopicOccurrence&) const = default;
    };

    // An existing title near a name: the reason shown, and edit distance minus shared tokens.
    struct NearestNameCandidate {
        QString name;
        QString reason;
        int score = 0;
        bool operator==(const NearestNameCandidate&) const = default;
    };

    // A finished git command: its exit status and its standard output and error together.
    struct GitResult {
        int exitCode = 0;
        QString output;
    };

    GeneratedWikiEngine(
        std::shared_ptr<TextCleanupManager> cleanupManager, QString archiveRoot, LocalCleanupModelKind modelKind);

    const std::shared_ptr<TextCleanupManager>& cleanupManager() const { return cleanupManager_; }
    const QString& archiveRoot() const { return archiveRoot_; }
    LocalCleanupModelKind modelKind() const { return modelKind_; }
    LocalStructuredLLM& llm() { return llm_; }

    // The git program (/usr/bin/git unless a test points elsewhere).
    const QString& gitExecutable() const { return gitExecutable_; }
    void setGitExecutable(QString path) { gitExecutable_ = std::move(path); }

    // ---- repository
    // Runs git with the arguments (no shell) in `folder` under LC_ALL=C and reads its merged
    // output to the end; a git that cannot start gives exit code 1 and the start error.
    GitResult runGit(const QStringList& arguments, const QString& folder) const;
    // Creates `wikis` and its seven folders in order, then (without `wikis/.git`) initialises the
    // repository with the wiki's identity. Folder failures are returned; git's are ignored.
    std::expected<void, QString> ensureWikiRoot() const;
    // Stages the whole wiki folder and commits it; the one-line outcome. Never fails.
    QString commitWiki(const QStringList& touched, const QString& title) const;
    static QStringList uniqueURLs(const QStringList& urls);

    // ---- pages
    // Writes one page: frontmatter, then the generated body, or the user's body when the page was
    // edited by the user; records the write (and for an edited page the proposal) in the change log.
    std::expected<void, QString> writePage(const QString& url, const QString& type, const QString& name,
        const Frontmatter& extraFrontmatter, const QString& body) const;
    // The whole text of a freshly generated page, identifiers made without a folder.
    QString frontmatterWrappedText(const QString& type, const QString& name, const Frontmatter& extraFrontmatter,
        const QString& body, const QString& now, const QString& generatedBodyHash) const;
    static Frontmatter frontmatterDictionary(const QString& text);
    static QString stableHash(const QString& text);
    // The nine keys every generator event carries, with `extra` laid over them.
    Frontmatter historyMetadata(const QString& type, const QString& name, const Frontmatter& extra = {}) const;
    // A value in double quotes, inner quotes escaped, every line break written as one space.
    static QString yaml(const QString& value);
    // The value with every line break (CR LF counted once) written as one space, so that it
    // stays on its frontmatter line.
    static QString lineBreaksAsSpaces(const QString& value);

    // ---- the run
    // One meeting note to committed pages. Steps: the meeting path (a note outside the archive
    // fails at once, without progress), the note read, its title and date, the extraction, with a
    // review handler the draft (built on the disk worker), the user's decision, its filing records
    // and its application, then on the disk worker the folder tree, canonical entity names,
    // connector topics, the overview, entity, topic and claim pages (a `saved` event after each)
    // and the commit. Progress comes on the main thread, in order; the result after the last
    // event. The stop token goes to the model call and is checked once the review has answered
    // (stopped: a cancellation error, nothing filed or written). A failed page write keeps the
    // earlier pages and makes no commit.
    QFuture<RunResult> generate(
        const QString& meetingURL, ProgressHandler onProgress, ReviewHandler review = {}, std::stop_token stop = {});
    // The meeting note's path relative to the archive; nothing when it is not inside it.
    std::optional<QString> meetingPath(const QString& meetingURL) const;
    // The entity under the name of the one existing page of its category it resolves to.
    Entity canonicalizedEntity(const Entity& entity) const;
    // What the disk phase of a run writes, and what it wrote.
    struct PagePlan {
        QString title;
        QString date;
        QString meetingPath;
        QList<Entity> entities;
        QList<Topic> topics;
        QList<Claim> claims;
    };
    struct WrittenPages {
        QString overviewURL;
        QStringList touchedURLs;
        QString gitMessage;
    };
    // Steps from "Writing 2vo Vorez pages" to the commit, synchronously on the calling thread;
    // the status and `saved` events go to `onProgress` as they happen.
    std::expected<WrittenPages, QString> writePages(const PagePlan& plan, const ProgressHandler& onProgress) const;
    // The wiki's disk worker: one thread, so that the page writes and commits of runs (and their
    // change-log lines) never interleave.
    static QThreadPool& diskPool();

    // ---- review drafts
    // One item per extracted record with its suggestions; each wiki folder is read once per draft.
    GeneratedWikiReviewDraft makeReviewDraft(const QString& title, const QString& meetingPath,
        const QString& meetingText, const QList<Entity>& entities, const QList<Topic>& topics,
        const QList<Claim>& claims) const;
    // The existing titles of `category` near a name, closest first, at most `limit`.
    QList<NearestNameCandidate> nearestExistingNameCandidates(
        const QString& name, const QString& category, int limit) const;
    // The same over a snapshot already read.
    static QList<NearestNameCandidate> nearestExistingNameCandidates(
        const QString& name, const WikiEntityResolver::Snapshot& snapshot, int limit);
    // Why an extracted name was matched to an existing title with its snapshot names.
    static QString matchReason(const QString& rawName, const QString& canonical, const QStringList& aliases);
    // The first note line naming the entity, with a neighbour on each side when they fit.
    static QString sourceSnippet(const Entity& entity, const QString& meetingText);
    // The line, or a window of it around the earliest term with "..." where it was cut.
    static QString clippedSourceLine(const QString& line, const QStringList& terms, int limit);
    static bool shouldIncludeAdjacentSourceLine(const QString& line);

    // ---- review decisions and filing records
    struct ReviewedItems {
        QList<Entity> entities;
        QList<Topic> topics;
        QList<Claim> claims;
    };
    // One "file_2nd_brain_item" event per draft item in the change log, actor user.
    void recordFilingDecisions(
        const GeneratedWikiReviewDraft& draft, const GeneratedWikiReviewDecision& decision) const;
    void recordFilingDecision(const QString& meetingPath, const QString& meetingTitle, const QString& itemKind,
        const QString& proposedAction, const QString& finalAction, const QString& itemName,
        const Frontmatter& metadata) const;
    static QString proposedTopicAction(const GeneratedWikiReviewTopicDraft& topic);
    static QString finalTopicAction(
        const GeneratedWikiReviewTopicDraft& topic, const GeneratedWikiTopicReviewDecision& decision);
    // The kept records, renamed, retyped, merged or connected as decided; the n-th record pairs
    // with the n-th draft item, records without one are dropped.
    static ReviewedItems applyReview(const GeneratedWikiReviewDecision& decision, const QList<Entity>& entities,
        const QList<Topic>& topics, const QList<Claim>& claims, const GeneratedWikiReviewDraft& draft);
    // The decision an item without an entry gets.
    static GeneratedWikiEntityReviewDecision defaultDecision(const GeneratedWikiReviewEntityDraft& entity);
    static GeneratedWikiTopicReviewDecision defaultDecision(const GeneratedWikiReviewTopicDraft& topic);
    static GeneratedWikiClaimReviewDecision defaultDecision(const GeneratedWikiReviewClaimDraft& claim);
    // Compact JSON with sorted keys and "/" written as "\/".
    static QString jsonString(const QStringList& list);
    static QString jsonString(const QMap<QString, QString>& map);

    // ---- page writers
    // The normalised keys of the topics that get their own page: index candidates, topics with a
    // page already, topics found in another meeting's overview.
    QSet<QString> connectorTopicNames(const QList<Topic>& topics, const QString& currentMeetingPath) const;
    // The other overviews whose "Topics Discussed" contain the topic's key (a plain substring
    // test on normalised texts), by title then path, without repeats.
    QList<TopicOccurrence> existingMeetingOccurrences(const QString& topic, const QString& excludingMeetingPath) const;
    // Each writer returns the page's path, or the page writer's error.
    std::expected<QString, QString> writeMeetingOverview(const QString& title, const QString& date,
        const QString& meetingPath, const QList<Entity>& entities, const QList<Topic>& topics,
        const QList<Claim>& claims, const QSet<QString>& connectorTopicNames) const;
    std::expected<QString, QString> writeEntityPage(const Entity& entity, const QString& meetingTitle,
        const QString& meetingOverviewTitle, const QString& meetingPath) const;
    // The meeting title is not used.
    std::expected<QString, QString> writeTopicPage(const Topic& topic, const QString& meetingTitle,
        const QString& meetingOverviewTitle, const QString& meetingPath) const;
    std::expected<QString, QString> writeClaimPage(const Claim& claim, const QString& meetingTitle,
        const QString& meetingOverviewTitle, const QString& meetingPath) const;
    // The "- " lines of a page's section as they stand (missing file or section: none).
    static QSet<QString> existingBullets(const QString& url, const QString& section);
    // The trimmed section; nothing when missing, empty or "(none)".
    static std::optional<QString> existingSection(const QString& url, const QString& section);
    // The text's words joined by single spaces.
    static QString oneLine(const QString& text);
    static bool isGenericSummary(const QString& summary, const QString& entityName);
    // The summary an entity page keeps: a settled one is replaced only by a description more
    // than 24 characters longer that it does not already contain.
    static QString evolvingSummary(const std::optional<QString>& existing, const QString& extracted,
        const QString& fallback, const QString& entityName);
    // The name a page of `folder` is filed under: the existing title the text resolves to, else
    // the text itself.
    QString canonicalPageName(const QString& folder, const QString& text) const;

    // ---- extraction
    // The meeting's entities, topics and claims; the error of the first model call otherwise.
    QFuture<ExtractionResult> extractMeetingIntelligence(
        const QString& title, const QString& meetingText, ProgressHandler onProgress, std::stop_token stop = {});
    static const QString& meetingIntelligenceSystemPrompt();
    // The fixed reply contract and rules that open every user prompt.
    static const QString& meetingIntelligenceRules();
    // The rules, the existing topic and claim titles (120 each at most) and the text.
    QString makeUserPrompt(const QString& text) const;
    static bool isEmptyMeetingIntelligenceObject(const QJsonObject& object);
    static QString compactMeetingTextForIntelligence(const QString& meetingText);
    // The entities, topics and claims of a non-empty reply, with the summary fallbacks for
    // missing topics and claims.
    MeetingIntelligence parseMeetingIntelligence(const QJsonObject& object, const QString& meetingText) const;
    QString correctedEntityType(
        const QString& type, const QString& name, const QString& description, const QString& context) const;
    static bool organizationNameSignals(const QString& text);
    static QString displayEntityType(const QString& category);
    static QList<Entity> splitCompoundPersonEntity(const Entity& entity);
    // The text under "## <name>" up to the next "## " heading, trimmed; "" without the heading.
    static QString markdownSection(const QString& name, const QString& text);
    // The same section untrimmed, ended only by an unindented "## "; nothing without the heading.
    static std::optional<QString> sectionText(const QString& body, const QString& section);
    static std::optional<QString> relativePath(const QString& filePath, const QString& root);

    // ---- fallbacks (no model)
    QList<Entity> fallbackEntities(const QString& title) const;
    static QList<Topic> fallbackTopics(const QString& summary);
    static QList<Claim> fallbackClaims(
        const QString& summary, const QList<Topic>& topics, const QList<Entity>& entities);
    static QString cleanSummaryBullet(const QString& line);
    static bool isClaimLikeSummaryBullet(const QString& line);
    static QString claimText(const QString& summaryBullet);
    static QString normalizedEntityType(const QString& type);

    // ---- existing pages
    // Title -> the file-name form and the aliases of every page of `wikis/<category>`.
    WikiEntityResolver::Snapshot existingNameSnapshot(const QString& category) const;
    std::optional<ExistingEntityMatch> existingEntityMatch(const QString& name) const;
    // The list without elements whose key was seen before; order kept. The key function returns
    // a hashable value (not an expression template: give text keys as QString).
    template <class T, class KeyFunction> static QList<T> uniqued(const QList<T>& list, KeyFunction key)
    {
        using Key = std::decay_t<std::invoke_result_t<KeyFunction, const T&>>;
        QList<T> kept;
        QSet<Key> seen;
        for (const T& element : list) {
            auto k = key(element);
            if (!seen.contains(k)) {
                seen.insert(std::move(k));
                kept << element;
            }
        }
        return kept;
    }

    static const QString& wikiAuthorName();
    static const QString& wikiAuthorEmail();
    static const QString& promptScopeText();
    static const QString& schemaVersion();
    // "Extract meeting intelligence": the extraction's name in pages, logs and progress
    static const QString& promptName();
    static const QString& promptVersion();

private:
    QString frontmatterText(const QString& type, const QString& pageID, const QString& entityID, const QString& name,
        const QString& now, bool edited, const QString& lastGeneratedHash, const QString& pendingGeneratedHash,
        const Frontmatter& extraFrontmatter) const;

    std::shared_ptr<TextCleanupManager> cleanupManager_;
    QString archiveRoot_;
    LocalCleanupModelKind modelKind_;
    LocalStructuredLLM llm_;
    QString gitExecutable_ = QStringLiteral("/usr/bin/git");
};

size_t qHash(const GeneratedWikiEngine::Entity& entity, size_t seed = 0);
size_t qHash(const GeneratedWikiEngine::Topic& topic, size_t seed = 0);
size_t qHash(const GeneratedWikiEngine::Claim& claim, size_t seed = 0);
