/*
 * Builds and updates the index of one wiki kind with a local model. Full builds, which report
 * through a stream, and updates after a single meeting, which report nothing, both pass through
 * enqueue, so jobs of the same kind run one at a time. Each job gets a meeting's card, scans it
 * for mentions, groups the names across meetings, writes the pages of the groups concerned and
 * records the meeting in the manifest last. The steps are chained by callbacks, so they check that
 * the engine still exists before they use it.
 */
#include "Wiki/LocalWikiEngine.h"

#include "Cleanup/TextCleanupManager.h"
#include "Indexing/IndexBuilder.h"
#include "Indexing/IndexEntryFile.h"
#include "Indexing/IndexManifest.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/MeetingCardStore.h"
#include "Indexing/WikiKindStore.h"
#include "QA/AgentBackend.h"
#include "Support/AsyncLoop.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/Notifications.h"
#include "Support/UnicodeText.h"
#include "Wiki/LocalWikiPrompts.h"
#include "Wiki/VorntSaffelHistoryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// What a full build reads from the disk before it starts.
struct Plan {
    QStringList meetingPaths;
    IndexManifest manifest;
};

} // namespace

// Members are initialized in the order the class declares them, so cleanupManager_ has to be
// declared before llm_. Otherwise it would copy a pointer that had already been moved away, and
// hold null.
LocalWikiEngine::LocalWikiEngine(std::shared_ptr<TextCleanupManager> cleanupManager, QString saveDir,
    LocalCleanupModelKind modelKind, QObject* parent)
    : QObject(parent)
    , cleanupManager_(cleanupManager)
    , saveDir_(std::move(saveDir))
    , modelKind_(modelKind)
    , llm_(std::move(cleanupManager), modelKind)
{
}

QString LocalWikiEngine::modelDisplayName() const
{
    return AgentBackend::localDisplayName(modelKind_) + QStringLiteral(" (local)");
}

QString LocalWikiEngine::cancellationDescription()
{
    return QStringLiteral("The build was stopped.");
}

QString LocalWikiEngine::pagePromptHash(const IndexKind& kind)
{
    return pagePromptHash(kind.kindSpec());
}

QString LocalWikiEngine::pagePromptHash(const WikiKindSpec& kindSpec)
{
    // Hashes the system prompt of the overview section as built for this kind, so the hash follows
    // changes to that prompt's wording and to the parts of the kind's spec that go into it.
    return IndexBuilder::hashPrompt(
        LocalWikiPrompts::narrativeSystem(LocalWikiPrompts::NarrativeSection::overview, kindSpec));
}

// --- Estimate --------------------------------------------------------------------------------

QFuture<std::expected<IndexBuildEstimate, QString>> LocalWikiEngine::estimateBuildCost(const IndexKind& kind)
{
    // Copied here so that the worker never touches the engine, which may be destroyed before the
    // task runs.
    const QString root = saveDir_;
    const QString modelName = modelDisplayName();
    return QtConcurrent::run(
        BackgroundWork::pool(), [root, kind, modelName]() -> std::expected<IndexBuildEstimate, QString> {
            const QStringList paths = IndexBuilder::allMeetingPaths(root);
            const IndexManifest manifest
                = IndexManifest::loadOrEmpty(MarkdownArchivePaths::manifestURL(root, kind), kind);
            // Counted over the meetings found on disk, not over the manifest, so a record of a
            // deleted meeting cannot push the processed count past the total.
            const int processed = int(std::count_if(
                paths.begin(), paths.end(), [&](const QString& path) { return manifest.isProcessed(path); }));
            return IndexBuildEstimate { int(paths.size()), processed, IndexBuilder::countExistingEntries(root, kind), 0,
                0, modelName };
        });
}

// --- Per-kind chain --------------------------------------------------------------------------

