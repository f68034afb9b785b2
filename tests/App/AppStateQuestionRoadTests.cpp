// Questions over the archive answered on the device: the routing through the generated pages
// and the notes they cite, the events the ask panel receives, the usage estimates, the fallbacks,
// failures and stopping, over a fixture archive and a fake local model (and once over the tiny
// real model).
#include "App/AppStateTestRig.h"
#include "App/QuestionRoad.h"

#include "Cleanup/LlamaLanguageModel.h"
#include "Cleanup/LocalGenerationLimits.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "QA/AgentBackend.h"
#include "QA/WikiSearchService.h"
#include "Support/BackgroundWork.h"
#include "Support/GraphemeClusters.h"
#include "UsageStats/UsageStatsStore.h"
#include "support/QtPrinters.h"
#include "support/ScriptedLLMProvider.h"

#include <QJsonDocument>
#include <QThreadPool>

#include <gmock/gmock.h>

namespace appstatetest {

namespace {

using Kind = LocalCleanupModelKind;

// A question's events as lines, and how the stream ended.
struct Answer {
    QList<QAEvent> events;
    // A count rather than a flag, so that a test can see a stream finishing twice.
    int finishes = 0;
    // What the finish handler was given. This is separate from an error event: the failing
    // questions below report their trouble as an event and still finish with this empty.
    std::optional<QString> error;

    QStringList lines() const
    {
        // Each known event becomes one line, which lets a test compare a whole run in order. The
        // compact JSON has its keys in alphabetical order, whatever order they were inserted in,
        // so the expected strings are written that way.
        QStringList out;
        for (const QAEvent& event : events) {
            if (const auto* e = event.as<QAEvent::Status>()) {
                out << u"status: " + e->text;
            } else if (const auto* e = event.as<QAEvent::ToolCall>()) {
                out << u"call " + e->id + u' ' + e->name + u" | " + e->inputSummary + u" | "
                        + QString::fromUtf8(QJsonDocument(e->fullInput).toJson(QJsonDocument::Compact));
            } else if (const auto* e = event.as<QAEvent::ToolResult>()) {
                out << u"result " + e->id + u" | " + e->summary + (e->isError ? u" | error" : u"");
            } else if (const auto* e = event.as<QAEvent::Text>()) {
                out << u"text: " + e->text;
            } else if (const auto* e = event.as<QAEvent::Usage>()) {
                // The line shows only the name and the two counts. Rebuilding the usage from these
                // three through `QAUsage::local` checks the remaining fields too, since they must
                // be the ones of a local answer.
                EXPECT_EQ(
                    e->usage, QAUsage::local(e->usage.modelDisplayName, e->usage.inputTokens, e->usage.outputTokens));
                out << u"usage " + QString::number(e->usage.inputTokens) + u'/' + QString::number(e->usage.outputTokens)
                        + u' ' + e->usage.modelDisplayName;
            } else if (const auto* e = event.as<QAEvent::Error>()) {
                out << u"error: " + e->message;
            }
        }
        return out;
    }
    // The full output of the tool result with this name's call.
    QString fullOutput(const QString& toolName) const
    {
        // A result carries no tool name, so the name is looked up in the call and the result is
        // matched by id. While the id is empty no result can match, which keeps a result that
        // comes before its call from being taken.
        QString id;
        for (const QAEvent& event : events) {
            if (const auto* call = event.as<QAEvent::ToolCall>(); call && call->name == toolName) {
                id = call->id;
            } else if (const auto* result = event.as<QAEvent::ToolResult>();
                       result && result->id == id && !id.isEmpty()) {
                return result->fullOutput;
            }
        }
        // Reported as a failure of the test that asked, which then goes on with an empty text
        // instead of stopping here.
        ADD_FAILURE() << "no result for " << toolName.toStdString();
        return {};
    }
};

class AppStateQuestionRoad : public AppStateRig {
protected:
    void SetUp() override
    {
        archive = home.path() + QStringLiteral("/Archive");
        QDir().mkpath(archive);
        // The folder is saved in the settings before build() makes the application object that the
        // questions go through.
        MeetingTranscriptSettings::saveSaveDirectory(archive);
        // The page cites the budget note and nothing else. The hangar note below is cited by no
        // page, so a question about it can only be answered once the search goes beyond the cited
        // notes.
        write(QStringLiteral("wikis/people/dana-ortiz.md"),
            QStringLiteral("# Dana Ortiz\n\nDana leads the zeppelin budget.\nSource: 2024-05-01/budget-review.md\n"));
        write(QStringLiteral("2024-05-01/budget-review.md"),
            QStringLiteral("# Budget review\n\nThe zeppelin budget of 40k was approved.\n"));
        write(QStringLiteral("2024-05-02/hangar-lease.md"),
            QStringLiteral("# Hangar lease\n\nThe hangar lease was signed on Tuesday.\n"));
        models.place(Kind::qwen35_4b_q4_k_m, QByteArray("question model ").repeated(40));
        // Together 24 characters, which the usage estimate turns into 6 tokens.
        llm.replyPieces = { QStringLiteral("The budget "), QStringLiteral("was approved.") };
        build();
        // Replaces the look at the disk by the set below. The set is read at each call, so a test
        // can change it after SetUp. It needs the application object and therefore comes after
        // build().
        appState->question().localModelDownloadedCheck = [this](Kind kind) { return downloaded.contains(kind); };
    }

