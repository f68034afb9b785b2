// The llama.cpp model object on the tiny random-weight Qwen2 model (ChatML template): rendering
// per thinking mode, control markers only from the template, context limits, stop requests, jobs
// in contexts of their own.
#include "Cleanup/LlamaLanguageModel.h"

#include "Support/EngineSpinThrottle.h"
#include "Support/EngineThreads.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>

#include "support/NarrowedAffinity.h"

#include <gtest/gtest.h>
#include <llama.h>

#include <atomic>
#include <thread>

namespace {

const QString tinyModel = QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf");

// Makes a model with a fixed seed, so that sampling repeats from run to run. The result is null
// when loading fails, so callers assert it before use.
std::shared_ptr<LlamaLanguageModel> makeModel(
    int contextSize = 512, int residentContextSize = 2048, int residentBatchSize = 128)
{
    LocalLanguageModelSettings settings;
    settings.contextSize = contextSize;
    settings.residentContextSize = residentContextSize;
    settings.residentBatchSize = residentBatchSize;
    settings.seed = 7;
    settings.systemPrompt = QStringLiteral("Clean up the text.");
    auto model = LlamaLanguageModel::create(tinyModel, settings);
    if (model) {
        model->setTemperature(0.1f);
    }
    return model;
}

// The tokens a prompt takes in an empty context.
int tokensOf(const LocalLanguageModelPrompt& prompt)
{
    // Counts in a model of its own, which leaves the context of the model under test alone. Its
    // resident context is 4096 as well, so prompts longer than the small contexts in the tests can
    // still be counted. A prompt that cannot be prepared gives -1.
    auto counter = makeModel(4096, 4096);
    return counter && counter->prepareContext(prompt) ? counter->contextTokenCount() : -1;
}

// Builds a user turn in three segments. Only the outer two are markup, so markers in the text
// itself stay text.
LocalLanguageModelPrompt userTurn(const QString& text)
{
    return { { QStringLiteral("<|im_start|>user\n"), true }, { text, false },
        { QStringLiteral("<|im_end|>\n<|im_start|>assistant\n"), true } };
}

// What a generation wrote, and the job contexts it ran in, piece by piece.
struct GenerationRecord {
    int sampled = 0;
    QString text;
    // The size of the job context as read at each piece; 0 stands for a piece written while the
    // resident context was in use.
    QList<int> jobContextSizes;
};

} // namespace

TEST(LlamaLanguageModel, RendersTheFileTemplateWithEachThinkingMode)
{
    auto model = makeModel();
    ASSERT_TRUE(model);
    const QString base = QStringLiteral("<|im_start|>system\nClean up the text.<|im_end|>\n<|im_start|>user\num "
                                        "hello<|im_end|>\n<|im_start|>assistant\n");
    // The modes differ in the tail alone: nothing after the assistant opening, a thinking block
    // already closed, or one left open for the model to fill.
    EXPECT_EQ(model->renderPrompt(QStringLiteral("um hello"), CleanupModelProbeThinkingMode::none), base);
    EXPECT_EQ(model->renderPrompt(QStringLiteral("um hello"), CleanupModelProbeThinkingMode::suppressed),
        base + QStringLiteral("<think>\n\n</think>\n\n"));
    EXPECT_EQ(model->renderPrompt(QStringLiteral("um hello"), CleanupModelProbeThinkingMode::enabled),
        base + QStringLiteral("<think>\n"));

    // The two plain texts, system prompt and user text, alternate with three pieces of template
    // markup. The system prompt comes from the settings in makeModel.
    const auto segments = model->renderPromptSegments(QStringLiteral("um hello"), CleanupModelProbeThinkingMode::none);
    ASSERT_EQ(segments.size(), 5);
    EXPECT_EQ(segments[1], (LocalLanguageModelPromptSegment { QStringLiteral("Clean up the text."), false }));
    EXPECT_EQ(segments[3], (LocalLanguageModelPromptSegment { QStringLiteral("um hello"), false }));
    EXPECT_TRUE(segments[0].markup && segments[2].markup && segments[4].markup);
}