void LocalWikiEngine::enqueue(const IndexKind& kind, Job job)
{
    // Jobs of one kind run strictly in turn, while jobs of different kinds may overlap. A job has
    // to call the function it is given exactly once, when it is done: without that call the kind
    // stays busy and its waiting jobs never start, and a second call would start another job too
    // early.
    Chain& chain = perKindChain[kind];
    if (chain.running) {
        chain.waiting.append(std::move(job));
        return;
    }
    // Set before the job starts, so a job that enqueues another one of its own kind finds the
    // chain busy and gets queued instead of running inside itself.
    chain.running = true;
    QPointer<LocalWikiEngine> guard(this);
    // Held by a shared pointer so that the function can refer to itself: the end of each waiting
    // job calls it again to start the one after.
    const auto runNext = std::make_shared<std::function<void()>>();
    *runNext = [guard, kind, runNext] {
        if (!guard) {
            return;
        }
        // Looked up by kind at each step, so no reference into the container has to stay valid
        // while a job runs.
        Chain& current = guard->perKindChain[kind];
        if (current.waiting.isEmpty()) {
            current.running = false;
            *runNext = nullptr;
            return;
        }
        Job next = current.waiting.takeFirst();
        // Each job's end goes through the event loop, so a chain never nests its jobs.
        next([guard, runNext] {
            QMetaObject::invokeMethod(
                guard,
                [runNext] {
                    if (*runNext)
                        (*runNext)();
                },
                Qt::QueuedConnection);
        });
    };
    // The first job starts inside the caller's own call; the jobs that had to wait start from the
    // event loop.
    job([guard, runNext] {
        QMetaObject::invokeMethod(
            guard,
            [runNext] {
                if (*runNext)
                    (*runNext)();
            },
            Qt::QueuedConnection);
    });
}

bool LocalWikiEngine::isChainIdle(const IndexKind& kind) const
{
    // Searches without inserting: a kind that never had a job has no chain yet and counts as idle.
    const auto it = perKindChain.constFind(kind);
    return it == perKindChain.constEnd() || !it->running;
}

// --- Full build ------------------------------------------------------------------------------

std::shared_ptr<IndexBuilding::BuildStream> LocalWikiEngine::buildFullIndex(const IndexKind& kind)
{
    QPointer<LocalWikiEngine> guard(this);
    return BuildStream::make([guard, kind](BuildStream& stream, BuildStream::Continuation continuation) {
        // Copies of a stop source share one state, so a stop requested by the stream's handler
        // reaches the token the build is given.
        std::stop_source stop;
        stream.setTerminationHandler([stop]() mutable { stop.request_stop(); });
        // Posted to the application object, so the job is enqueued on that object's thread
        // whichever thread the stream is started from.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, kind, continuation, stop] {
                if (!guard) {
                    // The stream is closed even though no build will run; otherwise its reader
                    // would wait for events that never come.
                    return continuation.finish();
                }
                guard->enqueue(kind, [guard, kind, continuation, stop](std::function<void()> finished) {
                    // Asked again when the job's turn comes: a build stopped while it waited
                    // closes its stream and passes the chain on without doing any work.
                    if (!guard || stop.stop_requested()) {
                        continuation.finish();
                        return finished();
                    }
                    guard->runFullBuild(kind, continuation, stop.get_token(), std::move(finished));
                });
            },
            Qt::QueuedConnection);
    });
}

