#pragma once
#include "Indexing/IndexBuilding.h"
#include "Indexing/IndexKind.h"
#include "Indexing/IndexManifest.h"
#include "QA/AnthropicProvider.h"
#include "QA/ClaudeAPIModel.h"
#include "QA/LLMTool.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class MeetingQAAgent;

// The cloud index builder: a tool-using agent on a cloud model walks the archive with read-only
// tools (grep, read_file, list_dir rooted at the archive) and writes one dossier per entity with
// the one write tool (flat "<slug>.md" files in the kind's folder only). The builder stamps each
// dossier the agent writes with the run's generation record, turns the agent's events into build
// events, and keeps the kind's manifest.
//
// A full build records its meetings in the manifest only when the agent finished: after a stop,
// an agent error or the turn cap, only the listed meetings that a readable dossier cites are
// recorded (so that a later update or build still reads the rest), no `completed` is sent, and
// `indexUpdated` is still posted. Updates after a saved note run one after another per kind, in
// call order; one that does not finish records nothing. A merge asks the model once and writes
// nothing.
//
// Main thread. The archive scans of a build and an estimate run on the thread pool; the
// static listing steps keep no state and may run on any thread.
class IndexBuilder : public QObject, public IndexBuilding {
public:
    IndexBuilder(AnthropicProvider provider, ClaudeAPIModel model, QString saveDir, QObject* parent = nullptr);
    ~IndexBuilder() override;

    QFuture<std::expected<IndexBuildEstimate, QString>> estimateBuildCost(const IndexKind& kind) override;
    std::shared_ptr<BuildStream> buildFullIndex(const IndexKind& kind) override;
    // `meetingPath` is the note's file path.
    void updateForMeeting(const QString& meetingPath, const IndexKind& kind) override;
    QFuture<std::expected<MergeDossierResult, QString>> mergeDossierBody(
        const IndexKind& kind, const QString& slug, const QString& canonicalName, const QString& newContent) override;

    // Runs once each update has ended (recorded or not), with the kind; for tests and wiring.
    std::function<void(const IndexKind&)> onUpdateEnded;

    const AnthropicProvider provider;
    const ClaudeAPIModel model;
    const QString saveDir;

    // The meeting paths cited by the readable dossiers of the kind's folder (the manifest is not
    // consulted); empty when the folder cannot be listed.
    static QSet<QString> coveredMeetings(const QString& root, const IndexKind& kind);
    // The notes lying directly in the archive's visible top-level folders, as "<folder>/<name>"
    // for every entry whose extension is exactly "md", sorted by plain string order. Deeper
    // folders and hidden entries are never visited.
    static QStringList allMeetingPaths(const QString& root);
    // The ".md" entries of the kind's folder whose names do not begin with "_" (hidden ones
    // included); 0 when the folder cannot be listed.
    static int countExistingEntries(const QString& root, const IndexKind& kind);
    // The first 6 bytes of the SHA-256 of the text's UTF-8 bytes, as 12 lower-case hex digits.
    static QString hashPrompt(const QString& text);

    // The slug of a write tool summary "Wrote N bytes to <slug>.md".
    static std::optional<QString> extractWrittenSlug(const QString& summary);
    // The archive tools without search, then the write tool.
    static QList<LLMTool> indexingToolDefinitions();
    static QString fullBuildInitialMessage(const IndexKind& kind, const QStringList& meetings);
    static QString summarizeIndexInput(const QString& name, const QJsonObject& input);
    static QString summarizeIndexOutput(const QString& name, const QString& output, bool isError);
    // The file's path below the root ("2026-04-28/standup.md"), or nothing outside it.
    static std::optional<QString> relativePath(const QString& file, const QString& root);

private:
    struct UpdateChain {
        QStringList pending;
        bool running = false;
    };

    std::shared_ptr<MeetingQAAgent> makeAgent(const QString& systemPrompt, const QString& indexRoot) const;
    void runFullBuild(const IndexKind& kind, BuildStream::Continuation continuation, std::stop_token stop);
    void startFullBuildAgent(const IndexKind& kind, const QStringList& all, const QSet<QString>& covered,
        BuildStream::Continuation continuation, std::stop_token stop);
    void runNextUpdate(const IndexKind& kind);
    void runIncremental(const QString& meetingURL, const IndexKind& kind, std::function<void()> done);
    void startIncrementalAgent(const IndexKind& kind, const QString& meetingPath, const IndexManifest& manifest,
        const QHash<QString, QStringList>& aliasSnapshot, std::function<void()> done);
    // Stamps the dossier the agent wrote and tells the app a dossier was written.
    static void augmentGeneration(const QString& saveDir, ClaudeAPIModel model, const QString& slug,
        const IndexKind& kind, const QString& promptKind, const QString& promptHash);
    static void persistPartialManifest(const QString& manifestURL, const IndexKind& kind);

    QHash<IndexKind, std::shared_ptr<UpdateChain>> perKindChain;
};