    void write(const QString& relativePath, const QString& text)
    {
        // Missing folders are created and an existing file is overwritten, so a test can put a
        // removed page back. A file that cannot be opened ends only this helper: the test is
        // marked as failed but continues. The file is closed on return, before a search reads it.
        const QString path = archive + u'/' + relativePath;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    std::shared_ptr<QuestionRoad::QuestionStream> start(
        const QString& question, const QList<QAHistoryTurn>& history = {})
    {
        // The caller has to keep the returned stream for as long as the question should run,
        // because dropping it stops the question.
        return appState->question().askQuestionHandler()(question, history);
    }

    Answer ask(const QString& question, const QList<QAHistoryTurn>& history = {})
    {
        // The handlers refer to the local answer, which works because this function waits for the
        // finish before it returns.
        auto stream = start(question, history);
        Answer answer;
        stream->setHandlers([&](const QAEvent& event) { answer.events.append(event); },
            [&](const std::optional<QString>& error) {
                ++answer.finishes;
                answer.error = error;
            });
        EXPECT_TRUE(spinUntil([&] { return answer.finishes > 0; }, std::chrono::seconds(60)));
        // Runs the turns still queued after the finish, so a late event or a second finish is
        // recorded and fails the test instead of being missed.
        drainEvents();
        return answer;
    }

    // The plain texts the model was sent: the system text and the user prompt (each with the line
    // feed the provider adds).
    std::pair<QString, QString> sentPrompts() const
    {
        // the last generation's
        const auto generations = llm.generatedSegments();
        if (generations.empty()) {
            ADD_FAILURE() << "the model was not asked";
            return {};
        }
        // The template parts are marked as markup and skipped. What remains must be exactly two
        // texts, the system text first and the user prompt second.
        QStringList plain;
        for (const auto& segment : generations.back()) {
            if (!segment.markup) {
                plain << segment.text;
            }
        }
        EXPECT_EQ(plain.size(), 2);
        // The added line feeds are taken off so that the texts equal those built by QuestionRoad
        // and do not lengthen the prompt in promptEstimate().
        return { plain.value(0).chopped(1), plain.value(1).chopped(1) };
    }

    qint64 promptEstimate() const
    {
        // The lengths are added before the estimate because rounding down twice could lose a
        // token: 7 and 9 characters give 4 tokens together but 1 and 2 apart. As it reads the last
        // generation, call it after the question whose prompt is meant.
        const auto [system, user] = sentPrompts();
        return QuestionRoad::estimatedQuestionTokens(system.size() + user.size());
    }

    // A search service of the test's own over the same folder, used to work out which hits the
    // question should have found.
    WikiSearchService search() const { return WikiSearchService(archive); }
    // The ids of the tool events end in the rig's clock reading, so the expected ids are built
    // from the same clock.
    QString ms() const { return QString::number(clock.toMSecsSinceEpoch()); }
    QString usage(qint64 in, qint64 out) const
    {
        return u"usage " + QString::number(in) + u'/' + QString::number(out) + u" Qwen 3.5 4B";
    }
    // Reads the recorded usage events, so it also counts questions that were stopped or never
    // reached a model.
    int questionsCounted() const
    {
        return int(appState->usageStats().events().value(QStringLiteral("qaQuestion")).size());
    }

    QString archive;
    QSet<Kind> downloaded { Kind::qwen35_4b_q4_k_m };
};

// Waits until the workers and the main-thread turns after them are done.
void settle()
{
    // One wait is not enough: the end of a worker can queue a turn on the main thread, and that
    // turn can start another worker. Five rounds follow such a chain several steps deep.
    for (int round = 0; round < 5; ++round) {
        BackgroundWork::pool()->waitForDone();
        drainEvents();
    }
}

} // namespace

TEST_F(AppStateQuestionRoad, AnswerFromTheNotesThePagesCite)
{
    const QList<QAHistoryTurn> history { { QStringLiteral("Who leads it?"), QStringLiteral("Dana.") } };
    const Answer a = ask(QStringLiteral("zeppelin budget"), history);
    // Has to come after ask(), since it measures the prompts of the latest generation.
    const qint64 p = promptEstimate();
    // The notes are searched with the question followed by the titles of the pages found, which
    // can bring in names the question leaves out.
    const QString seed = QStringLiteral("zeppelin budget Dana Ortiz");
    // The full order of a question that finds everything: route, links, notes, answer. The input
    // estimate is sent once before the first text with an output of 0. After "The budget " the
    // output is 11 / 4 = 2 tokens, too little growth for an update, so the next usage is the
    // closing one with 24 / 4 = 6.
    EXPECT_EQ(a.lines(),
        (QStringList {
            QStringLiteral("status: Routing through local 2vo Vorez\u2026"),
            u"call wiki_route_" + ms()
                + u" wiki_route | query=\"zeppelin budget\" | {\"limit\":8,\"query\":\"zeppelin budget\"}",
            u"result wiki_route_" + ms() + u" | 1 generated 2vo Vorez pages",
            u"call source_links_" + ms()
                + u" source_links | 1 candidate source meetings | {\"wiki_hits\":[\"wikis/people/dana-ortiz.md\"]}",
            u"result source_links_" + ms() + u" | 1 source meetings",
            QStringLiteral("status: Reading original meeting chunks\u2026"),
            u"call source_search_" + ms() + u" source_search | 1 2vo Vorez-linked source meetings | {\"query\":\""
                + seed + u"\",\"scope\":\"1 2vo Vorez-linked source meetings\"}",
            u"result source_search_" + ms() + u" | 1 source chunks",
            QStringLiteral("status: Answering from original meeting sources\u2026"),
            usage(p, 0),
            QStringLiteral("text: The budget "),
            QStringLiteral("text: was approved."),
            usage(p, 6),
        }));
    EXPECT_EQ(a.finishes, 1);
    EXPECT_FALSE(a.error);
    // The trace texts are compared with searches made here using the same query and limit, so a
    // change in ranking moves both sides together.
    const auto wikiHits = search().searchWiki(QStringLiteral("zeppelin budget"), 8);
    // The search is restricted to the one cited note, as the scope in the trace says.
    const auto meetingHits
        = search().searchMeetings(seed, QSet<QString> { QStringLiteral("2024-05-01/budget-review.md") }, 8);
    ASSERT_TRUE(wikiHits && meetingHits);
    EXPECT_EQ(a.fullOutput(QStringLiteral("wiki_route")), WikiSearchService::formattedTrace(*wikiHits));
    EXPECT_EQ(a.fullOutput(QStringLiteral("source_links")), QStringLiteral("2024-05-01/budget-review.md"));
    EXPECT_EQ(a.fullOutput(QStringLiteral("source_search")), WikiSearchService::formattedTrace(*meetingHits));
    // the prompts: the notes' context, the history, the model's short name and the archive root
    const auto [system, user] = sentPrompts();
    EXPECT_EQ(system, QuestionRoad::wikiQASystemPrompt(archive, QStringLiteral("Qwen 3.5 4B")));
    // Checks that the user prompt holds the notes' context, cut at 16000, and not the text of the
    // page. The final `true` selects the wording for original meeting files.
    EXPECT_EQ(user,
        QuestionRoad::wikiQAUserPrompt(QStringLiteral("zeppelin budget"), history,
            WikiSearchService::formattedContext(*meetingHits, 16000), true));
    EXPECT_EQ(questionsCounted(), 1);
}

TEST_F(AppStateQuestionRoad, RoutingTable)
{
    // One archive and question with the path they should take. The lines leave out the first two
    // events, which do not depend on what is found.
    struct Case {
        const char* what;
        bool withPages;
        QString question;
        QStringList routeLines; // from the route's result to the answer's status, or the end
        bool modelCalled;
    };
    // Taken once for all cases, which works because the clock does not move between the questions.
    const QString id = ms();
    // The cases narrow down step by step what can be found. Without pages the query is the
    // question and a space, as no titles follow it. With the page present it is returned even for
    // "hangar lease" and "quantum", words it does not contain, so its cited note is tried first.
    // The miss is not traced as a search of its own: one source_search event appears, with the
    // widened scope. The last case ends with an input of 0 because no prompt was sent.
    const QList<Case> cases {
        { "an archive without pages searches all notes", false, QStringLiteral("zeppelin budget"),
            { u"result wiki_route_" + id + u" | No generated 2vo Vorez pages",
                u"call source_links_" + id + u" source_links | 0 candidate source meetings | {\"wiki_hits\":[]}",
                u"result source_links_" + id + u" | No source meetings from 2vo Vorez",
                QStringLiteral("status: Reading original meeting chunks\u2026"),
                u"call source_search_" + id
                    + u" source_search | all source meetings | {\"query\":\"zeppelin budget \",\"scope\":\"all source "
                      u"meetings\"}",
                u"result source_search_" + id + u" | 1 source chunks",
                QStringLiteral("status: Answering from original meeting sources\u2026") },
            true },
        { "cited notes that miss widen the search to all notes", true, QStringLiteral("hangar lease"),
            { u"result wiki_route_" + id + u" | 1 generated 2vo Vorez pages",
                u"call source_links_" + id
                    + u" source_links | 1 candidate source meetings | {\"wiki_hits\":[\"wikis/people/dana-ortiz.md\"]}",
                u"result source_links_" + id + u" | 1 source meetings",
                QStringLiteral("status: Reading original meeting chunks\u2026"),
                u"call source_search_" + id
                    + u" source_search | all source meetings after linked-source miss | {\"query\":\"hangar lease Dana "
                      u"Ortiz\",\"scope\":\"all source meetings after linked-source miss\"}",
                u"result source_search_" + id + u" | 1 source chunks",
                QStringLiteral("status: Answering from original meeting sources\u2026") },
            true },
        { "no matching note answers from the pages", true, QStringLiteral("quantum"),
            { u"result wiki_route_" + id + u" | 1 generated 2vo Vorez pages",
                u"call source_links_" + id
                    + u" source_links | 1 candidate source meetings | {\"wiki_hits\":[\"wikis/people/dana-ortiz.md\"]}",
                u"result source_links_" + id + u" | 1 source meetings",
                QStringLiteral("status: Reading original meeting chunks\u2026"),
                u"call source_search_" + id
                    + u" source_search | all source meetings after linked-source miss | {\"query\":\"quantum Dana "
                      u"Ortiz\",\"scope\":\"all source meetings after linked-source miss\"}",
                u"result source_search_" + id + u" | No source chunks",
                QStringLiteral("status: Answering from 2vo Vorez context\u2026") },
            true },
        { "nothing found gives the fixed text without the model", false, QStringLiteral("quantum"),
            { u"result wiki_route_" + id + u" | No generated 2vo Vorez pages",
                u"call source_links_" + id + u" source_links | 0 candidate source meetings | {\"wiki_hits\":[]}",
                u"result source_links_" + id + u" | No source meetings from 2vo Vorez",
                QStringLiteral("status: Reading original meeting chunks\u2026"),
                u"call source_search_" + id
                    + u" source_search | all source meetings | {\"query\":\"quantum \",\"scope\":\"all source "
                      u"meetings\"}",
                u"result source_search_" + id + u" | No source chunks",
                QStringLiteral("text: I couldn't find anything relevant in the local 2vo Vorez or original meeting "
                               "files for that query."),
                usage(0, 18) },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture and the case before may have left pages, so each case starts without any and
        // writes its own.
        QDir(archive + QStringLiteral("/wikis")).removeRecursively();
        if (c.withPages) {
            write(QStringLiteral("wikis/people/dana-ortiz.md"),
                QStringLiteral(
                    "# Dana Ortiz\n\nDana leads the zeppelin budget.\nSource: 2024-05-01/budget-review.md\n"));
        }
        // There is no model object until a question first needs one, so a missing model counts as
        // 0. The difference over the question shows whether this case generated anything.
        const int generationsBefore = llm.lastModel() ? llm.lastModel()->generationsStarted() : 0;
        const Answer a = ask(c.question);
        const QStringList lines = a.lines();
        // Skips the routing status and the call of wiki_route.
        const qsizetype from = 2;
        ASSERT_GE(lines.size(), from + c.routeLines.size());
        EXPECT_EQ(lines.mid(from, c.routeLines.size()), c.routeLines);
        EXPECT_EQ(a.finishes, 1);
        const int generations = llm.lastModel() ? llm.lastModel()->generationsStarted() : 0;
        EXPECT_EQ(generations - generationsBefore, c.modelCalled ? 1 : 0);
        if (!c.modelCalled) {
            // Without the model the fixed text and its usage must be the end of the stream, so
            // here the number of lines is checked exactly.
            EXPECT_EQ(lines.size(), from + c.routeLines.size());
        }
    }
    // only the pages themselves: the user prompt says the context is derived from them
    const auto [system, user] = sentPrompts();
    // The prompts are those of the last generation. The last case never called the model, so this
    // is the prompt of the "quantum" question with pages.
    EXPECT_THAT(user.toStdString(), ::testing::HasSubstr("Be explicit that this is 2vo Vorez-derived."));
}

TEST_F(AppStateQuestionRoad, WhitespaceFromTheModelIsFollowedByTheFallback)
{
    // Five characters of white space in all, none of which a reader would see as an answer.
    llm.replyPieces = { QStringLiteral("\n\n"), QStringLiteral("  \n") };
    const Answer a = ask(QStringLiteral("zeppelin budget"));
    // The fallback is made from the notes that were found, so the expected text needs the same
    // seed, scope and limit as the question.
    const auto meetingHits = search().searchMeetings(QStringLiteral("zeppelin budget Dana Ortiz"),
        QSet<QString> { QStringLiteral("2024-05-01/budget-review.md") }, 8);
    ASSERT_TRUE(meetingHits);
    const QString fallback = QuestionRoad::wikiQAFallbackAnswer(QStringLiteral("zeppelin budget"), *meetingHits);
    const qint64 p = promptEstimate();
    const QStringList lines = a.lines();
    ASSERT_GE(lines.size(), 6);
    // The blank pieces have already been sent as text and are not taken back: the fallback follows
    // them. The usage after the blank pieces is 5 / 4 = 1, and the closing one counts the
    // characters of the fallback alone.
    EXPECT_EQ(lines.mid(lines.size() - 6),
        (QStringList { usage(p, 0), QStringLiteral("text: \n\n"), QStringLiteral("text:   \n"), usage(p, 1),
            u"text: " + fallback,
            usage(p, QuestionRoad::estimatedQuestionTokens(GraphemeClusters::count(fallback))) }));
    EXPECT_EQ(a.finishes, 1);
}

TEST_F(AppStateQuestionRoad, LintWithTheMarkerAloneReviewsAtMost80PagesWithoutHistory)
{
    // With the page from SetUp this makes 82 pages, two more than a lint run takes. The
    // zero-padded numbers keep the names in numeric order when they are sorted as text.
    for (int i = 1; i <= 81; ++i) {
        write(QStringLiteral("wikis/topics/topic-%1.md").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("# Topic %1\n\nA generated page.\n").arg(i));
    }
    llm.replyPieces = { QStringLiteral("1. High priority issues: none") };
    // The marker alone is a lint run with an empty request. A history is passed on purpose, to see
    // that it does not reach the prompt.
    const Answer a = ask(QuestionRoad::lintOnlyMarker, { { QStringLiteral("earlier"), QStringLiteral("answer") } });
    const qint64 p = promptEstimate();
    // A lint run goes from the page list straight to the review, with no event for cited notes or
    // for a note search. Its call is named wiki_lint_scope but has an id starting with
    // `wiki_route_`. The 29 characters of the reply give 29 / 4 = 7 tokens.
    EXPECT_EQ(a.lines(),
        (QStringList {
            QStringLiteral("status: Linting generated 2vo Vorez pages\u2026"),
            u"call wiki_route_" + ms()
                + u" wiki_lint_scope | scope=wikis/ only | "
                  u"{\"limit\":80,\"original_meetings\":\"excluded\",\"scope\":\"wikis/\"}",
            u"result wiki_route_" + ms() + u" | 80 generated 2vo Vorez pages",
            QStringLiteral("status: Reviewing generated 2vo Vorez pages only\u2026"),
            usage(p, 0),
            QStringLiteral("text: 1. High priority issues: none"),
            usage(p, 7),
        }));
    const auto pages = search().allWikiPages(80);
    ASSERT_TRUE(pages);
    const auto [system, user] = sentPrompts();
    EXPECT_EQ(system, QuestionRoad::wikiLintSystemPrompt(archive, QStringLiteral("Qwen 3.5 4B")));
    // Equality with a prompt built from the request and the pages alone rules out any trace of the
    // history. The context limit is 24000 here, against 16000 for an answer.
    EXPECT_EQ(user, QuestionRoad::wikiLintUserPrompt(QString(), WikiSearchService::formattedContext(*pages, 24000)));
}

TEST_F(AppStateQuestionRoad, LintRequestsAndTheirFallbacks)
{
    // the request after the marker is trimmed; a marker without its line feed is an ordinary question
    llm.replyPieces = { QStringLiteral(" \n") };
    const Answer lint = ask(QuestionRoad::lintOnlyMarker + QStringLiteral("  check names \n"));
    // The last line is the closing usage, so the fallback is the one before it. A lint run has its
    // own fallback text and does not list the best matches as an answer does.
    EXPECT_EQ(lint.lines().last(2).first(),
        QStringLiteral("text: I reviewed generated 2vo Vorez pages only, but the local model did not produce a lint "
                       "report. Check the "
                       "trace for the `wikis/` pages included."));
    EXPECT_THAT(sentPrompts().second.toStdString(), ::testing::HasSubstr("\n\nRequest:\ncheck names\n\n/no_think"));

    // The words of the marker are not enough: without the line feed the question is routed like
    // any other.
    const Answer ordinary = ask(QStringLiteral("__2ND_BRAIN_LINT_ONLY__ zeppelin"));
    EXPECT_EQ(ordinary.lines().first(), QStringLiteral("status: Routing through local 2vo Vorez\u2026"));

    // Without pages the lint run ends in a fixed text before any prompt is sent, hence the input
    // of 0. The first three lines, status, call and result, are skipped in the comparison.
    QDir(archive + QStringLiteral("/wikis")).removeRecursively();
    const Answer empty = ask(QuestionRoad::lintOnlyMarker);
    EXPECT_EQ(empty.lines().mid(3),
        (QStringList { QStringLiteral("text: I couldn't find any generated 2vo Vorez pages under `wikis/` to lint."),
            usage(0, 18) }));
    // The lint runs count as questions too, also the one that found no pages.
    EXPECT_EQ(questionsCounted(), 3);
}

TEST_F(AppStateQuestionRoad, AnAnswerAndALintReportEachStopAtTheirOwnTokenLimit)
{
    // a model that never writes its end token: each job's limit ends it
    // (the model is made at the first question)
    llm.endless = true;
    // The two jobs have limits of their own, so the test would notice if a lint report ran under
    // the limit of an answer or the other way round.
    const struct {
        QString question;
        int limit;
    } jobs[] = { { QStringLiteral("zeppelin budget"), LocalGenerationLimits::answer },
        { QuestionRoad::lintOnlyMarker + QStringLiteral("check names"), LocalGenerationLimits::review } };
    for (const auto& job : jobs) {
        const Answer a = ask(job.question);
        EXPECT_EQ(a.finishes, 1);
        ASSERT_TRUE(llm.lastModel());
        EXPECT_EQ(llm.lastModel()->lastTokenLimit(), job.limit) << job.question.toStdString();
        // every piece of the fake is one token of five characters
        EXPECT_EQ(a.lines().filter(QStringLiteral("text: ")).size(), job.limit);
        // The characters are multiplied out before dividing because the estimate rounds the total
        // down: 7 pieces are 35 characters and count as 8 tokens, one more than were generated.
        EXPECT_EQ(a.lines().last(), usage(promptEstimate(), job.limit * 5 / 4));
    }
}

TEST_F(AppStateQuestionRoad, WithoutAModelOneErrorAndTheQuestionStillCounts)
{
    // The check set up in SetUp now says no for every kind of model.
    downloaded.clear();
    const Answer a = ask(QStringLiteral("zeppelin budget"));
    // The model is looked for before the routing, so no status or tool event comes before the
    // error.
    EXPECT_EQ(a.lines(),
        QStringList { QStringLiteral("error: Download a wired local model in Settings \u2192 Models to use 2vo Vorez "
                                     "Q&A. Qwen 3.5 4B Q4_K_M is the best current default.") });
    EXPECT_EQ(a.finishes, 1);
    EXPECT_FALSE(a.error);
    EXPECT_EQ(questionsCounted(), 1);
}

TEST_F(AppStateQuestionRoad, ModelChoiceTable)
{
    struct Case {
        Kind selected;
        QSet<Kind> onDisk;
        std::optional<Kind> expected;
    };
    // The selected model is tried first, then the 4B, the 2B and the 0.8B model. With DeepSeek
    // selected and only 0.8B on disk, the first three checks fail and the fourth decides. With 4B
    // selected but missing, 2B wins over 0.8B. If no candidate is on disk there is no model, even
    // when the MLX one is there.
    const QList<Case> cases {
        { Kind::qwen35_2b_q4_k_m, { Kind::qwen35_2b_q4_k_m, Kind::qwen35_4b_q4_k_m }, Kind::qwen35_2b_q4_k_m },
        { Kind::deepseek_r1_qwen_7b_q4_k_m, { Kind::deepseek_r1_qwen_7b_q4_k_m }, Kind::deepseek_r1_qwen_7b_q4_k_m },
        { Kind::deepseek_r1_qwen_7b_q4_k_m, { Kind::qwen35_0_8b_q4_k_m }, Kind::qwen35_0_8b_q4_k_m },
        { Kind::qwen35_4b_q4_k_m, { Kind::qwen35_2b_q4_k_m, Kind::qwen35_0_8b_q4_k_m }, Kind::qwen35_2b_q4_k_m },
        // the MLX model is never examined, even when it is on disk
        { Kind::gemma4_12b_it_optiq_4bit_mlx, { Kind::gemma4_12b_it_optiq_4bit_mlx, Kind::qwen35_0_8b_q4_k_m },
            Kind::qwen35_0_8b_q4_k_m },
        { Kind::gemma4_12b_it_optiq_4bit_mlx, { Kind::gemma4_12b_it_optiq_4bit_mlx }, std::nullopt },
        { Kind::qwen35_4b_q4_k_m, {}, std::nullopt },
    };
    for (const Case& c : cases) {
        appState->settings().setSelectedWikiModelKind(c.selected);
        QList<Kind> examined;
        // The check refers to the list and the case of this pass, so every pass has to install its
        // own before asking for the model.
        appState->question().localModelDownloadedCheck = [&](Kind kind) {
            examined.append(kind);
            return c.onDisk.contains(kind);
        };
        EXPECT_EQ(appState->question().localQAModelKind(), c.expected) << rawValue(c.selected).toStdString();
        EXPECT_FALSE(examined.contains(Kind::gemma4_12b_it_optiq_4bit_mlx));
    }
    // a candidate listed twice is examined twice
    appState->settings().setSelectedWikiModelKind(Kind::qwen35_4b_q4_k_m);
    QList<Kind> examined;
    appState->question().localModelDownloadedCheck = [&](Kind kind) {
        examined.append(kind);
        return false;
    };
    appState->question().localQAModelKind();
    // Nothing is on disk, so the search runs to its end and shows the full order. The selected 4B
    // model is also the first of the fixed candidates, which is why it appears twice.
    EXPECT_EQ(examined,
        (QList<Kind> {
            Kind::qwen35_4b_q4_k_m, Kind::qwen35_4b_q4_k_m, Kind::qwen35_2b_q4_k_m, Kind::qwen35_0_8b_q4_k_m }));
}

TEST_F(AppStateQuestionRoad, AModelThatCannotLoadIsReportedOnceWithoutFallback)
{
    llm.failCreation = true;
    const Answer a = ask(QStringLiteral("zeppelin budget"));
    const QString description = CleanupBackendError::unavailable().errorDescription();
    const QStringList lines = a.lines();
    // A failed model is different from one that writes nothing: the error is the last event, and
    // no answer is put together from the hits although the notes were found.
    EXPECT_EQ(lines.last(), u"error: Local 2vo Vorez Q&A error: " + description);
    EXPECT_EQ(lines.filter(QStringLiteral("error: ")).size(), 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("text: ")).isEmpty());
    EXPECT_EQ(a.finishes, 1);
    EXPECT_FALSE(a.error);
    // Becomes true only if the message is in the log under the model category, so a message filed
    // elsewhere fails as well.
    bool logged = false;
    for (const auto& entry : appState->debugLogStore().entries()) {
        if (entry.message == u"Agentic Q&A error: " + description) {
            logged = entry.category == DebugLogCategory::model;
        }
    }
    EXPECT_TRUE(logged);
}

TEST_F(AppStateQuestionRoad, AStreamErrorKeepsThePartialText)
{
    ScriptedLLMProvider provider;
    // One piece of text followed by a failure, so the stream breaks in the middle of an answer.
    provider.turns = { ScriptedLLMProvider::Turn {
        { ProviderEvent::textDelta(QStringLiteral("The budget")) }, QStringLiteral("decode failed") } };
    // Takes the place of the local model for this question, so the scripted turn is what the
    // question reads.
    appState->question().questionCompletionOverride = [&](const QString& system, const QList<LLMMessage>& messages) {
        return provider.complete(system, messages, {});
    };
    const Answer a = ask(QStringLiteral("zeppelin budget"));
    const QStringList lines = a.lines();
    ASSERT_GE(lines.size(), 2);
    // Text that was already sent stays and the error follows it directly. No closing usage and no
    // fallback come after that.
    EXPECT_EQ(lines.last(2),
        (QStringList {
            QStringLiteral("text: The budget"), QStringLiteral("error: Local 2vo Vorez Q&A error: decode failed") }));
    EXPECT_EQ(a.finishes, 1);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Agentic Q&A error: decode failed")));
    ASSERT_EQ(provider.calls.size(), 1);
    EXPECT_TRUE(provider.calls[0].tools.isEmpty());
}

TEST_F(AppStateQuestionRoad, WithTheApplicationObjectGoneAnEmptyStream)
{
    // The handler is fetched while the application object exists and used after it is gone, as a
    // panel that still holds it could do.
    auto ask = appState->question().askQuestionHandler();
    appState.reset();
    auto stream = ask(QStringLiteral("zeppelin budget"), {});
    int events = 0;
    int finishes = 0;
    std::optional<QString> error;
    stream->setHandlers([&](const QAEvent&) { ++events; },
        [&](const std::optional<QString>& e) {
            ++finishes;
            error = e;
        });
    // No event loop runs after setHandlers, so the finish has to be delivered from within that
    // call. A caller gets a normal end without an error instead of waiting for ever.
    EXPECT_EQ(events, 0);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(error);
}

TEST_F(AppStateQuestionRoad, StopWhileTheModelWritesEndsTheEventsAndTheGeneration)
{
    llm.endless = true;
    auto stream = start(QStringLiteral("zeppelin budget"));
    Answer a;
    stream->setHandlers(
        [&](const QAEvent& event) { a.events.append(event); }, [&](const std::optional<QString>&) { ++a.finishes; });
    // Waits for the first text to be sure that the model is writing and not still being loaded.
    ASSERT_TRUE(spinUntil([&] { return !a.lines().filter(QStringLiteral("text: ")).isEmpty(); }));
    stream->cancel();
    // Taken right after the stop. Whatever the worker still had queued is run by settle() below
    // and must not add to it.
    const QStringList seen = a.lines();
    ASSERT_TRUE(spinUntil([&] { return llm.lastModel() && !llm.lastModel()->isGenerating(); }));
    settle();
    EXPECT_EQ(a.lines(), seen);
    // Stopping ends the stream too, once: the end of the generation afterwards does not finish it
    // again.
    EXPECT_EQ(a.finishes, 1);
    // The gate must be free again, or the stopped answer would still hold it.
    EXPECT_FALSE(appState->textCleanupManager().probeExecutionGate().isRunning());
}

TEST_F(AppStateQuestionRoad, StopWhileRoutingNeverStartsTheModel)
{
    // Giving up the last reference to the stream must stop the question just as cancel() does.
    for (const bool drop : { false, true }) {
        auto stream = start(QStringLiteral("zeppelin budget"));
        drop ? stream.reset() : stream->cancel();
        settle();
        // Some extra time on top of the settled workers, so that a model started late would still
        // be seen.
        runEventsFor(std::chrono::milliseconds(300));
        // The model is created at the first question that needs it, so an empty list means that
        // neither of the stopped questions got that far.
        EXPECT_TRUE(llm.createdPaths().empty()) << (drop ? "dropped" : "cancelled");
    }
    // the same question left to run does start it
    ask(QStringLiteral("zeppelin budget"));
    // The counterpart to the loop: the same set-up does create a model when nobody stops the
    // question, so the empty list above was due to the stop.
    EXPECT_EQ(llm.createdPaths().size(), 1u);
    // The two stopped questions count as well as the finished one.
    EXPECT_EQ(questionsCounted(), 3);
}

TEST_F(AppStateQuestionRoad, TokenEstimateTable)
{
    // One token per four characters, rounded down but never below 1: 7 characters give 1, 31 give
    // 7 and 0 still gives 1.
    const QList<std::pair<qsizetype, qint64>> table { { 0, 1 }, { 3, 1 }, { 4, 1 }, { 7, 1 }, { 8, 2 }, { 31, 7 },
        { 32, 8 }, { 10000, 2500 } };
    for (const auto& [characters, tokens] : table) {
        EXPECT_EQ(QuestionRoad::estimatedQuestionTokens(characters), tokens) << characters;
    }
}

TEST_F(AppStateQuestionRoad, UsageUpdatesWaitUntilTheEstimateGrowsByEight)
{
    // user-perceived characters: an accented letter of two code units counts once
    const QString letter = QStringLiteral("e\u0301");
    // The pieces bring the total to 31, 32, 63 and 64 letters, which puts the estimate just below
    // and then on each step: 7, 8, 15 and 16.
    llm.replyPieces = { letter.repeated(31), letter, letter.repeated(31), letter };
    const Answer a = ask(QStringLiteral("zeppelin budget"));
    const qint64 p = promptEstimate();
    QStringList usages = a.lines().filter(QStringLiteral("usage "));
    // From 0 the estimate of 7 is held back and 8 is sent. From 8 the 15 is held back and 16 is
    // sent. The second 16 is the closing usage, sent even though nothing grew. Counting code units
    // would already give 62 / 4 = 15 after the first piece.
    EXPECT_EQ(usages, (QStringList { usage(p, 0), usage(p, 8), usage(p, 16), usage(p, 16) }));
    // the input estimate of a 10,000-character prompt
    EXPECT_EQ(QuestionRoad::estimatedQuestionTokens(10000), 2500);
}

TEST_F(AppStateQuestionRoad, EndToEndOnTheTinyModel)
{
    // the real local-model service and llama.cpp on the tiny random-weight model, served as the
    // 4B model through the catalog override: its words are noise, the road is real
    QFile tiny(QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf"));
    ASSERT_TRUE(tiny.open(QIODevice::ReadOnly));
    cleanuptest::ModelFolder folder;
    // Set before the manager is created from this folder.
    folder.contextSize = 2048;
    folder.place(Kind::qwen35_4b_q4_k_m, tiny.readAll());
    // The object built by SetUp over the fake model has to go first. The one built below gets a
    // text cleanup manager with the llama.cpp engine instead.
    appState.reset();
    auto deps = dependencies();
    TextCleanupManager::Environment environment { .modelsDirectory = folder.modelsDirectory(),
        .hub = folder.hub(),
        .engine = LlamaLanguageModel::engine(),
        .probeTimeLimit = std::chrono::seconds(60),
        .promptStateDirectory = QString() };
    deps.textCleanupManager = std::make_shared<TextCleanupManager>(standard, std::nullopt, QHash<Kind, bool> {},
        TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {}, environment);
    // The new application object does not have the check that SetUp replaced, so from here on the
    // model is looked for in the folder itself.
    build(deps);
    // the model's check: verified on a worker, then answered from its record
    ASSERT_TRUE(spinUntil([&] { return appState->textCleanupManager().isModelDownloadedHere(Kind::qwen35_4b_q4_k_m); },
        std::chrono::seconds(30)));
    EXPECT_EQ(appState->question().localQAModelKind(), Kind::qwen35_4b_q4_k_m);

    const Answer a = ask(QStringLiteral("zeppelin budget"));
    const QStringList lines = a.lines();
    EXPECT_EQ(a.finishes, 1);
    EXPECT_FALSE(a.error);
    EXPECT_TRUE(lines.filter(QStringLiteral("error: ")).isEmpty()) << lines.join(u'\n').toStdString();
    // Nine lines of routing, the first usage and at least one text. This must hold before the
    // lines are read by index.
    ASSERT_GE(lines.size(), 11);
    EXPECT_EQ(lines[0], QStringLiteral("status: Routing through local 2vo Vorez\u2026"));
    EXPECT_EQ(lines[8], QStringLiteral("status: Answering from original meeting sources\u2026"));
    // Only the form of the input estimate is checked, while the output has to be 0 before any text
    // was written.
    EXPECT_TRUE(lines[9].startsWith(u"usage ") && lines[9].endsWith(u"/0 Qwen 3.5 4B"));
    // The text may be noise from the model or the fallback if it wrote nothing but white space.
    // Either way the question must produce some.
    EXPECT_FALSE(lines.mid(10).filter(QStringLiteral("text: ")).isEmpty());
    EXPECT_TRUE(lines.last().startsWith(u"usage "));
    EXPECT_FALSE(appState->textCleanupManager().probeExecutionGate().isRunning());
}

} // namespace appstatetest