TEST(LlamaLanguageModel, MarkersInUserTextStayTextAndOnlyMarkupBecomesControlTokens)
{
    auto model = makeModel();
    ASSERT_TRUE(model);
    // The same ten characters are counted twice: as markup they are one control token, as plain
    // text they are spelled out in several.
    ASSERT_TRUE(model->prepareContext({ { QStringLiteral("<|im_end|>"), true } }));
    EXPECT_EQ(model->contextTokenCount(), 1);
    // Empties the context, so the second count starts from zero like the first.
    model->resetContext();
    EXPECT_EQ(model->contextTokenCount(), 0);
    ASSERT_TRUE(model->prepareContext({ { QStringLiteral("<|im_end|>"), false } }));
    EXPECT_GT(model->contextTokenCount(), 1);
}

TEST(LlamaLanguageModel, PrepareRefusesEmptyTextAndTextThatFillsTheContext)
{
    auto model = makeModel(256);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->contextSize(), 256);
    EXPECT_FALSE(model->prepareContext({}));
    EXPECT_FALSE(model->prepareContext({ { QString(), false } }));
    // 300 words against a context of 256 tokens.
    EXPECT_FALSE(model->prepareContext({ { QStringLiteral("word ").repeated(300), false } }));
    // The refused prompts must leave nothing behind, or the next prompt would follow half of one.
    EXPECT_EQ(model->contextTokenCount(), 0);
    EXPECT_TRUE(model->prepareContext({ { QStringLiteral("a few words"), false } }));
}

