/*
 * Runs the dossier-writing agent over an archive, either for all uncovered meetings or for one new
 * note, and records in the kind's manifest what was read. Both paths scan files on the thread
 * pool, return to the main thread through a guarded pointer, then start an agent whose handlers
 * share a `Run` record. Written slugs are recovered from the write tool's summary text, which
 * links the tool, the summarizer and the stamping step. Single-note updates queue per kind, and
 * each must call its `done` for the next to start. Estimates and merges stand apart and leave the
 * manifest alone.
 */
#include "Indexing/IndexBuilder.h"

#include "Indexing/IndexEntryFile.h"
#include "Indexing/IndexManifest.h"
#include "Indexing/IndexSystemPrompt.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/WikiKindStore.h"
#include "QA/ClaudePricing.h"
#include "QA/MeetingQAAgent.h"
#include "QA/MeetingQATools.h"
#include "Support/BackgroundWork.h"
#include "Support/GuardedFileWrite.h"
#include "Support/MainThread.h"
#include "Support/Notifications.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

// The model fills in tool arguments, so a missing key or a value of another JSON type gives the
// fallback instead of a conversion.
QString stringArgument(const QJsonObject& input, const char* key, const QString& fallback = QString())
{
    const QJsonValue value = input.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

// Takes whole numbers only and clamps them to the int range before the cast, which would be
// undefined for a larger double. 50.0 gives 50, 2.5 gives the fallback and 1e12 gives 2147483647.
int intArgument(const QJsonObject& input, const char* key, int fallback)
{
    const QJsonValue value = input.value(QLatin1String(key));
    if (!value.isDouble()) {
        return fallback;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number) {
        return fallback;
    }
    return int(std::clamp(number, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// Only a JSON true or false counts; the string "true" or the number 1 gives the fallback.
bool boolArgument(const QJsonObject& input, const char* key, bool fallback)
{
    const QJsonValue value = input.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : fallback;
}

// A QSet has no stable order, so sorting makes the slug list passed to the manifest the same for
// the same set.
QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

void postIndexUpdated(const IndexKind& kind)
{
    Q_EMIT Notifications::instance().indexUpdated(QVariant::fromValue(kind));
}

// How an agent run ended, as far as the manifest is concerned: only a run that finished on its
// own vouches for every meeting it was given.
struct AgentOutcome {
    // Both flags are only ever set, so one error or cap anywhere in a run keeps it from counting
    // as finished, whatever events follow.
    bool sawError = false;
    bool capped = false;

    void observe(const QAEvent& event)
    {
        if (event.as<QAEvent::Error>()) {
            sawError = true;
        } else if (const auto* status = event.as<QAEvent::Status>()) {
            // The cap is recognised by the opening words of the agent's status text. This prefix
            // has to stay in step with that wording, or a capped run would be taken for a finished
            // one and all its meetings marked as processed.
            if (status->text.startsWith(QLatin1String("Hit iteration cap of "))) {
                capped = true;
            }
        }
    }
};

} // namespace

IndexBuilder::IndexBuilder(AnthropicProvider provider, ClaudeAPIModel model, QString saveDir, QObject* parent)
    : QObject(parent)
    , provider(std::move(provider))
    , model(model)
    , saveDir(std::move(saveDir))
{
}

IndexBuilder::~IndexBuilder() = default;

QSet<QString> IndexBuilder::coveredMeetings(const QString& root, const IndexKind& kind)
{
    QSet<QString> covered;
    const QDir folder(MarkdownArchivePaths::indexRoot(root, kind));
    for (const QFileInfo& entry :
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        // The same name filter as in countExistingEntries; change both together, or the estimate
        // would count other files than the ones read here.
        if (entry.suffix() != QLatin1String("md") || entry.fileName().startsWith(QLatin1Char('_'))) {
            continue;
        }
        // A dossier that cannot be read adds nothing, so meetings cited only there count as
        // uncovered and are given to the agent again.
        if (const auto dossier = IndexEntryFile::read(entry.filePath())) {
            for (const QString& meeting : dossier->sourceMeetings) {
                covered.insert(meeting);
            }
        }
    }
    return covered;
}

std::optional<QString> IndexBuilder::relativePath(const QString& file, const QString& root)
{
    // Relative paths are resolved against the working directory and "." and ".." are folded away,
    // so both sides compare as plain text. Symbolic links are not followed.
    const QString filePath = QDir::cleanPath(QDir(file).absolutePath());
    QString rootPath = QDir::cleanPath(QDir(root).absolutePath());
    // The closing slash makes the prefix end at a folder border: without it, root "/a/notes" would
    // also match "/a/notes-old/x.md". A root of "/" already has it. The root itself is not below
    // the root and gives nothing.
    if (!rootPath.endsWith(QLatin1Char('/'))) {
        rootPath += QLatin1Char('/');
    }
    if (filePath.startsWith(rootPath)) {
        return filePath.mid(rootPath.size());
    }
    return std::nullopt;
}

std::optional<QString> IndexBuilder::extractWrittenSlug(const QString& summary)
{
    if (!summary.startsWith(QLatin1String("Wrote"))) {
        return std::nullopt;
    }
    // For "Wrote 512 bytes to john-smith.md" the separator is found at 15, so the name starts at
    // 19, past its four characters, and cutting ".md" leaves "john-smith".
    const qsizetype to = summary.indexOf(QLatin1String(" to "));
    if (to < 0) {
        return std::nullopt;
    }
    QString name = summary.mid(to + 4);
    qsizetype first = 0;
    qsizetype last = name.size();
    // Trims spaces and tabs only; a trailing line break stays and makes the ".md" test below fail.
    while (first < last && (name[first] == QLatin1Char(' ') || name[first] == QLatin1Char('\t'))) {
        ++first;
    }
    while (last > first && (name[last - 1] == QLatin1Char(' ') || name[last - 1] == QLatin1Char('\t'))) {
        --last;
    }
    name = name.mid(first, last - first);
    if (!name.endsWith(QLatin1String(".md"))) {
        return std::nullopt;
    }
    return name.chopped(3);
}

QList<LLMTool> IndexBuilder::indexingToolDefinitions()
{
    QList<LLMTool> tools = MeetingQAAgent::qaToolDefinitions(false);
    // Both arguments are declared as required, yet the handler in makeAgent still reads them with
    // fallbacks, since the schema only tells the model what to send.
    const QJsonObject schema {
        { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("properties"),
            QJsonObject { { QStringLiteral("path"),
                              QJsonObject { { QStringLiteral("type"), QStringLiteral("string") },
                                  { QStringLiteral("description"),
                                      QStringLiteral("Flat filename ending in .md, e.g. 'john-smith.md'.") } } },
                { QStringLiteral("content"),
                    QJsonObject { { QStringLiteral("type"), QStringLiteral("string") },
                        { QStringLiteral("description"),
                            QStringLiteral("Full file contents including YAML frontmatter and body.") } } } } },
        { QStringLiteral("required"), QJsonArray { QStringLiteral("path"), QStringLiteral("content") } },
    };
    // The name "write_file" is also the handler key in makeAgent and the case tested by both
    // summarizers; all of them must change together.
    tools.append(LLMTool { QStringLiteral("write_file"), IndexSystemPrompt::writeToolDescription(), schema });
    return tools;
}

QString IndexBuilder::fullBuildInitialMessage(const IndexKind& kind, const QStringList& meetings)
{
    return IndexSystemPrompt::fullBuildInitialMessage(WikiKindStore::shared()->kindSpec(kind.rawValue), meetings);
}

// Shows a write as its target and size instead of the dossier text. The size is in UTF-8 bytes, so
// "é" counts as 2, and a missing path shows as "?". Other tools use the question agent's own
// summary.
QString IndexBuilder::summarizeIndexInput(const QString& name, const QJsonObject& input)
{
    if (name == QLatin1String("write_file")) {
        return stringArgument(input, "path", QStringLiteral("?")) + QStringLiteral(" (")
            + QString::number(stringArgument(input, "content").toUtf8().size()) + QStringLiteral(" bytes)");
    }
    return MeetingQAAgent::summarizeQAInput(name, input);
}

QString IndexBuilder::summarizeIndexOutput(const QString& name, const QString& output, bool isError)
{
    if (isError) {
        return QStringLiteral("ERROR: ") + output.left(120);
    }
    // The write tool's output must pass through whole, because the result handlers feed this
    // summary to extractWrittenSlug. Shortened or reworded, it would yield no slug, and the
    // dossier would be neither stamped nor listed as written.
    if (name == QLatin1String("write_file")) {
        return output;
    }
    // Blank lines are not counted: "a\n\nb\n" gives "2 lines".
    return QString::number(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) + QStringLiteral(" lines");
}

// Builds an agent with two separate roots: the read tools work on the whole archive, while writes
// go through a second tool set rooted at the kind's folder. Provider, model and tool sets are
// copied in, so the agent does not depend on the builder's lifetime.
std::shared_ptr<MeetingQAAgent> IndexBuilder::makeAgent(const QString& systemPrompt, const QString& indexRoot) const
{
    const MeetingQATools archiveTools(saveDir);
    const MeetingQATools indexTools(indexRoot);
    QHash<QString, MeetingQAAgent::ToolHandler> handlers;
    handlers.insert(QStringLiteral("grep"), [archiveTools](const QJsonObject& input, auto done) {
        // An absent path must stay distinct from an empty one, so it is passed on as no value
        // rather than as an empty string.
        const QJsonValue path = input.value(QLatin1String("path"));
        // grep takes `done` itself and reports through it, whereas the other handlers call `done`
        // with the result they have just computed.
        archiveTools.grep(stringArgument(input, "pattern"),
            path.isString() ? std::optional(path.toString()) : std::nullopt,
            boolArgument(input, "case_insensitive", true), intArgument(input, "max_results", 50), done);
    });
    handlers.insert(QStringLiteral("read_file"), [archiveTools](const QJsonObject& input, auto done) {
        done(archiveTools.readFile(
            stringArgument(input, "path"), intArgument(input, "offset", 1), intArgument(input, "limit", 200)));
    });
    handlers.insert(QStringLiteral("list_dir"), [archiveTools](const QJsonObject& input, auto done) {
        done(archiveTools.listDir(stringArgument(input, "path")));
    });
    handlers.insert(QStringLiteral("write_file"), [indexTools](const QJsonObject& input, auto done) {
        done(indexTools.writeFile(stringArgument(input, "path"), stringArgument(input, "content")));
    });
    return std::make_shared<MeetingQAAgent>(std::make_shared<AnthropicProvider>(provider), AgentBackend::claude(model),
        systemPrompt, handlers, indexingToolDefinitions(), &IndexBuilder::summarizeIndexInput,
        &IndexBuilder::summarizeIndexOutput, 200);
}

QFuture<std::expected<IndexBuildEstimate, QString>> IndexBuilder::estimateBuildCost(const IndexKind& kind)
{
    // The task captures copies of the folder, kind and model and never touches the builder, which
    // may be destroyed while the scan runs.
    return QtConcurrent::run(
        BackgroundWork::pool(), [root = saveDir, kind, model = model]() -> std::expected<IndexBuildEstimate, QString> {
            const QStringList all = allMeetingPaths(root);
            const QSet<QString> covered = coveredMeetings(root, kind);
            // Counts over the listed meetings, not over the covered set, so a cited path that is
            // no longer in the archive does not count as processed. With 10 listed and 7 of them
            // covered, 3 remain to be priced and 7 are reported as processed.
            const auto remaining
                = std::count_if(all.begin(), all.end(), [&](const QString& path) { return !covered.contains(path); });
            const auto [low, high] = ClaudePricing::estimateBuildCostRange(model, int(remaining));
            return IndexBuildEstimate { int(all.size()), int(all.size() - remaining), countExistingEntries(root, kind),
                low, high, ClaudeAPIModels::shortDisplayName(model) };
        });
}

std::shared_ptr<IndexBuilding::BuildStream> IndexBuilder::buildFullIndex(const IndexKind& kind)
{
    return BuildStream::make([&](BuildStream& stream, BuildStream::Continuation continuation) {
        std::stop_source stop;
        // The copied stop source shares its state with the token given to the build, so ending the
        // stream asks the agent to stop. The handler is mutable because request_stop is not const.
        stream.setTerminationHandler([stop]() mutable { stop.request_stop(); });
        MainThread::post(
            QPointer<IndexBuilder>(this), [kind, continuation, token = stop.get_token()](IndexBuilder& builder) {
                builder.runFullBuild(kind, continuation, token);
            });
        // A builder gone before the build started ends the stream without events.
        MainThread::post([guard = QPointer<IndexBuilder>(this), continuation] {
            if (!guard) {
                continuation.finish();
            }
        });
    });
}

void IndexBuilder::runFullBuild(const IndexKind& kind, BuildStream::Continuation continuation, std::stop_token stop)
{
    const QString indexRoot = MarkdownArchivePaths::indexRoot(saveDir, kind);
    // mkpath also succeeds when the folder already exists, so this fails only when the folder
    // cannot be provided. The stream then ends with an error before any scan or agent starts.
    if (!QDir().mkpath(indexRoot)) {
        continuation.yield(IndexBuildEvent::error(
            QStringLiteral("Couldn't create index directory: ") + indexRoot + QStringLiteral(" cannot be created")));
        continuation.finish();
        return;
    }
    // Listing the archive and parsing each dossier can take long, so it leaves the main thread.
    // The guard is only carried through here and is tested back on the main thread, where the
    // builder lives.
    BackgroundWork::pool()->start([root = saveDir, kind, continuation, stop, guard = QPointer<IndexBuilder>(this)] {
        const QStringList all = allMeetingPaths(root);
        const QSet<QString> covered = coveredMeetings(root, kind);
        MainThread::post([guard, kind, all, covered, continuation, stop] {
            if (!guard) {
                // The stream has to be finished even without a builder, or its reader would wait
                // for an end that never comes.
                continuation.finish();
                return;
            }
            guard->startFullBuildAgent(kind, all, covered, continuation, stop);
        });
    });
}

void IndexBuilder::startFullBuildAgent(const IndexKind& kind, const QStringList& all, const QSet<QString>& covered,
    BuildStream::Continuation continuation, std::stop_token stop)
{
    // Filtering keeps the sorted order of `all`, so the agent gets the meetings in the same order
    // for the same archive.
    QStringList remaining;
    for (const QString& path : all) {
        if (!covered.contains(path)) {
            remaining.append(path);
        }
    }
    // Also the case for an archive without meetings. No agent runs, the manifest is left as it is
    // and no indexUpdated is posted, though the stream still ends with `completed`.
    if (remaining.isEmpty()) {
        continuation.yield(IndexBuildEvent::status(QStringLiteral("Index is up to date — nothing to process.")));
        continuation.yield(IndexBuildEvent::completed());
        continuation.finish();
        return;
    }
    continuation.yield(IndexBuildEvent::meetingsProcessed(int(covered.size()), int(all.size())));

    const QString indexRoot = MarkdownArchivePaths::indexRoot(saveDir, kind);
    const WikiKindSpec kindSpec = WikiKindStore::shared()->kindSpec(kind.rawValue);
    const QString systemPrompt = IndexSystemPrompt::buildFullBuild(kindSpec, saveDir, indexRoot);
    const QString promptHash = hashPrompt(systemPrompt);
    const QString promptKind = kind.rawValue + QStringLiteral("-index-full-build");
    const QString manifestURL = MarkdownArchivePaths::manifestURL(saveDir, kind);

    // State shared by the event and end handlers. It also owns the agent and its stream, which
    // keeps both alive until the end handler lets them go.
    struct Run {
        QSet<QString> written;
        QSet<QString> processed;
        AgentOutcome outcome;
        std::shared_ptr<MeetingQAAgent> agent;
        std::shared_ptr<MeetingQAAgent::Stream> agentStream;
    };
    auto run = std::make_shared<Run>();
    // Progress starts from what earlier builds covered, so a resumed build continues its count
    // instead of starting at zero.
    run->processed = covered;
    run->agent = makeAgent(systemPrompt, indexRoot);
    run->agentStream = run->agent->ask(fullBuildInitialMessage(kind, remaining), stop);

    // The handlers capture copies and never the builder, so a run that has started can stamp
    // dossiers and save the manifest even if the builder is destroyed.
    const QString root = saveDir;
    const ClaudeAPIModel stampModel = model;
    const int total = int(all.size());
    run->agentStream->setHandlers(
        [run, continuation, root, stampModel, kind, promptKind, promptHash, manifestURL, total](const QAEvent& event) {
            run->outcome.observe(event);
            if (const auto* status = event.as<QAEvent::Status>()) {
                continuation.yield(IndexBuildEvent::status(status->text));
            } else if (const auto* call = event.as<QAEvent::ToolCall>()) {
                continuation.yield(IndexBuildEvent::status(call->name + QStringLiteral(": ") + call->inputSummary));
            } else if (const auto* result = event.as<QAEvent::ToolResult>()) {
                // A failed tool call is not a failed build: the agent sees the error and can go
                // on, so nothing is recorded or sent here.
                if (result->isError) {
                    return;
                }
                const auto slug = extractWrittenSlug(result->summary);
                // Results of the read tools have no slug in their summary and end here.
                if (!slug) {
                    return;
                }
                run->written.insert(*slug);
                // Stamping comes before the event and before the read below, so a reader that
                // opens the dossier on `entryWritten` does not find it about to be rewritten.
                augmentGeneration(root, stampModel, *slug, kind, promptKind, promptHash);
                continuation.yield(IndexBuildEvent::entryWritten(*slug, QString()));
                if (const auto dossier = IndexEntryFile::read(MarkdownArchivePaths::entryURL(root, kind, *slug))) {
                    for (const QString& meeting : dossier->sourceMeetings) {
                        // A set, so a meeting cited by several dossiers counts once: with 4
                        // processed, a dossier citing 3 meetings of which 1 is known brings the
                        // count to 6.
                        run->processed.insert(meeting);
                    }
                    continuation.yield(IndexBuildEvent::meetingsProcessed(int(run->processed.size()), total));
                }
                persistPartialManifest(manifestURL, kind);
            } else if (const auto* usage = event.as<QAEvent::Usage>()) {
                continuation.yield(IndexBuildEvent::usage(usage->usage));
            } else if (const auto* error = event.as<QAEvent::Error>()) {
                continuation.yield(IndexBuildEvent::error(error->message));
            }
        },
        [run, continuation, kind, all, manifestURL, stop](const std::optional<QString>& error) {
            // The stream owns this very handler, so destroying it now would free the closure while
            // it runs; the reset is therefore posted. It is also what breaks the ownership cycle,
            // since `run` holds the stream and the stream's handlers hold `run`.
            MainThread::post([run] {
                run->agentStream.reset();
                run->agent.reset();
            });
            // A stream that itself ends in an error stops here: no meeting is marked and no
            // indexUpdated is posted. Dossiers already written stay, and the next build finds
            // their meetings through coveredMeetings.
            if (error) {
                continuation.yield(IndexBuildEvent::error(*error));
                continuation.finish();
                return;
            }
            // Only a run that finished vouches for every listed meeting; otherwise only the ones a
            // readable dossier cites are recorded, and the rest stay for a later build or update.
            const bool finished = !stop.stop_requested() && !run->outcome.sawError && !run->outcome.capped;
            // Loaded afresh because persistPartialManifest has saved the file during the run.
            IndexManifest manifest = IndexManifest::loadOrEmpty(manifestURL, kind);
            const QDateTime now = QDateTime::currentDateTimeUtc();
            manifest.builtAt = now;
            // The run does not track which meeting led to which dossier, so each meeting marked
            // below gets the same list, every slug written in this run.
            const QStringList touched = sorted(run->written);
            for (const QString& path : all) {
                if (finished || run->processed.contains(path)) {
                    manifest.markProcessed(path, touched, now);
                }
            }
            // Without a saved manifest the build does not count as completed: the error is sent,
            // and neither `completed` nor indexUpdated follows.
            if (const auto saved = manifest.save(manifestURL); !saved) {
                continuation.yield(IndexBuildEvent::error(
                    QStringLiteral("Index built but failed to save manifest: ") + saved.error()));
                continuation.finish();
                return;
            }
            if (finished) {
                continuation.yield(IndexBuildEvent::completed());
            }
            continuation.finish();
            postIndexUpdated(kind);
        });
}

void IndexBuilder::augmentGeneration(const QString& saveDir, ClaudeAPIModel model, const QString& slug,
    const IndexKind& kind, const QString& promptKind, const QString& promptHash)
{
    const QString path = MarkdownArchivePaths::entryURL(saveDir, kind, slug);
    // the version before the read: an edit made in another program meanwhile is never replaced
    const auto version = FileVersion::current(path);
    auto entry = IndexEntryFile::read(path);
    // Either may be missing, for instance when the file was removed after the agent wrote it; the
    // stamp is then skipped and no signal is sent.
    if (!version || !entry) {
        return;
    }
    entry->generation = GenerationMetadata { rawValue(model), promptKind, promptHash, QDateTime::currentDateTimeUtc() };
    // The whole dossier is rendered again from its parsed form, not patched in place, so what is
    // saved is what IndexEntryFile reads and renders.
    if (!GuardedFileWrite::replace(path, IndexEntryFile::render(*entry).toUtf8(), *version)) {
        return; // the entry as it is stays; its stamp is only a note of how it was made
    }
    Q_EMIT Notifications::instance().indexEntryWritten(QVariant::fromValue(kind));
}

// Refreshes only the build time while a run is under way. It marks no meeting, because whether the
// run vouches for its meetings is known only at its end, and a failed save is ignored since the
// next write or the end handler saves again.
void IndexBuilder::persistPartialManifest(const QString& manifestURL, const IndexKind& kind)
{
    IndexManifest manifest = IndexManifest::loadOrEmpty(manifestURL, kind);
    manifest.builtAt = QDateTime::currentDateTimeUtc();
    (void)manifest.save(manifestURL);
}

void IndexBuilder::updateForMeeting(const QString& meetingPath, const IndexKind& kind)
{
    // A reference into the hash: the first update of a kind inserts an empty pointer, and the new
    // chain is stored through it.
    auto& chain = perKindChain[kind];
    if (!chain) {
        chain = std::make_shared<UpdateChain>();
    }
    chain->pending.append(meetingPath);
    // The flag is set before the posted call runs, so two notes saved in quick succession give two
    // pending entries but one runner. A second runner would let two updates of a kind overlap.
    if (!chain->running) {
        chain->running = true;
        MainThread::post(QPointer<IndexBuilder>(this), [kind](IndexBuilder& builder) { builder.runNextUpdate(kind); });
    }
}

void IndexBuilder::runNextUpdate(const IndexKind& kind)
{
    const auto chain = perKindChain.value(kind);
    if (!chain) {
        return;
    }
    // The flag drops only once the queue is empty, which lets the next updateForMeeting start a
    // new runner.
    if (chain->pending.isEmpty()) {
        chain->running = false;
        return;
    }
    const QString meeting = chain->pending.takeFirst();
    runIncremental(meeting, kind, [guard = QPointer<IndexBuilder>(this), kind] {
        if (guard && guard->onUpdateEnded) {
            guard->onUpdateEnded(kind);
        }
        // Posted rather than called directly, so the handler that reported the end can return
        // first and a long queue does not nest one update inside another.
        MainThread::post(guard, [kind](IndexBuilder& builder) { builder.runNextUpdate(kind); });
    });
}

void IndexBuilder::runIncremental(const QString& meetingURL, const IndexKind& kind, std::function<void()> done)
{
    // The manifest and the dossiers' names are read on the thread pool.
    BackgroundWork::pool()->start([root = saveDir, meetingURL, kind, done, guard = QPointer<IndexBuilder>(this)] {
        const QString indexRoot = MarkdownArchivePaths::indexRoot(root, kind);
        // Without the kind's folder there is no index to update, so a single note never starts
        // one; that takes a full build. `done` is still posted, as the queue would otherwise
        // stall.
        if (!QFileInfo::exists(indexRoot)) {
            MainThread::post(done);
            return;
        }
        // The manifest keys meetings by their path below the archive, such as
        // "2026-04-28/standup.md". A note outside the archive falls back to its bare file name,
        // "standup.md".
        const QString meetingPath = relativePath(meetingURL, root).value_or(QFileInfo(meetingURL).fileName());
        const IndexManifest manifest = IndexManifest::loadOrEmpty(MarkdownArchivePaths::manifestURL(root, kind), kind);
        // A meeting already recorded costs no model call, so asking twice for the same note is
        // harmless once the first update was recorded.
        if (manifest.isProcessed(meetingPath)) {
            MainThread::post(done);
            return;
        }
        const auto snapshot = IndexManifest::aliasSnapshot(root, kind);
        MainThread::post([guard, kind, meetingPath, manifest, snapshot, done] {
            if (!guard) {
                done();
                return;
            }
            guard->startIncrementalAgent(kind, meetingPath, manifest, snapshot, done);
        });
    });
}

void IndexBuilder::startIncrementalAgent(const IndexKind& kind, const QString& meetingPath,
    const IndexManifest& manifest, const QHash<QString, QStringList>& aliasSnapshot, std::function<void()> done)
{
    const QString indexRoot = MarkdownArchivePaths::indexRoot(saveDir, kind);
    const QString manifestURL = MarkdownArchivePaths::manifestURL(saveDir, kind);
    const WikiKindSpec kindSpec = WikiKindStore::shared()->kindSpec(kind.rawValue);
    const QString systemPrompt
        = IndexSystemPrompt::buildIncremental(kindSpec, saveDir, indexRoot, meetingPath, aliasSnapshot);
    const QString promptHash = hashPrompt(systemPrompt);
    const QString promptKind = kind.rawValue + QStringLiteral("-index-incremental");

    struct Run {
        QSet<QString> written;
        AgentOutcome outcome;
        std::shared_ptr<MeetingQAAgent> agent;
        std::shared_ptr<MeetingQAAgent::Stream> agentStream;
    };
    auto run = std::make_shared<Run>();
    run->agent = makeAgent(systemPrompt, indexRoot);
    run->agentStream = run->agent->ask(IndexSystemPrompt::incrementalInitialMessage(kindSpec, meetingPath));
    const QString root = saveDir;
    const ClaudeAPIModel stampModel = model;
    run->agentStream->setHandlers(
        [run, root, stampModel, kind, promptKind, promptHash](const QAEvent& event) {
            run->outcome.observe(event);
            const auto* result = event.as<QAEvent::ToolResult>();
            if (result == nullptr || result->isError) {
                return;
            }
            if (const auto slug = extractWrittenSlug(result->summary)) {
                run->written.insert(*slug);
                augmentGeneration(root, stampModel, *slug, kind, promptKind, promptHash);
            }
        },
        [run, manifest, manifestURL, meetingPath, kind, done](const std::optional<QString>& error) {
            // Posted for the same reason as in a full build: the stream must not be destroyed
            // inside its own handler, and the reset frees the cycle with `run`.
            MainThread::post([run] {
                run->agentStream.reset();
                run->agent.reset();
            });
            // After an error or the cap the meeting stays unrecorded, so a later update can take
            // it up again, even though dossiers written so far remain.
            if (!error && !run->outcome.sawError && !run->outcome.capped) {
                // Starts from the manifest read before the agent ran; the per-kind queue keeps
                // another update from saving in between.
                IndexManifest updated = manifest;
                updated.markProcessed(meetingPath, sorted(run->written), QDateTime::currentDateTimeUtc());
                (void)updated.save(manifestURL);
                postIndexUpdated(kind);
            }
            // Called on success and failure alike, because it is what starts the next queued
            // update.
            done();
        });
}

// Returns at once; the future gets its one result when the model's stream ends. The old body comes
// from disk, and a missing or unreadable dossier counts as an empty body. The caller decides
// whether to save the merged text.
QFuture<std::expected<MergeDossierResult, QString>> IndexBuilder::mergeDossierBody(
    const IndexKind& kind, const QString& slug, const QString& canonicalName, const QString& newContent)
{
    auto promise = std::make_shared<QPromise<std::expected<MergeDossierResult, QString>>>();
    promise->start();
    QFuture<std::expected<MergeDossierResult, QString>> future = promise->future();

    const auto existing = IndexEntryFile::read(MarkdownArchivePaths::entryURL(saveDir, kind, slug));
    const QString system = IndexSystemPrompt::mergeSystemText();
    const QString user
        = IndexSystemPrompt::mergeUserText(canonicalName, existing ? existing->body : QString(), newContent);
    AnthropicProvider client = provider;
    // The extra pointer lets the end handler release the stream that owns it. Until then the
    // handler's copy of `holder` keeps the stream alive after this function returns.
    auto holder = std::make_shared<std::shared_ptr<LLMProvider::Stream>>(
        client.complete(system, { LLMMessage::userText(user) }, {}));
    auto text = std::make_shared<QString>();
    const QString modelName = rawValue(model);
    (*holder)->setHandlers(
        [text](const ProviderEvent& event) {
            if (const auto* delta = event.as<ProviderEvent::TextDelta>()) {
                *text += delta->text;
            }
        },
        [promise, holder, text, system, modelName](const std::optional<QString>& error) {
            MainThread::post([holder] { holder->reset(); });
            if (error) {
                // Text received before the error is dropped, so a half-merged body is never
                // returned as a result.
                promise->addResult(std::unexpected(*error));
            } else {
                promise->addResult(MergeDossierResult { text->trimmed(),
                    GenerationMetadata { modelName, QStringLiteral("merge-dossier-body"), hashPrompt(system),
                        QDateTime::currentDateTimeUtc() } });
            }
            promise->finish();
        });
    return future;
}

QStringList IndexBuilder::allMeetingPaths(const QString& root)
{
    QStringList paths;
    const QDir archive(root);
    if (!archive.exists()) {
        return paths;
    }
    // Unsorted here and below, because the final sort decides the order.
    for (const QFileInfo& folder : archive.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (!folder.isDir()) {
            continue;
        }
        const QDir notes(folder.filePath());
        for (const QFileInfo& entry :
            notes.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            // Compares the part after the last dot, case included: "a.b.md" is taken, "A.MD" is
            // not.
            if (entry.suffix() == QLatin1String("md")) {
                paths.append(folder.fileName() + QLatin1Char('/') + entry.fileName());
            }
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Goes by file names without reading them, so a dossier that cannot be parsed counts here although
// it covers no meeting.
int IndexBuilder::countExistingEntries(const QString& root, const IndexKind& kind)
{
    const QDir folder(MarkdownArchivePaths::indexRoot(root, kind));
    int count = 0;
    for (const QFileInfo& entry :
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (entry.suffix() == QLatin1String("md") && !entry.fileName().startsWith(QLatin1Char('_'))) {
            ++count;
        }
    }
    return count;
}

QString IndexBuilder::hashPrompt(const QString& text)
{
    // The cut is made on the raw bytes before the hex conversion, so 6 bytes become 12 digits.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(6).toHex());
}