void LocalWikiEngine::runFullBuild(
    const IndexKind& kind, BuildStream::Continuation continuation, std::stop_token stop, std::function<void()> finished)
{
    // Closes the reader's stream, then lets the chain go on to its next job. A path that ended the
    // build without this would leave the reader waiting and the kind busy.
    const auto end = [continuation, finished] {
        continuation.finish();
        finished();
    };
    const QString folder = MarkdownArchivePaths::indexRoot(saveDir_, kind);
    // mkpath also succeeds when the folder is already there, so later builds of the same kind pass
    // this check too.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        continuation.yield(IndexBuildEvent::error(QStringLiteral("Couldn't create index directory: ")
            + QStringLiteral("Could not create the folder %1.").arg(folder)));
        return end();
    }
    QPointer<LocalWikiEngine> guard(this);
    const QString root = saveDir_;
    auto planned = QtConcurrent::run(BackgroundWork::pool(), [root, kind] {
        return Plan { IndexBuilder::allMeetingPaths(root),
            IndexManifest::loadOrEmpty(MarkdownArchivePaths::manifestURL(root, kind), kind) };
    });
    FutureCallback::whenFinished(planned, this, [guard, kind, continuation, stop, end](QFuture<Plan> future) {
        const auto plan = FutureCallback::resultOf(future);
        if (!guard || !plan || stop.stop_requested()) {
            return end();
        }
        // Shared by the callbacks below, so the marks set at the end go into the same manifest
        // that is then saved.
        auto manifest = std::make_shared<IndexManifest>(plan->manifest);
        QStringList pending;
        for (const QString& path : plan->meetingPaths) {
            if (!manifest->isProcessed(path)) {
                pending.append(path);
            }
        }
        // Having nothing to do is a success: the reader gets `completed` here, just as after a
        // build that wrote pages.
        if (pending.isEmpty()) {
            continuation.yield(IndexBuildEvent::status(QStringLiteral("Index is up to date — nothing to process.")));
            continuation.yield(IndexBuildEvent::completed());
            return end();
        }
        const int total = int(plan->meetingPaths.size());
        // Progress is measured against the whole archive: with 10 meetings of which 4 are pending,
        // it starts at 6 and reaches 10 after four steps.
        auto done = std::make_shared<int>(total - int(pending.size()));
        continuation.yield(IndexBuildEvent::meetingsProcessed(*done, total));
        // Collects the meetings that got a card in this run. The list later decides which groups
        // are rewritten and which meetings are marked, so a skipped meeting never enters the
        // manifest and is tried again by the next build.
        auto newCards = std::make_shared<QList<MeetingCard>>();
        // Tells the loop's final callback that a step has already ended the build, so that the
        // stream and the chain are not ended a second time.
        auto stopped = std::make_shared<bool>(false);

        AsyncLoop::run(
            int(pending.size()),
            [guard, kind, continuation, stop, pending, done, total, newCards, stopped, end](
                int index, std::function<void()> next) {
                if (!guard || stop.stop_requested()) {
                    *stopped = true;
                    return end();
                }
                const QString path = pending[index];
                continuation.yield(IndexBuildEvent::status(QStringLiteral("Digesting ") + path));
                guard->ensureCard(
                    path, stop, [guard, kind, continuation, stop, path, done, total, newCards, next](CardResult card) {
                        // Runs for digested and skipped meetings alike, so the count still reaches
                        // the total. The loop moves on only when next is called.
                        const auto advance = [continuation, done, total, next] {
                            ++*done;
                            continuation.yield(IndexBuildEvent::meetingsProcessed(*done, total));
                            next();
                        };
                        if (!guard) {
                            return;
                        }
                        if (!card) {
                            // One unreadable or failed meeting does not end the build. The reason
                            // is reported unless the build was stopped, since the error may then
                            // be no more than the stop itself.
                            if (!stop.stop_requested()) {
                                continuation.yield(IndexBuildEvent::status(
                                    QStringLiteral("Skipped ") + path + QStringLiteral(": ") + card.error()));
                            }
                            return advance();
                        }
                        guard->ensureMentionScan(
                            *card, kind, continuation, stop, [newCards, advance](MeetingCard scanned) {
                                // Added even when the scan has not listed this kind as scanned;
                                // that is checked later, before the meeting is marked as
                                // processed.
                                newCards->append(std::move(scanned));
                                advance();
                            });
                    });
            },
            [guard, kind, continuation, stop, pending, manifest, newCards, stopped, end] {
                if (*stopped) {
                    return;
                }
                if (!guard || stop.stop_requested()) {
                    return end();
                }
                continuation.yield(IndexBuildEvent::status(QStringLiteral("Resolving ")
                    + kind.kindSpec().displayName.toLower() + QStringLiteral(" across meetings…")));
                const QString root = guard->saveDir_;
                // Grouping works on the cards loaded from the archive, not on newCards alone, so a
                // name from a new meeting can be matched with names from earlier ones.
                auto loaded = loadGroupingInputs(root, kind);
                FutureCallback::whenFinished(loaded, guard,
                    [guard, kind, continuation, stop, pending, manifest, newCards, end](
                        QFuture<GroupingInputs> future) {
                        const GroupingInputs inputs = FutureCallback::resultOf(future).value_or(GroupingInputs {});
                        // The lambda below captures `cards` by value, which gives it a list of its
                        // own although this is a reference into `inputs`, gone by the time the
                        // groups arrive.
                        const QList<MeetingCard>& cards = inputs.cards;
                        guard->groupEntities(kind, cards, inputs.aliases, stop,
                            [guard, kind, continuation, stop, pending, manifest, newCards, cards, end](
                                QList<EntityGroup> groups) {
                                if (!guard || stop.stop_requested()) {
                                    return end();
                                }
                                QSet<QString> newPaths;
                                for (const MeetingCard& card : *newCards) {
                                    newPaths.insert(card.meetingPath);
                                }
                                // Only groups that include a meeting from this run need new pages:
                                // if C is new, a group over A and C is written again, and one over
                                // A and B is left as it is.
                                QList<EntityGroup> affected;
                                for (const EntityGroup& group : groups) {
                                    if (group.meetingPaths.intersects(newPaths)) {
                                        affected.append(group);
                                    }
                                }
                                // Sorting by name makes the writing order independent of the order
                                // in which the groups came back.
                                std::stable_sort(
                                    affected.begin(), affected.end(), [](const EntityGroup& a, const EntityGroup& b) {
                                        return a.canonicalName < b.canonicalName;
                                    });
                                guard->writeGroups(kind, affected, cards, continuation, stop,
                                    [guard, kind, continuation, pending, manifest, newCards, end](
                                        bool wasStopped, QStringList) {
                                        // A stop during writing skips the manifest. Pages already
                                        // written stay, but the meetings remain pending, so the
                                        // next build goes through them again.
                                        if (!guard || wasStopped) {
                                            return end();
                                        }
                                        const QDateTime now = QDateTime::currentDateTimeUtc();
                                        manifest->builtAt = now;
                                        for (const MeetingCard& card : *newCards) {
                                            // A card without this kind in scannedKinds was not
                                            // fully scanned, so its meeting stays unmarked and
                                            // comes up again in the next build.
                                            if (pending.contains(card.meetingPath)
                                                && card.scannedKinds.contains(kind.rawValue)) {
                                                manifest->markProcessed(card.meetingPath, {}, now);
                                            }
                                        }
                                        const auto saved
                                            = manifest->save(MarkdownArchivePaths::manifestURL(guard->saveDir_, kind));
                                        // When the save fails, the pages are on disk but their
                                        // meetings are still unrecorded. The reader gets an error
                                        // in place of `completed`, and no update signal goes out.
                                        if (!saved) {
                                            continuation.yield(IndexBuildEvent::error(
                                                QStringLiteral("Built, but failed to save manifest: ")
                                                + saved.error()));
                                            return end();
                                        }
                                        continuation.yield(
                                            IndexBuildEvent::usage(QAUsage::local(guard->modelDisplayName(), 0, 0)));
                                        continuation.yield(IndexBuildEvent::completed());
                                        end();
                                        // end() only posts the start of the next job to the event
                                        // loop and does not run it within this call.
                                        Q_EMIT Notifications::instance().indexUpdated(QVariant::fromValue(kind));
                                    });
                            });
                    });
            });
    });
}