TEST(LlamaLanguageModel, GenerationStreamsPiecesAndStopsOnRequest)
{
    auto model = makeModel(4096);
    ASSERT_TRUE(model);
    std::stop_source stop;
    QString text;
    int pieces = 0;
    const int sampled
        = model->generate(model->renderPromptSegments(QStringLiteral("hello"), CleanupModelProbeThinkingMode::none),
            CleanupModelProbeThinkingMode::none, stop.get_token(), [&](const QString& piece) {
                text += piece;
                // Asks for the stop from inside the callback, on the thread that generates. No
                // sixth piece may arrive after it.
                if (++pieces == 5) {
                    stop.request_stop();
                }
            });
    EXPECT_EQ(pieces, 5);
    // Leaves room for one token sampled beyond the five delivered pieces.
    EXPECT_LE(sampled, 6);
    EXPECT_FALSE(text.isEmpty());

    // a stop requested from another thread ends a generation that would run to the full context
    model->resetContext();
    // A stop source cannot be taken back once it has been asked to stop, so the second generation
    // needs a new one.
    std::stop_source later;
    // Raised by the generation's callback and read by the other thread, hence atomic.
    std::atomic<int> count { 0 };
    std::thread stopper([&] {
        while (count.load() < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        later.request_stop();
    });
    QElapsedTimer timer;
    timer.start();
    const int produced
        = model->generate({ { QStringLiteral("<|im_start|>user\ncount<|im_end|>\n<|im_start|>assistant\n"), true } },
            CleanupModelProbeThinkingMode::none, later.get_token(), [&](const QString&) { ++count; });
    stopper.join();
    // The stop is requested after the third piece, so at least three tokens were sampled. Staying
    // below 4000 shows that the stop ended the reply and not the full context of 4096.
    EXPECT_GE(produced, 3);
    EXPECT_LT(produced, 4000);
}

TEST(LlamaLanguageModel, AGenerationThatNeverEndsStopsAtItsTokenLimit)
{
    // the tiny model writes no end token: only the limit ends it before the full context
    auto model = makeModel(4096);
    ASSERT_TRUE(model);
    const LocalLanguageModelPrompt prompt {
        { QStringLiteral("<|im_start|>user\ncount<|im_end|>\n<|im_start|>assistant\n"), true }
    };
    for (const int limit : { 1, 17, 300 }) {
        model->resetContext();
        // Measures the prompt alone and empties the context again, so that the generation below
        // evaluates it from the start.
        const int promptTokens = [&] {
            model->prepareContext(prompt);
            const int n = model->contextTokenCount();
            model->resetContext();
            return n;
        }();
        int pieces = 0;
        // The empty braces give a stop token without a source, which never asks for a stop, so the
        // limit is what ends the reply.
        const int sampled = model->generate(
            prompt, CleanupModelProbeThinkingMode::none, {}, [&](const QString&) { ++pieces; }, limit);
        EXPECT_EQ(sampled, limit);
        // Pieces can be fewer than tokens, since one piece may take more than one token. With a
        // prompt of 10 tokens and a limit of 17 the context ends at 10 + 17 - 1 = 26.
        EXPECT_LE(pieces, limit);
        // the last token is sampled but not evaluated
        EXPECT_EQ(model->contextTokenCount(), promptTokens + limit - 1) << limit;
    }
    // respond() keeps its limit too
    model->respond(QStringLiteral("hello"), CleanupModelProbeThinkingMode::none, {}, 9);
    EXPECT_FALSE(model->output().isEmpty());
    // Read before the reset, which would clear the count.
    const int afterReply = model->contextTokenCount();
    model->resetContext();
    ASSERT_TRUE(model->prepareContext(
        model->renderPromptSegments(QStringLiteral("hello"), CleanupModelProbeThinkingMode::none)));
    // The limit was 9, and the last token is not evaluated, so the context holds the prompt and 8
    // more.
    EXPECT_EQ(afterReply, model->contextTokenCount() + 8);
}

TEST(LlamaLanguageModel, ALongReplyThrottlesTheEnginesSpinOnceOtherWorkTakesTheCpusWhileItWrites)
{
    // four CPUs of this thread's mask (two engine threads), and four busy processes on them once
    // the reply has begun
    NarrowedAffinity four(4);
    // On fewer CPUs the load would not be the one described, so the test is skipped instead of
    // failing.
    if (four.available() < 4) {
        GTEST_SKIP() << "needs four CPUs, this mask has " << four.available();
    }
    ASSERT_TRUE(four.applied());
    auto model = makeModel(4096);
    ASSERT_TRUE(model);
    // The switch is shared by the whole process. It is turned off before the reply, so a throttle
    // seen later came on during it, and turned off again afterwards for the tests that follow.
    EngineSpinThrottle::set(false);
    // the figure the reply starts with covers the idle time before it
    EngineThreads::watchFromNow();
    std::stop_source stop;
    bool throttledWhileWriting = false;
    bool busyStarted = true;
    QElapsedTimer writing;
    writing.start();
    int sampled = 0;
    {
        BusyProcesses busy;
        sampled = model->generate(
            userTurn(QStringLiteral("count")), CleanupModelProbeThinkingMode::none, stop.get_token(),
            [&](const QString&) {
                // The load begins with the first piece and not before, so that the change is
                // noticed while the reply is being written.
                if (!busy.started()) {
                    busyStarted = busy.start(4);
                }
                // the watch needs a quarter second to tell; with the spin
                // left as it was, each token takes many times as long
                throttledWhileWriting = EngineSpinThrottle::throttled();
                // Ends the reply as soon as the throttle is seen. The other two conditions keep
                // the test from running on when the processes did not start or a minute has
                // passed.
                if (throttledWhileWriting || !busyStarted || writing.elapsed() > 60000) {
                    stop.request_stop();
                }
            },
            3000);
    }
    EngineSpinThrottle::set(false);
    // Checked first, because without the load the missing throttle would say nothing.
    ASSERT_TRUE(busyStarted);
    EXPECT_TRUE(throttledWhileWriting) << sampled << " tokens in " << writing.elapsed() << " ms";
    // Fewer tokens than the limit means that the callback's stop ended the reply.
    EXPECT_LT(sampled, 3000);
}

TEST(LlamaLanguageModel, TheResidentContextIsAsLargeAsItsSettingAndNoLargerThanTheModelsContext)
{
    // The model may use up to 4096 tokens, but the context it keeps is the smaller of the two
    // settings, here 256.
    auto model = makeModel(4096, 256);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->contextSize(), 256);
    // The default settings give the resident context a small evaluation batch of 128; with a size
    // passed as second argument the library's own default is used.
    EXPECT_EQ(LlamaLanguageModel::contextParameters(LocalLanguageModelSettings {}).n_ubatch, 128u);
    EXPECT_EQ(LlamaLanguageModel::contextParameters(LocalLanguageModelSettings {}, 1024).n_ubatch,
        llama_context_default_params().n_ubatch);
    EXPECT_EQ(model->maximumContextSize(), 4096);
    // The other way round: a resident setting of 2048 is cut down to the model's 512.
    auto small = makeModel(512, 2048);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->contextSize(), 512);
    EXPECT_EQ(small->maximumContextSize(), 512);
}

