// The local question road: a question (or a lint request) over the archive answered on the
// device. The search is routed through the generated pages, then the notes they cite, then all
// notes; each routing step is reported as a tool call with its result, and the local model writes
// the answer from the best hits. Read top to bottom: start, route, source search, generate.
#include "App/QuestionRoad.h"

#include "App/AppSettings.h"
#include "Cleanup/TextCleanupManager.h"
#include "Debug/DebugLogStore.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "QA/AgentBackend.h"
#include "QA/LocalLLMProvider.h"
#include "QA/WikiSearchService.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/MainThread.h"
#include "UsageStats/UsageStatsStore.h"

#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <stop_token>

namespace {

using Hits = QList<WikiSearchHit>;
using SearchResult = WikiSearchService::Result<Hits>;

// Caps the page search and both source searches alike.
constexpr int searchLimit = 8;
constexpr int lintPageLimit = 80;
// Character budgets for the context put into the prompt. Lint gets the larger one, as it may have
// up to 80 pages to show rather than 8 hits.
constexpr int answerContextCharacters = 16000;
constexpr int lintContextCharacters = 24000;
// Output estimate reported with the fixed "nothing found" texts, where no model runs and the input
// is reported as 0.
constexpr qint64 notFoundOutputTokens = 18;
// a usage update once the output estimate has grown past the last reported one by this much
constexpr qint64 usageUpdateStep = 7;

const QString noModelMessage = QStringLiteral("Download a wired local model in Settings \u2192 Models to use 2vo Vorez "
                                              "Q&A. Qwen 3.5 4B Q4_K_M is the best current default.");
const QString noLintPagesText = QStringLiteral("I couldn't find any generated 2vo Vorez pages under `wikis/` to lint.");
const QString nothingFoundText = QStringLiteral(
    "I couldn't find anything relevant in the local 2vo Vorez or original meeting files for that query.");
const QString lintFallbackText = QStringLiteral("I reviewed generated 2vo Vorez pages only, but the local model did "
                                                "not produce a lint report. Check the trace for the "
                                                "`wikis/` pages included.");

// Counts grapheme clusters rather than UTF-16 units, so a character made of several code units
// counts once.
qint64 estimate(const QString& text)
{
    return QuestionRoad::estimatedQuestionTokens(GraphemeClusters::count(text));
}

QString counted(qsizetype n, const QString& what)
{
    return QString::number(n) + what;
}

// What the source search found, and the scope it reports.
struct SourceSearch {
    SearchResult hits;
    QString scope;
};

// One question from its first status to its one finish. It holds what it needs for its whole
// run (the model service, the debug log), never the application object, and is kept alive by
// the steps under way; the stream's termination requests its stop.
struct QuestionRun : std::enable_shared_from_this<QuestionRun> {
    QuestionRoad::QuestionStream::Continuation continuation;
    bool lint = false;
    QString question;
    QList<QAHistoryTurn> history;
    WikiSearchService search;
    QString archiveRoot;
    LocalCleanupModelKind kind;
    QString modelName;
    std::shared_ptr<TextCleanupManager> cleanupManager;
    std::shared_ptr<DebugLogStore> debugLog;
    std::function<QDateTime()> clock;
    std::function<std::shared_ptr<LocalLLMProvider::Stream>(const QString&, const QList<LLMMessage>&)>
        completionOverride;
    // Requested by the stream's termination handler and looked at between steps and at each model
    // event; a search already running on the worker is not interrupted.
    std::stop_source stop;

    Hits wikiHits;
    // The hits the prompt was built from, kept for the fallback answer. They stay empty in a lint
    // run, whose fallback is a fixed text.
    Hits contextHits;
    std::shared_ptr<LocalLLMProvider::Stream> generation;
    QString answer;
    GraphemeClusters::RunningCount answerCharacters;
    qint64 inputEstimate = 0;
    qint64 lastOutputEstimate = 0;
    // Set once by finish(). Handlers of the generation can still be called afterwards and check
    // it, so that nothing is reported after the end.
    bool finished = false;

    QuestionRun(WikiSearchService search, LocalCleanupModelKind kind)
        : search(std::move(search))
        , kind(kind)
    {
    }