// Writes the pages one after another and hands `done` the slugs of those that succeeded. Without a
// stream, as in the update after one meeting, no progress is sent and the stop token is not
// checked between pages. Groups and cards are taken by value because the steps go on after this
// call has returned.
void LocalWikiEngine::writeGroups(const IndexKind& kind, QList<EntityGroup> groups, QList<MeetingCard> cards,
    std::optional<BuildStream::Continuation> continuation, std::stop_token stop,
    std::function<void(bool stopped, QStringList slugs)> done)
{
    QPointer<LocalWikiEngine> guard(this);
    auto slugs = std::make_shared<QStringList>();
    auto stopped = std::make_shared<bool>(false);
    AsyncLoop::run(
        int(groups.size()),
        [guard, kind, groups, cards, continuation, stop, slugs, stopped, done](int index, std::function<void()> next) {
            if (!guard || (continuation && stop.stop_requested())) {
                *stopped = true;
                return done(true, *slugs);
            }
            const EntityGroup& group = groups[index];
            if (continuation) {
                continuation->yield(IndexBuildEvent::status(QStringLiteral("Writing ") + group.canonicalName));
            }
            guard->updateEntityPage(kind, group, cards, stop, [continuation, group, slugs, next](SlugResult slug) {
                // A page that fails is reported if there is a stream, and its slug is left out of
                // the result. The loop continues in both cases, so one bad page does not hold up
                // the rest.
                if (slug) {
                    slugs->append(*slug);
                    if (continuation) {
                        continuation->yield(IndexBuildEvent::entryWritten(*slug, group.canonicalName));
                    }
                } else if (continuation) {
                    continuation->yield(IndexBuildEvent::status(
                        QStringLiteral("Failed ") + group.canonicalName + QStringLiteral(": ") + slug.error()));
                }
                next();
            });
        },
        [slugs, stopped, done] {
            // A stopped run has already called `done` from inside the loop; this keeps it to a
            // single call.
            if (!*stopped) {
                done(false, *slugs);
            }
        });
}

