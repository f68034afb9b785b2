#pragma once
// The generation flows over a throw-away archive of dated notes, with a scripted generation
// closure in place of the wiki engine: each call streams one model call, asks for its review,
// and after the answer writes the note's overview page under `wikis/meetings/` (plus one shared
// concept page) and reports 10 input and 5 output tokens, as the engine would. A stop asked for
// before the answer comes back makes the call end cancelled without writing, as the engine's does.
#include "App/MainWindow/MeetingWindowState.h"
#include "MainWindow/WikiGenerationFlows.h"
#include "MainWindow/WikiGenerationRun.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "QA/QAEvent.h"
#include "Support/EventStream.h"
#include "Support/FutureCallback.h"
#include "Wiki/GeneratedWikiPaths.h"
#include "support/EventLoop.h"
#include "support/ScopedHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace flowtest {

using RunResult = GeneratedWikiEngine::RunResult;

// One call of the scripted generation closure.
struct GenerationCall {
    QString url;
    std::stop_token stop;
    // a held review waits for `releaseReview`
    std::function<void()> askForReview;
    GeneratedWikiReviewDraft draft;
    std::optional<GeneratedWikiReviewDecision> decision;
    // whether the stop had been asked for when the review was answered
    std::optional<bool> stoppedWhenAnswered;
    bool finished = false;
};

class ScriptedGeneration {
public:
    explicit ScriptedGeneration(QString archive)
        : archive_(std::move(archive))
    {
    }

    // File names whose call fails before its review, and the error a call gives after its review.
    QHash<QString, QString> failBeforeReview;
    std::optional<QString> failAfterReview;
    // File names whose review waits for `releaseReview`.
    QSet<QString> heldReviews;

    QList<std::shared_ptr<GenerationCall>> calls;

    std::shared_ptr<GenerationCall> callFor(const QString& fileName) const
    {
        for (const auto& call : calls) {
            if (QFileInfo(call->url).fileName() == fileName) {
                return call;
            }
        }
        return nullptr;
    }
    void releaseReview(const QString& fileName)
    {
        heldReviews.remove(fileName);
        if (auto call = callFor(fileName); call && call->askForReview) {
            std::exchange(call->askForReview, nullptr)();
        }
    }

    QString overviewOf(const QString& url) const
    {
        return GeneratedWikiPaths::meetingOverviewURL(archive_, QDir(archive_).relativeFilePath(url));
    }
    QString sharedPage() const { return archive_ + QStringLiteral("/wikis/concepts/shared.md"); }

    MeetingTranscriptWindowController::GenerateMeetingWiki handler()
    {
        return [this](const QString& url, GeneratedWikiEngine::ProgressHandler onProgress,
                   GeneratedWikiEngine::ReviewHandler review, std::stop_token stop) {
            auto call = std::make_shared<GenerationCall>();
            call->url = url;
            call->stop = stop;
            calls << call;
            auto promise = FutureCallback::startedPromise<RunResult>();
            const auto settle = [promise, call](const RunResult& result) {
                call->finished = true;
                promise->addResult(result);
                promise->finish();
            };
            const QString fileName = QFileInfo(url).fileName();
            const QString title = QFileInfo(url).completeBaseName();
            QTimer::singleShot(0, &context_, [=, this] {
                onProgress(GeneratedWikiProgress::functionStarted(
                    QStringLiteral("Extract ") + title, QStringLiteral("system"), QStringLiteral("the note")));
                onProgress(GeneratedWikiProgress::token(QStringLiteral("{\"entities\": []}")));
                onProgress(GeneratedWikiProgress::functionFinished(
                    QStringLiteral("Extract ") + title, QStringLiteral("{}"), 10, 5));
                if (failBeforeReview.contains(fileName)) {
                    return settle(std::unexpected(GeneratedWikiError::write(failBeforeReview.value(fileName))));
                }
                call->askForReview = [=, this] {
                    GeneratedWikiReviewDraft draft;
                    draft.id = QUuid::createUuid();
                    draft.meetingTitle = title;
                    draft.meetingPath = QDir(archive_).relativeFilePath(url);
                    GeneratedWikiReviewEntityDraft person;
                    person.id = QUuid::createUuid();
                    person.name = QStringLiteral("Ada Lovelace");
                    person.type = QStringLiteral("Person");
                    draft.entities << person;
                    call->draft = draft;
                    QFuture<GeneratedWikiReviewDecision> answer = review(draft);
                    // runs as the answer is given, before any queued continuation
                    (void)answer.then(QtFuture::Launch::Sync, [call](GeneratedWikiReviewDecision decision) {
                        call->decision = decision;
                        call->stoppedWhenAnswered = call->stop.stop_requested();
                    });
                    FutureCallback::whenFinished(answer, &context_, [=, this](QFuture<GeneratedWikiReviewDecision>) {
                        if (call->stop.stop_requested()) {
                            return settle(std::unexpected(GeneratedWikiError::cancelled()));
                        }
                        if (failAfterReview) {
                            return settle(std::unexpected(GeneratedWikiError::write(*failAfterReview)));
                        }
                        const QString overview = overviewOf(url);
                        writeFile(overview, QStringLiteral("---\ntype: meeting_overview\n---\n\n# ") + title + u'\n');
                        writeFile(sharedPage(), QStringLiteral("---\ntype: concept\n---\n\n# Shared\n"));
                        onProgress(GeneratedWikiProgress::saved(overview));
                        settle(GeneratedWikiResult { overview, { overview, sharedPage() },
                            QStringLiteral("Added ") + title, QAUsage::local(QStringLiteral("Local"), 10, 5) });
                    });
                };
                if (!heldReviews.contains(fileName)) {
                    std::exchange(call->askForReview, nullptr)();
                }
            });
            return promise->future();
        };
    }