    void yield(const QAEvent& event) const { continuation.yield(event); }
    void finish()
    {
        // The flag goes first, so that a handler called from here on returns at once. Moving the
        // generation out of the run also breaks the ownership cycle between the run, the
        // generation and its handlers.
        finished = true;
        continuation.finish();
        if (generation) {
            // the stream holds the handlers that are running now: let it go after them
            MainThread::post([stream = std::move(generation)] {});
        }
    }
    QAEvent usage(qint64 input, qint64 output) const
    {
        return QAEvent::usage(QAUsage::local(modelName, input, output));
    }
    // Taken once per step and used for both the tool call and its result, which is how the two are
    // matched. The prefixes differ from step to step, so ids stay apart even within the same
    // millisecond.
    QString stepID(const QString& prefix) const { return prefix + QString::number(clock().toMSecsSinceEpoch()); }

    // A step off the main thread; `then` runs back on it unless the run was stopped meanwhile, in
    // which case the run ends there.
    template <class T> void onWorker(std::function<T()> work, std::function<void(T)> then)
    {
        // The callback holds the run, which keeps it alive while the work is under way. The work
        // itself must not touch the run's members, since those belong to the main thread; callers
        // pass it copies.
        FutureCallback::whenFinished(QtConcurrent::run(BackgroundWork::pool(), std::move(work)), nullptr,
            [self = shared_from_this(), then = std::move(then)](QFuture<T> done) {
                if (self->stop.stop_requested()) {
                    return self->finish();
                }
                then(done.result());
            });
    }

    void fail(const QString& description)
    {
        // Ends the run for good: the callers return straight after it, and the finish follows the
        // error event so that the reader still receives it.
        debugLog->record(DebugLogCategory::model, QStringLiteral("Agentic Q&A error: ") + description);
        yield(QAEvent::error(QStringLiteral("Local 2vo Vorez Q&A error: ") + description));
        finish();
    }

    // --- The 2vo Vorez route ------------------------------------------------------------------

    void start()
    {
        yield(QAEvent::status(lint ? QStringLiteral("Linting generated 2vo Vorez pages\u2026")
                                   : QStringLiteral("Routing through local 2vo Vorez\u2026")));
        // Copies for the worker, so that it reads nothing from the run while the main thread may
        // be using it.
        const auto service = search;
        const auto query = question;
        const bool lintPages = lint;
        onWorker<SearchResult>(
            [service, query, lintPages] {
                return lintPages ? service.allWikiPages(lintPageLimit) : service.searchWiki(query, searchLimit);
            },
            [self = shared_from_this()](SearchResult hits) { self->routed(std::move(hits)); });
    }

    void routed(SearchResult result)
    {
        // Tells a failed search from one that found nothing. An empty list is a success and goes
        // on: a lint run then ends with a notice, while a question still searches the notes.
        if (!result) {
            return fail(result.error().localizedDescription);
        }
        wikiHits = *result;
        const QString id = stepID(QStringLiteral("wiki_route_"));
        if (lint) {
            yield(QAEvent::toolCall(id, QStringLiteral("wiki_lint_scope"), QStringLiteral("scope=wikis/ only"),
                QJsonObject { { QStringLiteral("scope"), QStringLiteral("wikis/") },
                    { QStringLiteral("limit"), lintPageLimit },
                    { QStringLiteral("original_meetings"), QStringLiteral("excluded") } }));
        } else {
            yield(QAEvent::toolCall(id, QStringLiteral("wiki_route"), QStringLiteral("query=\"") + question + u'"',
                QJsonObject { { QStringLiteral("query"), question }, { QStringLiteral("limit"), searchLimit } }));
        }
        yield(QAEvent::toolResult(id,
            wikiHits.isEmpty() ? QStringLiteral("No generated 2vo Vorez pages")
                               : counted(wikiHits.size(), QStringLiteral(" generated 2vo Vorez pages")),
            WikiSearchService::formattedTrace(wikiHits), false));
        // The two routes part here. Lint stays with the generated pages and never reaches the
        // notes; a question goes on to the sources they cite.
        lint ? lintPages() : linkSources();
    }

    void lintPages()
    {
        // Without pages there is nothing to review, so the run ends before a model is started.
        if (wikiHits.isEmpty()) {
            yield(QAEvent::text(noLintPagesText));
            yield(usage(0, notFoundOutputTokens));
            return finish();
        }
        yield(QAEvent::status(QStringLiteral("Reviewing generated 2vo Vorez pages only\u2026")));
        const QString context = WikiSearchService::formattedContext(wikiHits, lintContextCharacters);
        generate(QuestionRoad::wikiLintSystemPrompt(archiveRoot, modelName),
            QuestionRoad::wikiLintUserPrompt(question, context));
    }