// --- Update after one meeting ----------------------------------------------------------------

void LocalWikiEngine::updateForMeeting(const QString& meetingPath, const IndexKind& kind)
{
    QPointer<LocalWikiEngine> guard(this);
    // Queued like a full build, so that the two never work on the pages and the manifest of one
    // kind at the same time.
    enqueue(kind, [guard, meetingPath, kind](std::function<void()> finished) {
        if (!guard) {
            return finished();
        }
        guard->runIncremental(meetingPath, kind, std::move(finished));
    });
}

void LocalWikiEngine::runIncremental(const QString& meetingURL, const IndexKind& kind, std::function<void()> finished)
{
    // Without an index folder, which the full build creates, the update does nothing; it does not
    // start an index from a single meeting.
    if (!QFileInfo(MarkdownArchivePaths::indexRoot(saveDir_, kind)).isDir()) {
        return finished();
    }
    // Cards and manifest entries go by the path relative to the archive, so a note without such a
    // path cannot be recorded.
    const auto path = relativePath(meetingURL, saveDir_);
    if (!path) {
        return finished();
    }
    const QString manifestPath = MarkdownArchivePaths::manifestURL(saveDir_, kind);
    // A recorded meeting is not handled twice: a repeated call for the same note ends here, before
    // any model work.
    if (IndexManifest::loadOrEmpty(manifestPath, kind).isProcessed(*path)) {
        return finished();
    }
    QPointer<LocalWikiEngine> guard(this);
    // A default stop token has no source behind it and never reports a stop, so the helpers shared
    // with the full build run to their end.
    const std::stop_token never;
    ensureCard(*path, never, [guard, kind, path = *path, manifestPath, finished, never](CardResult card) {
        if (!guard || !card) {
            return finished();
        }
        guard->ensureMentionScan(
            *card, kind, std::nullopt, never, [guard, kind, path, manifestPath, finished, never](MeetingCard scanned) {
                // An unfinished scan leaves the meeting unrecorded, so a later update or full
                // build can pick it up.
                if (!guard || !scanned.scannedKinds.contains(kind.rawValue)) {
                    return finished();
                }
                const auto record = [guard, kind, path, manifestPath](const QStringList& slugs) {
                    // Loaded again right before the change, not carried over from the check at the
                    // start, so that what was saved during the long model steps is not overwritten
                    // with old contents.
                    IndexManifest manifest = IndexManifest::loadOrEmpty(manifestPath, kind);
                    manifest.markProcessed(path, slugs, QDateTime::currentDateTimeUtc());
                    (void)manifest.save(manifestPath);
                };
                // A meeting that mentions nothing of this kind is still recorded, with no slugs,
                // so it is not scanned again. Grouping, page writing and the update signal are all
                // skipped.
                if (scanned.entityNames(kind.rawValue).isEmpty()) {
                    record({});
                    return finished();
                }
                const QString root = guard->saveDir_;
                auto loaded = loadGroupingInputs(root, kind);
                FutureCallback::whenFinished(
                    loaded, guard, [guard, kind, path, finished, record, never](QFuture<GroupingInputs> future) {
                        const GroupingInputs inputs = FutureCallback::resultOf(future).value_or(GroupingInputs {});
                        const QList<MeetingCard>& cards = inputs.cards;
                        guard->groupEntities(kind, cards, inputs.aliases, never,
                            [guard, kind, path, cards, finished, record, never](QList<EntityGroup> groups) {
                                if (!guard) {
                                    return finished();
                                }
                                QList<EntityGroup> touched;
                                // Grouping covers the whole archive, but only groups that name
                                // this meeting are written: if 2 of 40 do, 2 pages change.
                                for (const EntityGroup& group : groups) {
                                    if (group.meetingPaths.contains(path)) {
                                        touched.append(group);
                                    }
                                }
                                guard->writeGroups(kind, touched, cards, std::nullopt, never,
                                    [kind, finished, record](bool, QStringList slugs) {
                                        // The slugs arrive in the order the pages were written;
                                        // sorting makes the recorded list independent of it.
                                        slugs.sort();
                                        // The meeting is recorded before the signal goes out, so
                                        // listeners look at the manifest after the update. The
                                        // chain is released last.
                                        record(slugs);
                                        Q_EMIT Notifications::instance().indexUpdated(QVariant::fromValue(kind));
                                        finished();
                                    });
                            });
                    });
            });
    });
}