TEST(LlamaLanguageModel, AJobContextHasRoomForThePromptAndTheOutputLimitInStepsOf256)
{
    struct Case {
        int tokens;
        // The most tokens the reply may have; 0 means no limit, so the job gets the maximum size.
        int maxTokens;
        int maximum;
        int size;
    };
    // The size is the sum of both counts plus at least one token, rounded up to a multiple of 256
    // and capped at the maximum. 200 + 55 = 255 still fits in 256, while 200 + 56 = 256 already
    // needs 512. 3000 + 2048 would pass the maximum and gets 4096.
    for (const Case& c : { Case { 10, 20, 4096, 256 }, Case { 300, 40, 4096, 512 }, Case { 255, 0, 4096, 4096 },
             Case { 3000, 2048, 4096, 4096 }, Case { 200, 55, 4096, 256 }, Case { 200, 56, 4096, 512 } }) {
        EXPECT_EQ(LlamaLanguageModel::jobContextSizeFor(c.tokens, c.maxTokens, c.maximum), c.size)
            << c.tokens << " + " << c.maxTokens;
    }
}

TEST(LlamaLanguageModel, AJobApartRunsInAContextSizedToItsPromptThatIsFreedAfterwardsAndTheResidentContextStays)
{
    auto model = makeModel(4096, 256);
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->prepareContext({ { QStringLiteral("A prefilled cleanup prompt."), false } }));
    // What the resident context holds before the jobs; the count must be the same after each of
    // them.
    const int resident = model->contextTokenCount();
    // a short job and one longer than the whole resident context
    for (const QString& words : { QStringLiteral("count to ten"), QStringLiteral("word ").repeated(400) }) {
        const auto prompt = userTurn(words);
        // Counted in another model, so the resident context is not touched by the measuring.
        const int promptTokens = tokensOf(prompt);
        ASSERT_GT(promptTokens, 0);
        GenerationRecord record;
        record.sampled = model->generateApart(
            prompt, CleanupModelProbeThinkingMode::none, {},
            [&](const QString& piece) {
                record.text += piece;
                // Read during the job, because the size is back to 0 once the call has returned.
                record.jobContextSizes.append(model->jobContextSize());
            },
            40);
        // the tiny model writes no end token: the job ran to its limit
        EXPECT_EQ(record.sampled, 40) << promptTokens;
        ASSERT_FALSE(record.jobContextSizes.isEmpty());
        const int size = record.jobContextSizes.front();
        EXPECT_EQ(size, LlamaLanguageModel::jobContextSizeFor(promptTokens, 40, 4096));
        EXPECT_GE(size, promptTokens + 40);
        // Below the maximum, so the context was sized to the job and not simply made as large as
        // allowed.
        EXPECT_LT(size, 4096);
        // All recorded sizes equal the first one, so the job did not change its context while
        // writing.
        EXPECT_EQ(record.jobContextSizes.count(size), record.jobContextSizes.size()) << "one context for the whole job";
        EXPECT_EQ(model->jobContextSize(), 0) << "freed when the job ended";
        EXPECT_EQ(model->contextTokenCount(), resident) << "the resident context holds what it held";
    }
    // what the resident context held still continues: a cleanup after the job uses it
    int sampled = model->generate(
        { { QStringLiteral(" and more"), false } }, CleanupModelProbeThinkingMode::none, {}, [](const QString&) {}, 3);
    EXPECT_EQ(sampled, 3);
    // The count grows beyond the old one, so the new text was added to the prefilled prompt and
    // did not replace it.
    EXPECT_GT(model->contextTokenCount(), resident);
}