    // --- The notes behind the pages -----------------------------------------------------------

    void linkSources()
    {
        // A set lists its members in no fixed order, so the paths are sorted to give the trace a
        // stable order.
        const QSet<QString> cited = WikiSearchService::sourceMeetingPaths(wikiHits);
        QStringList sorted(cited.begin(), cited.end());
        std::sort(sorted.begin(), sorted.end());
        QJsonArray wikiPaths;
        for (const auto& hit : wikiHits) {
            wikiPaths.append(hit.relativePath);
        }
        const QString id = stepID(QStringLiteral("source_links_"));
        yield(QAEvent::toolCall(id, QStringLiteral("source_links"),
            counted(cited.size(), QStringLiteral(" candidate source meetings")),
            QJsonObject { { QStringLiteral("wiki_hits"), wikiPaths } }));
        yield(QAEvent::toolResult(id,
            cited.isEmpty() ? QStringLiteral("No source meetings from 2vo Vorez")
                            : counted(cited.size(), QStringLiteral(" source meetings")),
            sorted.join(u'\n'), false));
        yield(QAEvent::status(QStringLiteral("Reading original meeting chunks\u2026")));

        // The notes are searched with this seed, made from the question and the page hits, not
        // with the bare question. It is also the query shown in the source_search call.
        const QString seed = WikiSearchService::sourceSeedQuery(question, wikiHits);
        const auto service = search;
        onWorker<SourceSearch>(
            [service, seed, cited] {
                // With no cited notes the search covers the whole archive from the start. With,
                // say, 3 cited notes it is limited to those, and the scope reads "3 2vo
                // Vorez-linked source meetings".
                if (cited.isEmpty()) {
                    return SourceSearch { service.searchMeetings(seed, std::nullopt, searchLimit),
                        QStringLiteral("all source meetings") };
                }
                SourceSearch linked { service.searchMeetings(seed, cited, searchLimit),
                    counted(cited.size(), QStringLiteral(" 2vo Vorez-linked source meetings")) };
                // Only a successful but empty search widens to all notes. A failed one is returned
                // as it is, so that searchedSources reports its error instead of hiding it behind
                // a second search.
                if (linked.hits && linked.hits->isEmpty()) {
                    return SourceSearch { service.searchMeetings(seed, std::nullopt, searchLimit),
                        QStringLiteral("all source meetings after linked-source miss") };
                }
                return linked;
            },
            [self = shared_from_this(), seed](SourceSearch found) { self->searchedSources(seed, std::move(found)); });
    }

    void searchedSources(const QString& seed, SourceSearch found)
    {
        if (!found.hits) {
            return fail(found.hits.error().localizedDescription);
        }
        const Hits& meetingHits = *found.hits;
        // Call and result are both reported after the search, because its scope is known only once
        // the fallback has been decided.
        const QString id = stepID(QStringLiteral("source_search_"));
        yield(QAEvent::toolCall(id, QStringLiteral("source_search"), found.scope,
            QJsonObject { { QStringLiteral("query"), seed }, { QStringLiteral("scope"), found.scope } }));
        yield(QAEvent::toolResult(id,
            meetingHits.isEmpty() ? QStringLiteral("No source chunks")
                                  : counted(meetingHits.size(), QStringLiteral(" source chunks")),
            WikiSearchService::formattedTrace(meetingHits), false));
        // Original notes win over generated pages, and pages serve only when no note matched. The
        // flag passes this choice on to the prompt. With neither, the run ends without a model.
        const bool usedOriginalSources = !meetingHits.isEmpty();
        if (usedOriginalSources) {
            contextHits = meetingHits;
            yield(QAEvent::status(QStringLiteral("Answering from original meeting sources\u2026")));
        } else if (!wikiHits.isEmpty()) {
            contextHits = wikiHits;
            yield(QAEvent::status(QStringLiteral("Answering from 2vo Vorez context\u2026")));
        } else {
            yield(QAEvent::text(nothingFoundText));
            yield(usage(0, notFoundOutputTokens));
            return finish();
        }
        const QString context = WikiSearchService::formattedContext(contextHits, answerContextCharacters);
        generate(QuestionRoad::wikiQASystemPrompt(archiveRoot, modelName),
            QuestionRoad::wikiQAUserPrompt(question, history, context, usedOriginalSources));
    }