// --- Note text -------------------------------------------------------------------------------

namespace {

QString trimmedBlanksAndQuotes(const QString& text)
{
    // Blanks around the quotes go first, then the quotes; blanks inside them stay, so ` " Plan "`
    // keeps one space on each side of `Plan`.
    return UnicodeText::trimmed(UnicodeText::trimmedBlanks(text), [](QChar c) { return c == QLatin1Char('"'); });
}

} // namespace

std::optional<QString> LocalWikiEngine::extractTitle(const QStringList& lines)
{
    // The first usable line among the first 30 wins, in either form. An empty `title:` is passed
    // over, so `title: ""` followed by `# Weekly` gives `Weekly`. A shorter note is simply
    // searched to its end.
    for (const QString& line : lines.mid(0, 30)) {
        if (line.startsWith(QStringLiteral("title:"))) {
            const QString value = trimmedBlanksAndQuotes(line.mid(6));
            if (!value.isEmpty()) {
                return value;
            }
        } else if (line.startsWith(QStringLiteral("# "))) {
            return UnicodeText::trimmedBlanks(line.mid(2));
        }
    }
    return std::nullopt;
}

QString LocalWikiEngine::extractDate(const QStringList& lines, const QString& meetingPath)
{
    for (const QString& line : lines.mid(0, 15)) {
        if (line.startsWith(QStringLiteral("date:"))) {
            const QString value = trimmedBlanksAndQuotes(line.mid(5));
            // Ten characters are the length of YYYY-MM-DD. A longer value is cut to them, so
            // `YYYY-MM-DDThh:mm` loses its time, and a shorter one is ignored.
            if (value.size() >= 10) {
                return value.left(10);
            }
        }
    }
    // Falls back on the first part of the path when it is exactly ten characters long, as in
    // `YYYY-MM-DD/note.md`. With neither source the result is an empty string, so callers have to
    // allow for a missing date.
    const QStringList pieces = meetingPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty() && pieces.first().size() == 10) {
        return pieces.first();
    }
    return QString();
}

std::optional<QString> LocalWikiEngine::relativePath(const QString& filePath, const QString& root)
{
    // Uses the history store's rule, so that both name a note by the same relative path.
    return VorntSaffelHistoryStore::relativePath(filePath, root);
}
