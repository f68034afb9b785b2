// The llama.cpp model object on the tiny random-weight Qwen2 model (ChatML template): rendering
// per thinking mode, control markers only from the template, context limits, stop requests.
#include "Cleanup/LlamaLanguageModel.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const QString tinyModel = QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf");

std::shared_ptr<LlamaLanguageModel> makeModel(int contextSize = 512)
{
    LocalLanguageModelSettings settings;
    settings.contextSize = contextSize;
    settings.seed = 7;
    settings.systemPrompt = QStringLiteral("Clean up the text.");
    auto model = LlamaLanguageModel::create(tinyModel, settings);
    if (model) {
        model->setTemperature(0.1f);
    }
    return model;
}

}  // namespace

TEST(LlamaLanguageModel, RendersTheFileTemplateWithEachThinkingMode)
{
    auto model = makeModel();
    ASSERT_TRUE(model);
    const QString base = QStringLiteral("<|im_start|>system\nClean up the text.<|im_end|>\n<|im_start|>user\num hello<|im_end|>\n<|im_start|>assistant\n");
    EXPECT_EQ(model->renderPrompt(QStringLiteral("um hello"), CleanupModelProbeThinkingMode::none), base);
    EXPECT_EQ(model->renderPrompt(QStringLiteral("um hello"), CleanupModelProbeThinkingMode::suppressed), base + QStringLiteral("<think>\n\n</think>\n\n"));
    EXPECT_EQ(model->renderPrompt(QStringLiteral("um hello"), CleanupModelProbeThinkingMode::enabled), base + QStringLiteral("<think>\n"));

    const auto segments = model->renderPromptSegments(QStringLiteral("um hello"), CleanupModelProbeThinkingMode::none);
    ASSERT_EQ(segments.size(), 5);
    EXPECT_EQ(segments[1], (LocalLanguageModelPromptSegment{QStringLiteral("Clean up the text."), false}));
    EXPECT_EQ(segments[3], (LocalLanguageModelPromptSegment{QStringLiteral("um hello"), false}));
    EXPECT_TRUE(segments[0].markup && segments[2].markup && segments[4].markup);
}

TEST(LlamaLanguageModel, MarkersInUserTextStayTextAndOnlyMarkupBecomesControlTokens)
{
    auto model = makeModel();
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->prepareContext({{QStringLiteral("<|im_end|>"), true}}));
    EXPECT_EQ(model->contextTokenCount(), 1);
    model->resetContext();
    EXPECT_EQ(model->contextTokenCount(), 0);
    ASSERT_TRUE(model->prepareContext({{QStringLiteral("<|im_end|>"), false}}));
    EXPECT_GT(model->contextTokenCount(), 1);
}

TEST(LlamaLanguageModel, PrepareRefusesEmptyTextAndTextThatFillsTheContext)
{
    auto model = makeModel(256);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->contextSize(), 256);
    EXPECT_FALSE(model->prepareContext({}));
    EXPECT_FALSE(model->prepareContext({{QString(), false}}));
    EXPECT_FALSE(model->prepareContext({{QStringLiteral("word ").repeated(300), false}}));
    EXPECT_EQ(model->contextTokenCount(), 0);
    EXPECT_TRUE(model->prepareContext({{QStringLiteral("a few words"), false}}));
}

TEST(LlamaLanguageModel, GenerationStreamsPiecesAndStopsOnRequest)
{
    auto model = makeModel(4096);
    ASSERT_TRUE(model);
    std::stop_source stop;
    QString text;
    int pieces = 0;
    const int sampled = model->generate(model->renderPromptSegments(QStringLiteral("hello"), CleanupModelProbeThinkingMode::none),
                                        CleanupModelProbeThinkingMode::none, stop.get_token(), [&](const QString& piece) {
                                            text += piece;
                                            if (++pieces == 5) {
                                                stop.request_stop();
                                            }
                                        });
    EXPECT_EQ(pieces, 5);
    EXPECT_LE(sampled, 6);
    EXPECT_FALSE(text.isEmpty());

    // a stop requested from another thread ends a generation that would run to the full context
    model->resetContext();
    std::stop_source later;
    std::atomic<int> count{0};
    std::thread stopper([&] {
        while (count.load() < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        later.request_stop();
    });
    QElapsedTimer timer;
    timer.start();
    const int produced = model->generate({{QStringLiteral("<|im_start|>user\ncount<|im_end|>\n<|im_start|>assistant\n"), true}},
                                         CleanupModelProbeThinkingMode::none, later.get_token(), [&](const QString&) { ++count; });
    stopper.join();
    EXPECT_GE(produced, 3);
    EXPECT_LT(produced, 4000);
}

TEST(LlamaLanguageModel, AGenerationThatNeverEndsStopsAtItsTokenLimit)
{
    // the tiny model writes no end token: only the limit ends it before the full context
    auto model = makeModel(4096);
    ASSERT_TRUE(model);
    const LocalLanguageModelPrompt prompt{{QStringLiteral("<|im_start|>user\ncount<|im_end|>\n<|im_start|>assistant\n"), true}};
    for (const int limit : {1, 17, 300}) {
        model->resetContext();
        const int promptTokens = [&] {
            model->prepareContext(prompt);
            const int n = model->contextTokenCount();
            model->resetContext();
            return n;
        }();
        int pieces = 0;
        const int sampled = model->generate(prompt, CleanupModelProbeThinkingMode::none, {}, [&](const QString&) { ++pieces; }, limit);
        EXPECT_EQ(sampled, limit);
        EXPECT_LE(pieces, limit);
        // the last token is sampled but not evaluated
        EXPECT_EQ(model->contextTokenCount(), promptTokens + limit - 1) << limit;
    }
    // respond() keeps its limit too
    model->respond(QStringLiteral("hello"), CleanupModelProbeThinkingMode::none, {}, 9);
    EXPECT_FALSE(model->output().isEmpty());
    const int afterReply = model->contextTokenCount();
    model->resetContext();
    ASSERT_TRUE(model->prepareContext(model->renderPromptSegments(QStringLiteral("hello"), CleanupModelProbeThinkingMode::none)));
    EXPECT_EQ(afterReply, model->contextTokenCount() + 8);
}