    // --- The answer ---------------------------------------------------------------------------

    void generate(const QString& system, const QString& user)
    {
        // The lengths are added before dividing, so only one remainder is lost: 4001 and 403
        // characters give 4404 / 4 = 1101, where separate estimates would give 1000 + 100.
        inputEstimate
            = QuestionRoad::estimatedQuestionTokens(GraphemeClusters::count(system) + GraphemeClusters::count(user));
        // Reports the input before the first piece of text arrives. Later usage events repeat this
        // input with a higher output, so they are running totals and must not be added up.
        yield(usage(inputEstimate, 0));
        const QList<LLMMessage> messages { LLMMessage::userText(user) };
        // The provider is a local and is gone when this method returns; from then on the stream in
        // generation carries the answer.
        LocalLLMProvider provider(cleanupManager, kind);
        provider.maxOutputTokens = lint ? LocalGenerationLimits::review : LocalGenerationLimits::answer;
        // A set override takes the place of the model call only; the prompts, handlers and usage
        // estimates stay the same.
        generation
            = completionOverride ? completionOverride(system, messages) : provider.complete(system, messages, {});
        // The handlers own the run, as nothing else may be holding it while the model writes. The
        // run owns the generation in turn, a cycle that lasts until finish() lets the generation
        // go.
        auto self = shared_from_this();
        generation->setHandlers([self](const ProviderEvent& event) { self->modelEvent(event); },
            [self](const std::optional<QString>& error) {
                // The run may already have ended in modelEvent after a stop; without this test the
                // completion would finish it a second time.
                if (self->finished) {
                    return;
                }
                if (error) {
                    return self->fail(*error);
                }
                self->answered();
            });
    }

    void modelEvent(const ProviderEvent& event)
    {
        if (finished) {
            return;
        }
        // A stopped run ends at the next event, whatever that is, and the event's text is dropped.
        if (stop.stop_requested()) {
            return answered();
        }
        if (const auto* delta = event.as<ProviderEvent::TextDelta>()) {
            // The whole answer is kept beside the pieces sent on, for the token estimate and for
            // the check for an empty answer at the end.
            answer += delta->text;
            yield(QAEvent::text(delta->text));
            // counted as it grows: a recount of the whole answer at every piece grows with its square
            const qint64 output = QuestionRoad::estimatedQuestionTokens(answerCharacters.update(answer));
            // Keeps usage events rare. Starting from 0, the first comes at an estimate of 8, which
            // is 32 characters; after a report at 8 the next comes at 16.
            if (output > lastOutputEstimate + usageUpdateStep) {
                yield(usage(inputEstimate, output));
                lastOutputEstimate = output;
            }
        } else if (event.as<ProviderEvent::Stop>()) {
            // The closing total goes out regardless of the step, so the last few tokens are not
            // left unreported.
            yield(usage(inputEstimate, QuestionRoad::estimatedQuestionTokens(answerCharacters.update(answer))));
        }
    }

    void answered()
    {
        // An answer of nothing but white space counts as none, and the fallback is sent after it.
        // The usage then counts the fallback's text as the output.
        if (answer.trimmed().isEmpty()) {
            const QString fallback
                = lint ? lintFallbackText : QuestionRoad::wikiQAFallbackAnswer(question, contextHits);
            yield(QAEvent::text(fallback));
            yield(usage(inputEstimate, estimate(fallback)));
        }
        finish();
    }
};

} // namespace

QuestionRoad::QuestionRoad(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
}

QuestionRoad::~QuestionRoad() = default;

qint64 QuestionRoad::estimatedQuestionTokens(qsizetype characters)
{
    // Four characters count as one token, rounded down but never below 1: 3 and 7 characters give
    // 1, 8 give 2, and an empty text still gives 1.
    return characters < 4 ? 1 : characters / 4;
}