TEST(LlamaLanguageModel, AJobApartLongerThanTheModelsContextWritesNothing)
{
    auto model = makeModel(512, 256);
    ASSERT_TRUE(model);
    int pieces = 0;
    // 700 words cannot fit even the largest context of 512, so the job ends with zero tokens, no
    // call of the callback and no job context left open.
    EXPECT_EQ(model->generateApart(
                  userTurn(QStringLiteral("word ").repeated(700)), CleanupModelProbeThinkingMode::none, {},
                  [&](const QString&) { ++pieces; }, 10),
        0);
    EXPECT_EQ(pieces, 0);
    EXPECT_EQ(model->jobContextSize(), 0);
}

TEST(LlamaLanguageModel, ACleanupThatOutgrowsTheResidentContextGoesOnInAContextOfItsOwnWithWhatItHeld)
{
    auto model = makeModel(4096, 256);
    ASSERT_TRUE(model);
    const LocalLanguageModelPrompt prefix { { QStringLiteral("<|im_start|>system\nClean up the text.<|im_end|>\n"),
        true } };
    struct Case {
        const char* name;
        QString text;
        int maxTokens;
        // whether the job starts in the resident context and moves while it writes
        bool movesWhileWriting;
    };
    // In the first case the prefix and 300 words exceed 256 tokens before anything is written, so
    // the reply runs in a job context from its first piece. In the second the prompt is short, and
    // the reply of up to 300 tokens outgrows the context partway.
    const QList<Case> cases {
        { "a transcript longer than the resident context", QStringLiteral("word ").repeated(300), 30, false },
        { "a reply longer than the resident context has room for", QStringLiteral("hello there"), 300, true },
    };
    for (const Case& c : cases) {
        model->resetContext();
        ASSERT_TRUE(model->prepareContext(prefix));
        // The count with the prefix alone, to which the resident context must return after the
        // job.
        const int held = model->contextTokenCount();
        // what the prefix and the user turn take together
        LocalLanguageModelPrompt whole = prefix;
        // The generation gets the user turn only. The sum is counted here because the context
        // already holds the prefix.
        whole.append(userTurn(c.text));
        const int promptTokens = tokensOf(whole);
        GenerationRecord moved;
        QList<int> tokensHeld;
        moved.sampled = model->generate(
            userTurn(c.text), CleanupModelProbeThinkingMode::none, {},
            [&](const QString& piece) {
                moved.text += piece;
                // Shows for each piece which context was in use, so the move appears as a change
                // from 0 to a size.
                moved.jobContextSizes.append(model->jobContextSize());
                tokensHeld.append(model->contextTokenCount());
            },
            c.maxTokens);

        EXPECT_EQ(moved.sampled, c.maxTokens) << c.name << ": the job ran to its limit";
        ASSERT_FALSE(moved.jobContextSizes.isEmpty()) << c.name;
        // The last piece was written in a context larger than the resident one, in both cases.
        EXPECT_GT(moved.jobContextSizes.back(), 256) << c.name;
        // A first size of 0 means that the job began in the resident context, which is expected
        // just for the case that moves later.
        EXPECT_EQ(moved.jobContextSizes.front() == 0, c.movesWhileWriting) << c.name;
        // it went on from what the resident context held: the prefix and the user turn, then more
        // with every piece (a piece is a token or more), across the move too
        ASSERT_FALSE(tokensHeld.isEmpty());
        // At the first piece the new token is sampled but not evaluated, so the context holds the
        // prompt and nothing more.
        EXPECT_EQ(tokensHeld.front(), promptTokens) << c.name;
        for (qsizetype i = 1; i < tokensHeld.size(); ++i) {
            // A drop or a standstill would mean that tokens were lost in the move.
            ASSERT_GT(tokensHeld[i], tokensHeld[i - 1]) << c.name << " at piece " << i;
        }
        // The last sampled token is not evaluated: with a limit of 30 at most 29 tokens follow the
        // prompt.
        EXPECT_LT(tokensHeld.back(), promptTokens + c.maxTokens) << c.name;
        EXPECT_EQ(model->jobContextSize(), 0) << c.name;
        EXPECT_EQ(model->contextTokenCount(), held) << c.name << ": the resident context holds what it held";
    }
}

