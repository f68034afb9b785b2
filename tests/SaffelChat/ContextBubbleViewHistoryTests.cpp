// Which messages the chat history lists and which reply its copy bar copies.
#include "SaffelChat/ContextBubbleViewState.h"

#include "SaffelChat/SaffelChatSession.h"

#include "support/ContextBubbleTestSupport.h"
#include "support/EventLoop.h"
#include "support/FakeWindowList.h"

#include <gtest/gtest.h>

namespace {

using bubbletest::Hooks;
using bubbletest::reply;
using bubbletest::userMessage;

// Flattens messages to their texts in list order, so a case can state its expected result as plain
// strings and a mismatch in order or count fails the comparison too.
QStringList texts(const QList<SaffelChatMessage>& messages)
{
    QStringList out;
    for (const SaffelChatMessage& message : messages) {
        out << message.text;
    }
    return out;
}

} // namespace

// Each row feeds one message list to both static functions, so no session or view state is needed.
// The row name goes into the trace to tell which case failed.
TEST(ContextBubbleViewHistory, ShownMessagesAndTheLastReply)
{
    // Declared ahead of the rows because their prompt entries take its address; the test never
    // reads it back.
    QStringList promptLog;
    struct Row {
        const char* name;
        QList<SaffelChatMessage> messages;
        QStringList shown;
        // nullopt means that no reply exists at all, which stays distinct from a reply whose text
        // is empty.
        std::optional<QString> lastReply;
    };
    // In the third row five messages shrink to two: the prompt, the empty user text and the empty
    // reply drop out. The last reply is then "Hello", although an empty reply follows it.
    const QList<Row> rows {
        { "empty", {}, {}, std::nullopt },
        { "a plain exchange", { userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello")) },
            { QStringLiteral("Hi"), QStringLiteral("Hello") }, QStringLiteral("Hello") },
        { "empty texts and prompts are left out",
            { bubbletest::prompt(QStringLiteral("Transcribe this call?"), &promptLog), userMessage(QString()),
                userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello")), reply(QString()) },
            { QStringLiteral("Hi"), QStringLiteral("Hello") }, QStringLiteral("Hello") },
        { "the user spoke last: the reply above",
            { userMessage(QStringLiteral("One")), reply(QStringLiteral("First answer")),
                userMessage(QStringLiteral("Two")) },
            { QStringLiteral("One"), QStringLiteral("First answer"), QStringLiteral("Two") },
            QStringLiteral("First answer") },
        { "a prompt after the reply is not the reply",
            { userMessage(QStringLiteral("One")), reply(QStringLiteral("Answer")),
                bubbletest::prompt(QStringLiteral("Transcribe?"), &promptLog) },
            { QStringLiteral("One"), QStringLiteral("Answer") }, QStringLiteral("Answer") },
        { "only the user", { userMessage(QStringLiteral("Anyone?")) }, { QStringLiteral("Anyone?") }, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(texts(ContextBubbleViewState::shownMessages(row.messages)), row.shown);
        const auto last = ContextBubbleViewState::lastReply(row.messages);
        // The result is dereferenced only when there is one; otherwise nullopt is compared, so the
        // rows without a reply pass through the same line.
        EXPECT_EQ(last ? std::optional<QString>(last->text) : std::nullopt, row.lastReply);
    }
}

TEST(ContextBubbleViewHistory, ClearContextEmptiesTheThreadThenMinimizesAndCopyTakesTheLastReply)
{
    Hooks hooks;
    SaffelChatSession session;
    ContextBubbleViewState state(&session, hooks.callbacks(), std::make_shared<FakeWindowList>());
    // The thread ends with a user message, so copying has to reach back past "Two". The asterisks
    // show that the raw Markdown is copied, not rendered text.
    session.setMessages({ userMessage(QStringLiteral("One")), reply(QStringLiteral("**Bold** answer")),
        userMessage(QStringLiteral("Two")) });

    state.copyLastReply();
    EXPECT_EQ(hooks.calls, QStringList { QStringLiteral("copy:**Bold** answer") });

    hooks.calls.clear();
    // This expectation runs inside the minimize callback, the only moment that reveals the order
    // of the two steps. The check of hooks.calls below proves that minimizing was in fact
    // requested.
    hooks.afterMinimize
        = [&] { EXPECT_TRUE(session.messages().isEmpty()) << "cleared before the host hides the bubble"; };
    state.clearContext();
    EXPECT_EQ(hooks.calls, QStringList { QStringLiteral("minimize") });
    EXPECT_TRUE(session.messages().isEmpty());

    hooks.calls.clear();
    state.copyLastReply();
    EXPECT_TRUE(hooks.calls.isEmpty()) << "no reply, nothing copied";
}