std::optional<LocalCleanupModelKind> QuestionRoad::localQAModelKind()
{
    // In order of preference: the user's choice, then the built-in kinds from 4B down to 0.8B. The
    // choice may be one of these as well; it is then merely tested twice.
    const LocalCleanupModelKind candidates[]
        = { services_.settings->selectedWikiModelKind(), LocalCleanupModelKind::qwen35_4b_q4_k_m,
              LocalCleanupModelKind::qwen35_2b_q4_k_m, LocalCleanupModelKind::qwen35_0_8b_q4_k_m };
    for (const LocalCleanupModelKind kind : candidates) {
        const auto& catalog = TextCleanupManager::cleanupModels();
        const auto entry
            = std::find_if(catalog.begin(), catalog.end(), [kind](const auto& d) { return d.kind == kind; });
        // A kind is passed over when the catalog doesn't list it or when its runtime is an MLX
        // repository, even if it is the user's own choice.
        if (entry == catalog.end() || entry->runtime.isMlxRepository()) {
            continue;
        }
        // The check, when set, decides alone and the model manager is not asked.
        const bool downloaded = localModelDownloadedCheck ? localModelDownloadedCheck(kind)
                                                          : services_.textCleanupManager->isModelDownloadedHere(kind);
        if (downloaded) {
            return kind;
        }
    }
    return std::nullopt;
}

std::shared_ptr<QuestionRoad::QuestionStream> QuestionRoad::askQuestion(
    const QString& question, const QList<QAHistoryTurn>& history)
{
    MainThread::assertCurrent();
    // The setup function captures the arguments by reference, so it has to run before askQuestion
    // returns. What the run needs later is copied into it.
    return QuestionStream::make([&](QuestionStream& stream, QuestionStream::Continuation continuation) {
        // Recorded before the model is looked for, so a question that ends with the "no model"
        // error is counted too, as is a lint request.
        services_.usageStats->record(UsageStatsStore::Event::qaQuestion, 1, services_.clock());
        // The marker counts only at the very start. It is cut off and the rest trimmed, so the run
        // sees the bare request; an ordinary question is passed on unchanged.
        const bool lint = question.startsWith(lintOnlyMarker);
        const QString asked = lint ? question.mid(lintOnlyMarker.size()).trimmed() : question;
        // Read once, so that the searches and the prompts of this run agree on the folder even if
        // the setting changes meanwhile.
        const QString archiveRoot = MeetingTranscriptSettings::effectiveSaveDirectory();
        const auto kind = localQAModelKind();
        // The caller gets a stream here too, holding one error and its end, and no run is created.
        if (!kind) {
            continuation.yield(QAEvent::error(noModelMessage));
            continuation.finish();
            return;
        }
        auto run = std::make_shared<QuestionRun>(WikiSearchService(archiveRoot), *kind);
        run->continuation = continuation;
        run->lint = lint;
        run->question = asked;
        run->history = history;
        run->archiveRoot = archiveRoot;
        run->modelName = AgentBackend::local(*kind).shortDisplayName();
        run->cleanupManager = services_.textCleanupManager;
        run->debugLog = services_.debugLogStore;
        run->clock = services_.clock;
        run->completionOverride = questionCompletionOverride;
        // The handler holds the run weakly, so it doesn't prolong the run's life; after the run
        // has gone it does nothing.
        stream.setTerminationHandler([weak = std::weak_ptr<QuestionRun>(run)] {
            if (auto run = weak.lock()) {
                // The stop is requested before the cancel, so that events the cancel sets off
                // already find it. During the searches there is no generation yet, and onWorker
                // ends the run when the current one returns.
                run->stop.request_stop();
                if (run->generation) {
                    run->generation->cancel();
                }
            }
        });
        // The local pointer ends with this function; from here the callbacks of each step keep the
        // run alive. The fields above must be filled before this call, as start() reads them at
        // once.
        run->start();
    });
}

void QuestionRoad::buildArchiveSearchCache()
{
    // Looks up the folder the same way askQuestion does, so the cache is built for the archive
    // that questions will search.
    WikiSearchService(MeetingTranscriptSettings::effectiveSaveDirectory()).buildCacheInBackground();
}

QuestionRoad::AskQuestion QuestionRoad::askQuestionHandler()
{
    // The handler may outlive this object, so it holds it through a QPointer, which turns null on
    // destruction. A call after that returns a stream that ends without events, so callers need no
    // special case.
    return [self = QPointer<QuestionRoad>(this)](const QString& question, const QList<QAHistoryTurn>& history) {
        if (!self) {
            return QuestionStream::make(
                [](QuestionStream&, QuestionStream::Continuation continuation) { continuation.finish(); });
        }
        return self->askQuestion(question, history);
    };
}