TEST(LlamaLanguageModel, WritesTheSameTextAsTheLibrarysOwnSamplerChainOverTheSamePrompt)
{
    // the tiny model writes no end token, so every case runs to its limit
    const LocalLanguageModelPrompt prompt = userTurn(QStringLiteral("so um move the meeting to thursday"));
    const int limit = 64;
    // The cases go from temperature 0 to 1.5. A repetition penalty of 1.0 changes no score, so
    // that case runs without one.
    const struct {
        float temperature;
        float repetitionPenalty;
        std::uint32_t seed;
    } cases[] = { { 0.0f, 1.2f, 7 }, { 0.1f, 1.2f, 7 }, { 0.8f, 1.2f, 99 }, { 0.8f, 1.0f, 3 }, { 1.5f, 2.0f, 5 } };
    for (const auto& c : cases) {
        // Filled in directly, because makeModel fixes the seed and the temperature that vary here.
        LocalLanguageModelSettings settings;
        settings.contextSize = 512;
        settings.seed = c.seed;
        settings.temperature = c.temperature;
        settings.repetitionPenalty = c.repetitionPenalty;
        auto model = LlamaLanguageModel::create(tinyModel, settings);
        ASSERT_TRUE(model);
        QString written;
        // twice: the second reply starts its sampling afresh, as the first did
        for (int round = 0; round < 2; ++round) {
            model->resetContext();
            // Cleared in both rounds, so the text compared below is that of the second reply.
            written.clear();
            EXPECT_EQ(model->generate(
                          prompt, CleanupModelProbeThinkingMode::none, {},
                          [&](const QString& piece) { written += piece; }, limit),
                limit);
        }

        // llama.cpp's own loop: the same context settings and chain, sampled over the whole vocabulary
        llama_model* bare = llama_model_load_from_file(
            QFile::encodeName(tinyModel).constData(), LlamaLanguageModel::modelParameters());
        ASSERT_NE(bare, nullptr);
        const llama_vocab* vocab = llama_model_get_vocab(bare);
        // The same context parameters on both sides: another batch size could shift the scores
        // slightly and change a sampled token.
        llama_context* context = llama_init_from_model(bare, LlamaLanguageModel::contextParameters(settings));
        llama_sampler* chain = LlamaLanguageModel::samplerChain(settings, vocab);
        std::vector<llama_token> tokens;
        bool first = true;
        // The segments are tokenized one by one, as plain text or as markup. Special tokens at the
        // start may be added to the first segment alone, or they would turn up in the middle of
        // the prompt.
        for (const auto& segment : prompt) {
            const QByteArray utf8 = segment.text.toUtf8();
            // A token covers at least one byte of text, so the byte count plus a few places for
            // added tokens is enough. The vector is then cut to the count returned.
            std::vector<llama_token> part(size_t(utf8.size()) + 8);
            part.resize(size_t(llama_tokenize(
                vocab, utf8.constData(), int(utf8.size()), part.data(), int(part.size()), first, segment.markup)));
            tokens.insert(tokens.end(), part.begin(), part.end());
            first = false;
        }
        ASSERT_EQ(llama_decode(context, llama_batch_get_one(tokens.data(), int(tokens.size()))), 0);
        // (decoded piece by piece, as the app's reply is)
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString expected;
        char piece[256];
        for (int i = 0; i < limit; ++i) {
            llama_token token = llama_sampler_sample(chain, context, -1);
            ASSERT_FALSE(llama_vocab_is_eog(vocab, token));
            // The decoder keeps its state between calls, so a character whose bytes are spread
            // over two tokens comes out whole with the second one. A negative length from the
            // library becomes an empty piece.
            expected += decoder.decode(
                QByteArrayView(piece, std::max(llama_token_to_piece(vocab, token, piece, sizeof piece, 0, true), 0)));
            // The last token needs no decoding, since nothing is sampled after it.
            if (i + 1 < limit) {
                ASSERT_EQ(llama_decode(context, llama_batch_get_one(&token, 1)), 0);
            }
        }
        // Sampler and context are freed before the model they were made from.
        llama_sampler_free(chain);
        llama_free(context);
        llama_model_free(bare);

        // Without this check two empty texts would pass as equal.
        EXPECT_FALSE(written.isEmpty());
        EXPECT_EQ(written, expected) << "temperature " << c.temperature << ", penalty " << c.repetitionPenalty
                                     << ", seed " << c.seed;
    }
}
