// One wiki generation run: the meeting note read on the main thread, the extraction with the
// local model, then the pages and the commit on the wiki's disk worker.
#include "Wiki/GeneratedWikiEngine.h"

#include "QA/AgentBackend.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Wiki/GeneratedWikiPaths.h"
#include "Wiki/LocalWikiEngine.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// An empty ProgressHandler means the caller wants no events. The check matters because calling an
// empty std::function throws std::bad_function_call.
void send(const GeneratedWikiEngine::ProgressHandler& onProgress, const GeneratedWikiProgress& event)
{
    if (onProgress) {
        onProgress(event);
    }
}

} // namespace

QThreadPool& GeneratedWikiEngine::diskPool()
{
    // The static pointer is set once, on the first call, and the pool is never deleted, so no pool
    // destructor runs at exit to wait for a job.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        // With one thread, jobs from different runs can't overlap, so the reads and merges of one
        // writePages call aren't mixed with those of another. Raising the count would let two runs
        // read the same page and overwrite each other's bullets.
        made->setMaxThreadCount(1);
        made->setObjectName(QStringLiteral("VorntSaffel.wiki"));
        return made;
    }();
    return *pool;
}

std::optional<QString> GeneratedWikiEngine::meetingPath(const QString& meetingURL) const
{
    const auto relative = relativePath(meetingURL, archiveRoot_);
    // An empty relative path names no note below the archive root, so it is refused in the same
    // way as a path outside the archive.
    if (!relative || relative->isEmpty()) {
        return std::nullopt;
    }
    return relative;
}

// Blocking file work, which generate() runs on diskPool(). The first error ends the call before
// commitWiki is reached, so a commit is attempted only when each planned page was written.
std::expected<GeneratedWikiEngine::WrittenPages, QString> GeneratedWikiEngine::writePages(
    const PagePlan& plan, const ProgressHandler& onProgress) const
{
    send(onProgress, GeneratedWikiProgress::status(QStringLiteral("Writing 2vo Vorez pages")));
    if (auto root = ensureWikiRoot(); !root) {
        return std::unexpected(root.error());
    }
    QList<Entity> entities;
    // Entities are renamed to their existing page names before the overview is written, so its
    // links and the entity pages use the same names.
    for (const Entity& entity : plan.entities) {
        entities << canonicalizedEntity(entity);
    }
    // This one set decides both which topics the overview links and which topic pages are written
    // below, so a linked topic gets its page in the same run.
    const QSet<QString> connectors = connectorTopicNames(plan.topics, plan.meetingPath);

    WrittenPages written;
    const auto overview
        = writeMeetingOverview(plan.title, plan.date, plan.meetingPath, entities, plan.topics, plan.claims, connectors);
    if (!overview) {
        return std::unexpected(overview.error());
    }
    written.overviewURL = *overview;
    QStringList touched { *overview };
    send(onProgress, GeneratedWikiProgress::saved(*overview));

    // The result is inverted: an empty optional means the page was saved and noted in `touched`, a
    // value is the error text to hand back.
    const auto keep = [&](const std::expected<QString, QString>& url) -> std::optional<QString> {
        if (!url) {
            return url.error();
        }
        touched << *url;
        send(onProgress, GeneratedWikiProgress::saved(*url));
        return std::nullopt;
    };
    for (const Entity& entity : entities) {
        // The plan title is passed twice, as the meeting's title and as the overview's, because
        // the overview page carries the meeting's title and the bullets link to it by that name.
        if (auto failed = keep(writeEntityPage(entity, plan.title, plan.title, plan.meetingPath))) {
            return std::unexpected(*failed);
        }
    }
    for (const Topic& topic : plan.topics) {
        // The set holds normalized keys, so the raw topic text would miss. A topic whose key is
        // empty is never in the set and gets no page.
        if (!connectors.contains(WikiEntityResolver::normalize(topic.topic))) {
            continue;
        }
        if (auto failed = keep(writeTopicPage(topic, plan.title, plan.title, plan.meetingPath))) {
            return std::unexpected(*failed);
        }
    }
    for (const Claim& claim : plan.claims) {
        if (!claim.indexCandidate) {
            continue;
        }
        if (auto failed = keep(writeClaimPage(claim, plan.title, plan.title, plan.meetingPath))) {
            return std::unexpected(*failed);
        }
    }

    send(onProgress, GeneratedWikiProgress::status(QStringLiteral("Saving Git history")));
    // The commit's outcome comes back as text in the result. Nothing here turns it into a failed
    // run.
    written.gitMessage = commitWiki(touched, plan.title);
    // Two entities or topics can resolve to the same page and add its path twice, so the reported
    // list is reduced to distinct paths.
    written.touchedURLs = uniqueURLs(touched);
    return written;
}

