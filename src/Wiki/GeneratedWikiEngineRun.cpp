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

void send(const GeneratedWikiEngine::ProgressHandler& onProgress, const GeneratedWikiProgress& event)
{
    if (onProgress) {
        onProgress(event);
    }
}

} // namespace

QThreadPool& GeneratedWikiEngine::diskPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(1);
        made->setObjectName(QStringLiteral("VorntSaffel.wiki"));
        return made;
    }();
    return *pool;
}

std::optional<QString> GeneratedWikiEngine::meetingPath(const QString& meetingURL) const
{
    const auto relative = relativePath(meetingURL, archiveRoot_);
    if (!relative || relative->isEmpty()) {
        return std::nullopt;
    }
    return relative;
}

std::expected<GeneratedWikiEngine::WrittenPages, QString> GeneratedWikiEngine::writePages(const PagePlan& plan,
                                                                                          const ProgressHandler& onProgress) const
{
    send(onProgress, GeneratedWikiProgress::status(QStringLiteral("Writing 2vo Vorez pages")));
    if (auto root = ensureWikiRoot(); !root) {
        return std::unexpected(root.error());
    }
    QList<Entity> entities;
    for (const Entity& entity : plan.entities) {
        entities << canonicalizedEntity(entity);
    }
    const QSet<QString> connectors = connectorTopicNames(plan.topics, plan.meetingPath);

    WrittenPages written;
    const auto overview = writeMeetingOverview(plan.title, plan.date, plan.meetingPath, entities, plan.topics, plan.claims, connectors);
    if (!overview) {
        return std::unexpected(overview.error());
    }
    written.overviewURL = *overview;
    QStringList touched{*overview};
    send(onProgress, GeneratedWikiProgress::saved(*overview));

    const auto keep = [&](const std::expected<QString, QString>& url) -> std::optional<QString> {
        if (!url) {
            return url.error();
        }
        touched << *url;
        send(onProgress, GeneratedWikiProgress::saved(*url));
        return std::nullopt;
    };
    for (const Entity& entity : entities) {
        if (auto failed = keep(writeEntityPage(entity, plan.title, plan.title, plan.meetingPath))) {
            return std::unexpected(*failed);
        }
    }
    for (const Topic& topic : plan.topics) {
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
    written.gitMessage = commitWiki(touched, plan.title);
    written.touchedURLs = uniqueURLs(touched);
    return written;
}

QFuture<GeneratedWikiEngine::RunResult> GeneratedWikiEngine::generate(const QString& meetingURL, ProgressHandler onProgress,
                                                                      std::stop_token stop)
{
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
    const auto decoded = GeneratedWikiPaths::decodeUtf8(file.readAll());
    if (!decoded) {
        fail(GeneratedWikiError::unreadableNote(QStringLiteral("%1: the note is not UTF-8 text.").arg(meetingURL)));
        return future;
    }
    const QString meetingText = *decoded;
    const QStringList lines = meetingText.split(QLatin1Char('\n'));
    PagePlan plan;
    plan.meetingPath = *path;
    plan.title = LocalWikiEngine::extractTitle(lines).value_or(QFileInfo(meetingURL).completeBaseName());
    plan.date = LocalWikiEngine::extractDate(lines, *path);

    send(onProgress, GeneratedWikiProgress::status(QStringLiteral("Extracting meeting intelligence")));
    auto extraction = extractMeetingIntelligence(plan.title, meetingText, onProgress, stop);
    FutureCallback::whenFinished(extraction, nullptr, [this, promise, fail, onProgress, plan](QFuture<ExtractionResult> done) mutable {
        const auto extracted = FutureCallback::resultOf(done);
        if (!extracted) {
            return fail(GeneratedWikiError::cancelled());
        }
        if (!extracted->has_value()) {
            return fail(GeneratedWikiError::model(extracted->error()));
        }
        const MeetingIntelligence& intelligence = **extracted;
        plan.entities = intelligence.entities;
        plan.topics = intelligence.topics;
        plan.claims = intelligence.claims;
        const QAUsage usage = QAUsage::local(AgentBackend::localDisplayName(modelKind_) + QStringLiteral(" (local)"),
                                             intelligence.inputTokens, intelligence.outputTokens);

        // The pages and the commit run on the disk worker; its events hop back to the main thread
        // in the order they happen, and the result follows the last of them.
        const auto forward = [onProgress](const GeneratedWikiProgress& event) {
            MainThread::post([onProgress, event] { send(onProgress, event); });
        };
        // the run's end arrives through the promise, not this future
        (void)QtConcurrent::run(&diskPool(), [this, plan, forward, promise, usage] {
            std::expected<WrittenPages, QString> pages;
            try {
                pages = writePages(plan, forward);
            } catch (const std::exception& error) {
                pages = std::unexpected(QStringLiteral("Writing the 2vo Vorez pages failed: ") + QString::fromUtf8(error.what()));
            }
            MainThread::post([promise, pages = std::move(pages), usage] {
                if (!pages) {
                    promise->addResult(std::unexpected(GeneratedWikiError::write(pages.error())));
                } else {
                    promise->addResult(GeneratedWikiResult{pages->overviewURL, pages->touchedURLs, pages->gitMessage, usage});
                }
                promise->finish();
            });
        });
    });
    return future;
}