    static void writeFile(const QString& file, const QString& text)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        out.write(text.toUtf8());
    }

private:
    QString archive_;
    QObject context_;
};

// A question stream that gives the events and ends (with the error when one is given).
inline MeetingTranscriptWindowController::AskQuestion scriptedQuestion(
    QList<QAEvent> events, std::optional<QString> error = std::nullopt, std::shared_ptr<QStringList> asked = nullptr)
{
    return [events, error, asked](const QString& question, const QList<QAHistoryTurn>&) {
        if (asked) {
            *asked << question;
        }
        return EventStream<QAEvent>::make([&](EventStream<QAEvent>&, EventStream<QAEvent>::Continuation continuation) {
            for (const QAEvent& event : events) {
                continuation.yield(event);
            }
            continuation.finish(error);
        });
    };
}

class FlowsFixture : public ::testing::Test {
protected:
    FlowsFixture()
    {
        QDir().mkpath(archive());
        MeetingTranscriptSettings::saveSaveDirectory(archive());
    }

    QString archive() const { return home.path() + QStringLiteral("/archive"); }

    // A dated note the archive's listing takes: "2026-01-<day>/note-<n>.md".
    QString writeNote(int n) const
    {
        const QString file
            = archive() + QStringLiteral("/2026-01-%1/note-%2.md").arg(1 + n % 28, 2, 10, QLatin1Char('0')).arg(n);
        ScriptedGeneration::writeFile(
            file, QStringLiteral("# Note %1\n\n**Date:** Jan 1, 2026 at 9:00 AM\n\n## Notes\n\nText.\n").arg(n));
        return file;
    }

    // Starts a batch and waits for its run: the batch lists the archive on a worker first.
    std::shared_ptr<WikiGenerationRun> startBatch(int limit = 50)
    {
        const auto before = flows.wikiGenerationRun();
        flows.runWikiBatchGeneration(limit);
        EXPECT_TRUE(spinUntil([&] {
            return flows.wikiGenerationRun() != nullptr && flows.wikiGenerationRun() != before;
        })) << "no batch run showed";
        return flows.wikiGenerationRun();
    }
    bool waitForReview() const
    {
        return spinUntil(
            [this] { return flows.wikiGenerationRun() && flows.wikiGenerationRun()->reviewDraft().has_value(); });
    }
    // Answers the reviews of `count` sources with their default decisions, one after another.
    void keepReviews(int count) const
    {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(waitForReview()) << "review " << i + 1;
            flows.wikiGenerationRun()->completeReview();
        }
    }
    bool waitForEnd() const
    {
        return spinUntil(
            [this] { return !flows.wikiGenerationTask().has_value() && !flows.wikiGenerationRun()->isRunning(); });
    }

    ScopedHome home;
    ScriptedGeneration generation { archive() };
    MeetingWindowState state;
    WikiGenerationFlows flows { state };
};

} // namespace flowtest