// The early checks may return a future that has already finished with an error. Otherwise the call
// returns once the extraction is started, and the promise is completed later by `fail` or by the
// block that writeOnDisk posts.
QFuture<GeneratedWikiEngine::RunResult> GeneratedWikiEngine::generate(
    const QString& meetingURL, ProgressHandler onProgress, ReviewHandler review, std::stop_token stop)
{
    // QPromise can't be copied, yet the copyable callbacks below need it, so they share it through
    // a pointer. Each path must add one result and then finish.
    auto promise = std::make_shared<QPromise<RunResult>>();
    promise->start();
    QFuture<RunResult> future = promise->future();
    const auto fail = [promise](GeneratedWikiError error) {
        promise->addResult(std::unexpected(std::move(error)));
        promise->finish();
    };

    const auto path = meetingPath(meetingURL);
    if (!path) {
        fail(GeneratedWikiError::outsideArchive());
        return future;
    }
    send(onProgress, GeneratedWikiProgress::status(QStringLiteral("Reading source meeting")));
    QFile file(meetingURL);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(GeneratedWikiError::unreadableNote(QStringLiteral("%1: %2").arg(meetingURL, file.errorString())));
        return future;
    }
    // Bytes that don't decode end the run here, so the model and the pages never get text from a
    // damaged decode.
    const auto decoded = GeneratedWikiPaths::decodeUtf8(file.readAll());
    if (!decoded) {
        fail(GeneratedWikiError::unreadableNote(QStringLiteral("%1: the note is not UTF-8 text.").arg(meetingURL)));
        return future;
    }
    const QString meetingText = *decoded;
    const QStringList lines = meetingText.split(QLatin1Char('\n'));
    PagePlan plan;
    plan.meetingPath = *path;
    // Without a title in the text the file name is used, cut at its last dot only:
    // "weekly.sync.md" gives "weekly.sync".
    plan.title = LocalWikiEngine::extractTitle(lines).value_or(QFileInfo(meetingURL).completeBaseName());
    plan.date = LocalWikiEngine::extractDate(lines, *path);

    send(onProgress, GeneratedWikiProgress::status(QStringLiteral("Extracting meeting intelligence")));
    auto extraction = extractMeetingIntelligence(plan.title, meetingText, onProgress, stop);
    // The lambda is mutable because it fills its own captured copy of `plan` with the extracted
    // items.
    FutureCallback::whenFinished(extraction, nullptr, [=, this](QFuture<ExtractionResult> done) mutable {
        const auto extracted = FutureCallback::resultOf(done);
        // stopped during the model call: whatever the call gave is dropped
        if (!extracted || stop.stop_requested()) {
            return fail(GeneratedWikiError::cancelled());
        }
        // This comes after the stop check, so a run that was stopped reports a cancellation even
        // if the model call also returned an error.
        if (!extracted->has_value()) {
            return fail(GeneratedWikiError::model(extracted->error()));
        }
        const MeetingIntelligence& intelligence = **extracted;
        plan.entities = intelligence.entities;
        plan.topics = intelligence.topics;
        plan.claims = intelligence.claims;
        const QAUsage usage = QAUsage::local(AgentBackend::localDisplayName(modelKind_) + QStringLiteral(" (local)"),
            intelligence.inputTokens, intelligence.outputTokens);

        // The disk work runs on the disk worker; its events hop back to the main thread in the
        // order they happen, and the result follows the last of them. `prepare` runs there first.
        const auto forward = [onProgress](const GeneratedWikiProgress& event) {
            // The event arrives by reference and may be gone when the main thread gets to it, so
            // the posted block holds its own copy.
            MainThread::post([onProgress, event] { send(onProgress, event); });
        };
        const auto writeOnDisk
            = [this, forward, promise, usage](PagePlan pages, std::function<void(PagePlan&)> prepare) {
                  (void)QtConcurrent::run(&diskPool(), [this, pages, prepare, forward, promise, usage]() mutable {
                      std::expected<WrittenPages, QString> written;
                      try {
                          if (prepare) {
                              prepare(pages);
                          }
                          written = writePages(pages, forward);
                      } catch (const std::exception& error) {
                          written = std::unexpected(
                              QStringLiteral("Writing the 2vo Vorez pages failed: ") + QString::fromUtf8(error.what()));
                      }
                      MainThread::post([promise, written = std::move(written), usage] {
                          if (!written) {
                              promise->addResult(std::unexpected(GeneratedWikiError::write(written.error())));
                          } else {
                              promise->addResult(GeneratedWikiResult {
                                  written->overviewURL, written->touchedURLs, written->gitMessage, usage });
                          }
                          promise->finish();
                      });
                  });
              };
        // Without a review handler the extracted items are written as they are, and the empty
        // `prepare` is skipped.
        if (!review) {
            return writeOnDisk(plan, {});
        }

        send(onProgress,
            GeneratedWikiProgress::status(QStringLiteral("Reviewing extracted entities, topics, and claims")));
        // the draft reads every wiki folder: on the disk worker too
        (void)QtConcurrent::run(&diskPool(), [=, this] {
            const GeneratedWikiReviewDraft draft
                = makeReviewDraft(plan.title, plan.meetingPath, meetingText, plan.entities, plan.topics, plan.claims);
            // The handler is called back on the main thread and answers with a future, so the disk
            // worker is free while the user decides. Jobs of other runs may use it in between.
            MainThread::post([=, this] {
                auto answer = review(draft);
                FutureCallback::whenFinished(answer, nullptr, [=, this](QFuture<GeneratedWikiReviewDecision> answered) {
                    const auto decision = FutureCallback::resultOf(answered);
                    // a run stopped while the user reviewed files and writes nothing
                    if (!decision || stop.stop_requested()) {
                        return fail(GeneratedWikiError::cancelled());
                    }
                    // The decision is applied in the same disk job as the writing, so no other job
                    // on that pool can come between the two. The draft goes along because the
                    // decision is read against what the user was shown.
                    writeOnDisk(plan, [this, draft, decision = *decision](PagePlan& pages) {
                        recordFilingDecisions(draft, decision);
                        ReviewedItems reviewed
                            = applyReview(decision, pages.entities, pages.topics, pages.claims, draft);
                        pages.entities = std::move(reviewed.entities);
                        pages.topics = std::move(reviewed.topics);
                        pages.claims = std::move(reviewed.claims);
                    });
                });
            });
        });
    });
    return future;
}
