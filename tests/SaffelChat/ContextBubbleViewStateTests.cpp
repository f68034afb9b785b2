// The chat bubble without widgets: which state the session selects, the review's derived texts,
// its keys and actions, the meeting prompt's buttons and what happens when a state comes on screen.
#include "SaffelChat/ContextBubbleViewState.h"

#include "SaffelChat/SaffelChatSession.h"

#include "Support/BackgroundWork.h"
#include "support/ContextBubbleTestSupport.h"
#include "support/EventLoop.h"
#include "support/FakeWindowList.h"
#include "support/QtPrinters.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

using State = ContextBubbleViewState;
using Kind = ContextBubbleViewState::Kind;
using DefaultAction = ContextBubbleViewState::DefaultAction;
using ReviewKey = ContextBubbleViewState::ReviewKey;
using bubbletest::Hooks;

// Lets the state evaluate the session's changes and the frontmost read answer.
void settle()
{
    // The first drain lets queued session changes reach the state, which may start a background
    // read. Waiting on the pool finishes that read, and the second drain delivers its answer.
    // Without the second drain a test could look at the chips before the answer has arrived.
    drainEvents();
    BackgroundWork::pool()->waitForDone();
    drainEvents();
}

// A session and a state over it with recorded hooks and a desktop in memory.
struct Rig {
    // The order of the members matters. They are destroyed in reverse, so the state, which is
    // given a raw pointer to the session, goes before the session, the window list and the hooks.
    Hooks hooks;
    SaffelChatSession session;
    std::shared_ptr<FakeWindowList> windows = std::make_shared<FakeWindowList>();
    std::unique_ptr<State> state;

    explicit Rig(bool trello = false)
    {
        // Set before the state is built, so that the state sees the chosen Trello answer from its
        // first question on. A test may still change the answer later, because the question is
        // asked again when a review is shown.
        hooks.trello = trello;
        state = std::make_unique<State>(&session, hooks.callbacks(), windows);
    }

    // Shows the view; what it did on coming up is kept in `callsWhenShown`.
    void show()
    {
        // Coming up over an empty session already records "minimize". Moving such calls aside lets
        // a test compare hooks.calls with just what happened after the showing.
        state->setVisible(true);
        settle();
        callsWhenShown = hooks.calls;
        hooks.calls.clear();
    }
    QStringList callsWhenShown;
};

// Turns a kind into a name so that a failed comparison prints words instead of numbers. The switch
// has no default, so compilers that check switches can point out an enumerator that was added but
// not handled; "?" is left for a value outside the enumeration.
std::string kindText(Kind kind)
{
    switch (kind) {
    case Kind::recording:
        return "recording";
    case Kind::contextReview:
        return "contextReview";
    case Kind::processing:
        return "processing";
    case Kind::chatHistory:
        return "chatHistory";
    case Kind::meetingPrompt:
        return "meetingPrompt";
    case Kind::empty:
        return "empty";
    }
    return "?";
}

} // namespace

// Calls the static select() directly, with no state object and no event loop. Taken together, the
// cases fix the order: recording or transcribing, a review that has a command, processing, a reply
// with text, a pending prompt, and otherwise empty.
TEST(ContextBubbleViewState, TheFirstRuleThatHoldsSelectsTheState)
{
    // Needed just to build prompts; no hook is run here. The cases hold it by reference, so it
    // must be declared before them and outlive them.
    QStringList log;
    struct Case {
        const char* name;
        std::function<void(SaffelChatSession&)> setUp;
        Kind expected;
    };
    const std::vector<Case> cases {
        { "recording outranks a review, processing and a reply",
            [](SaffelChatSession& s) {
                // The conditions of four rules hold at once, so the result can come from nothing
                // but their order.
                s.setMessages({ bubbletest::reply(QStringLiteral("hi")) });
                bubbletest::openReview(s, QStringLiteral("cmd"), std::nullopt);
                s.setProcessing(true);
                s.setRecording(true);
            },
            Kind::recording },
        { "transcribing is the recording state", [](SaffelChatSession& s) { s.setTranscribing(true); },
            Kind::recording },
        { "a review with an absent command is skipped",
            [](SaffelChatSession& s) {
                // The flag is set but no command was captured. Processing is set as well, to show
                // that selection moves on to the next rule instead of stopping at the review. The
                // next case is its counterpart: an empty command is present, and that is enough
                // for a review.
                s.setReviewingContext(true);
                s.setProcessing(true);
            },
            Kind::processing },
        { "a review with an empty command shows",
            [](SaffelChatSession& s) { bubbletest::openReview(s, QString(), std::nullopt); }, Kind::contextReview },
        { "a review outranks processing",
            [](SaffelChatSession& s) {
                s.setProcessing(true);
                bubbletest::openReview(s, QStringLiteral("cmd"), std::nullopt);
            },
            Kind::contextReview },
        { "a reply outranks a pending prompt",
            [&log](SaffelChatSession& s) {
                s.setMessages(
                    { bubbletest::prompt(QStringLiteral("call?"), &log), bubbletest::reply(QStringLiteral("answer")) });
            },
            Kind::chatHistory },
        { "an assistant message without text is no reply",
            [](SaffelChatSession& s) {
                // Neither message counts as a reply: the first is the user's own and the second
                // has no text. With no prompt in the list either, the last rule applies.
                s.setMessages({ bubbletest::userMessage(QStringLiteral("q")), bubbletest::reply(QString()) });
            },
            Kind::empty },
        { "a pending prompt",
            [&log](SaffelChatSession& s) { s.setMessages({ bubbletest::prompt(QStringLiteral("call?"), &log) }); },
            Kind::meetingPrompt },
        { "an answered prompt without a reply gives the empty state",
            [&log](SaffelChatSession& s) {
                // Marked as answered before it enters the session, so the prompt rule must look at
                // the responded flag and not merely at the presence of an action.
                SaffelChatMessage answered = bubbletest::prompt(QStringLiteral("call?"), &log);
                answered.action->responded = true;
                s.setMessages({ answered });
            },
            Kind::empty },
        { "nothing at all", [](SaffelChatSession&) {}, Kind::empty },
    };
    for (const Case& c : cases) {
        // A new session for each case keeps flags and messages of one case from deciding the next.
        SaffelChatSession session;
        c.setUp(session);
        EXPECT_EQ(kindText(State::select(session).kind), kindText(c.expected)) << c.name;
    }
}

// The view is never made visible here: shown() follows the session while hidden too. Visibility
// governs the side effects of coming on screen, not which state is selected.
TEST(ContextBubbleViewState, OfTwoPendingPromptsTheLaterShowsAndAnsweringItShowsTheEarlier)
{
    QStringList log;
    Rig rig;
    const SaffelChatMessage first = bubbletest::prompt(QStringLiteral("first"), &log);
    // The last argument builds this prompt without a decline hook, so that declining it has to
    // work by marking the message alone.
    const SaffelChatMessage second = bubbletest::prompt(QStringLiteral("second"), &log, false);
    rig.session.setMessages({ first, second });
    settle();
    ASSERT_EQ(rig.state->shown().kind, Kind::meetingPrompt);
    EXPECT_EQ(rig.state->shown().prompt->id, second.id);

    rig.state->decline(second.id);
    settle();
    // no decline hook: the message is only marked answered
    EXPECT_TRUE(log.isEmpty());
    // Read from the session, because the mark is made on the session's message and the test's own
    // variable is not what the state selects from. With the later prompt answered, selection falls
    // back to the earlier one.
    EXPECT_TRUE(rig.session.messages().at(1).action->responded);
    ASSERT_EQ(rig.state->shown().kind, Kind::meetingPrompt);
    EXPECT_EQ(rig.state->shown().prompt->id, first.id);

    rig.state->accept(first.id);
    settle();
    EXPECT_EQ(log, QStringList { QStringLiteral("accept:first") });
    EXPECT_TRUE(rig.session.messages().at(0).action->responded);
    // Both prompts are answered and there is no reply, so no rule but the last one is left.
    EXPECT_EQ(rig.state->shown().kind, Kind::empty);
}

TEST(ContextBubbleViewState, AcceptRunsTheHookBeforeTheMessageIsMarkedAnswered)
{
    Rig rig;
    QStringList log;
    SaffelChatMessage offer = bubbletest::prompt(QStringLiteral("call?"), &log);
    // Starts as true so that the check below also fails when the hook never runs.
    bool answeredWhenHookRan = true;
    // Replaces the hook from the test support with one that reads the message's mark from inside
    // accept(), the one moment at which the order of the two steps can be seen.
    offer.action->onAccept = [&] { answeredWhenHookRan = rig.session.messages().at(0).action->responded; };
    rig.session.setMessages({ offer });
    // No settle() before or after: running the hook and marking the message both have to be
    // complete when accept() returns.
    rig.state->accept(offer.id);
    EXPECT_FALSE(answeredWhenHookRan);
    EXPECT_TRUE(rig.session.messages().at(0).action->responded);
}

TEST(ContextBubbleViewState, TheEmptyStateAsksToMinimizeOncePerShowing)
{
    Rig rig;
    QStringList log;
    // The request to minimize is made within setVisible() itself, so no settle() is needed before
    // the check. The count then goes 1 while the state stays empty, 2 after hiding and showing,
    // still 2 with a prompt, and 3 when the answered prompt leaves the state empty again.
    rig.state->setVisible(true);
    EXPECT_EQ(rig.hooks.calls, QStringList { QStringLiteral("minimize") });
    // changes that keep it empty do not show it again
    rig.session.setProcessing(false);
    // The setters may announce a change, but the selected kind stays empty, and that must not
    // count as a new showing.
    rig.session.setMessages({});
    settle();
    EXPECT_EQ(rig.hooks.calls.size(), 1);

    rig.state->setVisible(false);
    rig.state->setVisible(true);
    EXPECT_EQ(rig.hooks.calls.size(), 2);

    // a prompt shows; once it is answered without a reply the empty state shows again
    const SaffelChatMessage offer = bubbletest::prompt(QStringLiteral("call?"), &log);
    rig.session.setMessages({ offer });
    settle();
    // Going from empty to a prompt adds no call; leaving the empty state is silent.
    EXPECT_EQ(rig.hooks.calls.size(), 2);
    rig.state->accept(offer.id);
    settle();
    EXPECT_EQ(rig.hooks.calls.size(), 3);
}

TEST(ContextBubbleViewState, NothingComesOnScreenWhileTheViewIsHidden)
{
    Rig rig;
    // Switching recording on and off takes the hidden state through recording and back to empty.
    // On a visible view the return to empty would ask to minimize; here no hook may run and the
    // pulse may not start.
    rig.session.setRecording(true);
    settle();
    rig.session.setRecording(false);
    settle();
    EXPECT_TRUE(rig.hooks.calls.isEmpty());
    EXPECT_FALSE(rig.state->isPulsing());
    rig.session.setRecording(true);
    // Recording is already selected when the view comes up, so it is the showing that starts the
    // pulse, and there is no request to minimize.
    rig.show();
    EXPECT_TRUE(rig.callsWhenShown.isEmpty());
    EXPECT_TRUE(rig.state->isPulsing());
    // the dot keeps pulsing for the life of the view
    rig.session.setRecording(false);
    settle();
    EXPECT_TRUE(rig.state->isPulsing());
}

TEST(ContextBubbleViewState, TheCapturedCountNamesContexts)
{
    EXPECT_EQ(State::capturedCountText(0), QStringLiteral("Click windows to add context"));
    EXPECT_EQ(State::capturedCountText(1), QStringLiteral("1 context captured"));
    EXPECT_EQ(State::capturedCountText(2), QStringLiteral("2 contexts captured"));
    // Eleven ends in 1 but is plural, so the singular must be chosen by the whole number and not
    // by its last digit.
    EXPECT_EQ(State::capturedCountText(11), QStringLiteral("11 contexts captured"));
}

TEST(ContextBubbleViewState, ChipsNameTheFrontmostApplicationAndTheFirstLinkOfTheFirstFiveLines)
{
    using App = WindowListService::ActiveApplication;
    App named = FakeWindowList::application(42, QStringLiteral("firefox"), QStringLiteral("Firefox"));
    // Differs from the named application in the missing name alone. An application without a name
    // still gets a chip, with a substitute text, unlike the case with no application, which gets
    // none.
    App unnamed = named;
    unnamed.localizedName.clear();
    const QString sixty = QStringLiteral("https://example.com/a/very/long/path/that/goes/on/and/on/xyz");
    // Guards the case that expects left(40). If the sample were edited to 40 characters or fewer,
    // that case would pass without any cut being made.
    ASSERT_EQ(sixty.size(), 60);
    struct Case {
        const char* name;
        QString context;
        std::optional<App> frontmost;
        QStringList expected; // "key:text"
    };
    // The line limit is applied to raw lines, blank ones included. In the CR LF case each pair
    // yields an extra empty line, giving a, blank, b, blank, c, blank, link: the link is the
    // seventh line and gets no chip. In the 60-character case the leading spaces are trimmed
    // before the cut, so they use up none of the 40 characters. The application chip comes before
    // the link chip.
    const std::vector<Case> cases {
        { "no frontmost application, no link", QStringLiteral("plain\ntext"), std::nullopt, {} },
        { "the frontmost application", QStringLiteral("plain"), named, { QStringLiteral("app:Firefox") } },
        { "an application without a name", QStringLiteral("plain"), unnamed, { QStringLiteral("app:Unknown") } },
        { "a link only on the sixth line", QStringLiteral("1\n2\n3\n4\n5\nhttp://x.org"), std::nullopt, {} },
        { "a link on the fifth line", QStringLiteral("1\n2\n3\n4\nhttp://x.org"), std::nullopt,
            { QStringLiteral("url:http://x.org") } },
        { "a 60-character address on line 2 after two spaces", QStringLiteral("title\n  ") + sixty, named,
            { QStringLiteral("app:Firefox"), QStringLiteral("url:") + sixty.left(40) } },
        { "www. and .com/ count, tabs are trimmed, the first wins",
            QStringLiteral("a\n\twww.example.org \nhttp://later"), std::nullopt,
            { QStringLiteral("url:www.example.org") } },
        { ".com/ alone", QStringLiteral("shop.com/cart"), std::nullopt, { QStringLiteral("url:shop.com/cart") } },
        { "the tests are case-sensitive", QStringLiteral("HTTP://LOUD.ORG\nWWW.X.ORG"), std::nullopt, {} },
        { "CR LF counts as two breaks", QStringLiteral("a\r\nb\r\nc\r\nhttp://x.org"), std::nullopt, {} },
    };
    for (const Case& c : cases) {
        QStringList got;
        // Comparing the collected list checks the number and order of the chips as well as their
        // texts. The id equals the key, which holds because there is at most one chip of each key.
        for (const State::ContextChip& chip : State::parseContextChips(c.context, c.frontmost)) {
            got.append(chip.key + u':' + chip.text);
            EXPECT_EQ(chip.id, chip.key) << c.name;
            EXPECT_EQ(chip.icon,
                chip.key == QStringLiteral("app") ? QStringLiteral("\U0001F4BB") : QStringLiteral("\U0001F517"))
                << c.name;
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(ContextBubbleViewState, ThePreviewKeepsTheFirstEightLinesWithTextAndWithoutHttp)
{
    struct Case {
        const char* name;
        QString context;
        QString expected;
    };
    const std::vector<Case> cases {
        { "blank lines are dropped and lines trimmed", QStringLiteral("  one \n\n \t \ntwo"),
            QStringLiteral("one\ntwo") },
        { "a www. line without http stays", QStringLiteral("see www.example.org\nhttps://example.org"),
            QStringLiteral("see www.example.org") },
        { "only blank lines", QStringLiteral("\n  \n\t"), QString() },
        { "at most eight lines", QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"),
            QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(State::extractBodyPreview(c.context), c.expected) << c.name;
    }
}

TEST(ContextBubbleViewState, TheBundleIsTheCommandLineAndTheContextAfterABlankLine)
{
    // An absent and an empty context give the same bundle: the whole context section is left out,
    // heading included.
    EXPECT_EQ(State::formatBundle(QStringLiteral("do it"), std::nullopt), QStringLiteral("**Command:** do it"));
    EXPECT_EQ(State::formatBundle(QStringLiteral("do it"), QString()), QStringLiteral("**Command:** do it"));
    // The command line is not optional. With an empty command the label stays, together with the
    // space after it.
    EXPECT_EQ(State::formatBundle(QString(), std::nullopt), QStringLiteral("**Command:** "));
    // The context goes in unchanged. Its inner blank line and final newline survive, unlike in the
    // preview, which trims and drops lines.
    EXPECT_EQ(State::formatBundle(QStringLiteral("do it"), QStringLiteral("line 1\n\nline 2\n")),
        QStringLiteral("**Command:** do it\n\n**Context:**\nline 1\n\nline 2\n"));
}

TEST(ContextBubbleViewState, TheCommandsWordsPreselectAnAction)
{
    struct Case {
        QString command;
        DefaultAction action;
        int withTrello;
        int withoutTrello;
    };
    // Matching ignores case and also finds words inside longer ones, as "multitasking" shows. When
    // several words match, Trello's win over Zo's, and copy's win over Zo's. With no match, or an
    // empty command, Zo is chosen.
    const std::vector<Case> cases {
        { QStringLiteral("make a card for this"), DefaultAction::trello, 1, 0 },
        { QStringLiteral("Copy that"), DefaultAction::copy, 2, 1 },
        { QStringLiteral("put it on the CLIPBOARD"), DefaultAction::copy, 2, 1 },
        { QStringLiteral("open zoom"), DefaultAction::zo, 0, 0 },
        { QStringLiteral("stop multitasking"), DefaultAction::trello, 1, 0 },
        { QStringLiteral("send a card to Zo"), DefaultAction::trello, 1, 0 },
        { QStringLiteral("copy a zoom link"), DefaultAction::copy, 2, 1 },
        { QStringLiteral("what is this"), DefaultAction::zo, 0, 0 },
        { QString(), DefaultAction::zo, 0, 0 },
    };
    for (const Case& c : cases) {
        const DefaultAction action = State::detectDefaultAction(c.command);
        EXPECT_EQ(action, c.action) << c.command.toStdString();
        // The action depends on the command alone, its index on the buttons present. With Trello
        // the order is Zo 0, Trello 1, copy 2; without it copy moves up to 1 and a wish for Trello
        // falls back to 0.
        EXPECT_EQ(State::actionIndex(action, true), c.withTrello) << c.command.toStdString();
        EXPECT_EQ(State::actionIndex(action, false), c.withoutTrello) << c.command.toStdString();
    }
}

TEST(ContextBubbleViewState, EachShowingOfAReviewAsksForTrelloAndPreselects)
{
    Rig rig(true);
    // The view is up before the review opens, so the review's arrival itself has to count as a
    // showing and preselect.
    rig.show();
    bubbletest::openReview(rig.session, QStringLiteral("add a card"), std::nullopt);
    settle();
    EXPECT_EQ(rig.state->selectedActionIndex(), 1);
    EXPECT_TRUE(rig.state->isReviewKeyHandlingActive());

    // the keys are removed before the next review: it counts without Trello
    rig.state->setVisible(false);
    EXPECT_FALSE(rig.state->isReviewKeyHandlingActive());
    rig.hooks.trello = false;
    // The later check asks for more questions than this, not for an exact number, so it leaves
    // open how often one showing asks.
    const int questions = rig.hooks.trelloQuestions;
    // The session still holds the same review, "add a card". Its command still asks for Trello,
    // but with Trello gone the index becomes 0 instead of 1.
    rig.show();
    EXPECT_GT(rig.hooks.trelloQuestions, questions);
    EXPECT_EQ(rig.state->selectedActionIndex(), 0);
    // With two actions the highest index is 1, so the second press moves nothing. It still returns
    // true: while a review is on screen an arrow at the end is used up, not passed on.
    EXPECT_TRUE(rig.state->handleReviewKey(ReviewKey::right));
    EXPECT_TRUE(rig.state->handleReviewKey(ReviewKey::right));
    EXPECT_EQ(rig.state->selectedActionIndex(), 1);
}

TEST(ContextBubbleViewState, ArrowsStayWithinTheActions)
{
    Rig rig(true);
    rig.show();
    bubbletest::openReview(rig.session, QStringLiteral("hello"), std::nullopt);
    settle();
    ASSERT_EQ(rig.state->selectedActionIndex(), 0);
    rig.state->handleReviewKey(ReviewKey::left);
    EXPECT_EQ(rig.state->selectedActionIndex(), 0);
    // Three presses from 0 would reach 3 but stop at 2. The single left press afterwards gives 1,
    // which shows that the extra press was dropped and not stored.
    for (int i = 0; i < 3; ++i) {
        rig.state->handleReviewKey(ReviewKey::right);
    }
    EXPECT_EQ(rig.state->selectedActionIndex(), 2);
    rig.state->handleReviewKey(ReviewKey::left);
    EXPECT_EQ(rig.state->selectedActionIndex(), 1);
    // Moving the highlight runs no hook; that takes the confirm key.
    EXPECT_TRUE(rig.hooks.calls.isEmpty());
}

TEST(ContextBubbleViewState, ReturnRunsTheHighlightedAction)
{
    const QString context = QStringLiteral("window text");
    const QString bundle = QStringLiteral("**Command:** hello\n\n**Context:**\nwindow text");
    struct Case {
        const char* name;
        bool trello;
        bool trelloHook;
        int rights;
        QStringList calls;
        bool reviewStays;
    };
    // Zo and copy end the review, and its flag, command and context are cleared together. Trello
    // keeps all three and asks to minimize, with or without a hook. In the last case one press
    // reaches copy, because index 1 belongs to copy when Trello is absent.
    const std::vector<Case> cases {
        { "Zo", true, true, 0, { QStringLiteral("zo:hello|window text") }, false },
        { "Trello", true, true, 1, { QStringLiteral("trello:hello|window text"), QStringLiteral("minimize") }, true },
        { "Trello without a hook only hides", true, false, 1, { QStringLiteral("minimize") }, true },
        { "Copy with Trello", true, true, 2, { QStringLiteral("copy:") + bundle }, false },
        { "index 1 without Trello copies", false, true, 1, { QStringLiteral("copy:") + bundle }, false },
    };
    for (const Case& c : cases) {
        Rig rig(c.trello);
        rig.hooks.withTrelloHook = c.trelloHook;
        // The rig's constructor has already taken its callbacks, so a changed withTrelloHook has
        // no effect on that state. A new state is built with callbacks made after the change.
        rig.state = std::make_unique<State>(&rig.session, rig.hooks.callbacks(), rig.windows);
        rig.show();
        bubbletest::openReview(rig.session, QStringLiteral("hello"), context);
        settle();
        for (int i = 0; i < c.rights; ++i) {
            rig.state->handleReviewKey(ReviewKey::right);
        }
        rig.hooks.calls.clear();
        // No settle() follows, so the checks below see what the key press did directly, before any
        // queued evaluation.
        EXPECT_TRUE(rig.state->handleReviewKey(ReviewKey::confirm)) << c.name;
        EXPECT_EQ(rig.hooks.calls, c.calls) << c.name;
        EXPECT_EQ(rig.session.isReviewingContext(), c.reviewStays) << c.name;
        EXPECT_EQ(rig.session.capturedCommand().has_value(), c.reviewStays) << c.name;
        EXPECT_EQ(rig.session.capturedScreenContext().has_value(), c.reviewStays) << c.name;
        // a review that ended takes no more keys, also before the state was evaluated again
        EXPECT_EQ(rig.state->handleReviewKey(ReviewKey::confirm), c.reviewStays) << c.name;
    }
}

TEST(ContextBubbleViewState, SendingClearsTheReviewBeforeTheHookAndCopyingAfterIt)
{
    for (const bool copy : { false, true }) {
        Rig rig;
        QStringList order;
        // These connections have no context object and so run directly inside the emitting call.
        // The list therefore holds the true order of the session's changes relative to the hook.
        QObject::connect(
            &rig.session, &SaffelChatSession::isReviewingContextChanged, [&] { order << QStringLiteral("reviewing"); });
        QObject::connect(
            &rig.session, &SaffelChatSession::capturedCommandChanged, [&] { order << QStringLiteral("command"); });
        QObject::connect(&rig.session, &SaffelChatSession::capturedScreenContextChanged,
            [&] { order << QStringLiteral("context"); });
        rig.hooks.calls.clear();
        auto callbacks = rig.hooks.callbacks();
        // Both hooks write the same word, so one expected sequence can be put together for either
        // run from the hook and the clearing steps.
        callbacks.onSendToZo = [&](const QString&, const std::optional<QString>&) { order << QStringLiteral("hook"); };
        callbacks.onCopyBundle = [&](const QString&) { order << QStringLiteral("hook"); };
        // A second state over the rig's session, because the rig's own state was built with the
        // recorded hooks. No review was opened, yet the three signals are expected: the clearing
        // is announced regardless.
        State state(&rig.session, callbacks, rig.windows);
        if (copy) {
            state.copyBundle(QStringLiteral("c"), std::nullopt);
        } else {
            state.sendToZo(QStringLiteral("c"), std::nullopt);
        }
        // The flag goes first, then the command, then the context. Sending has to finish this
        // before its hook, so that a request started in the hook finds the old review already
        // gone.
        const QStringList clearing { QStringLiteral("reviewing"), QStringLiteral("command"),
            QStringLiteral("context") };
        EXPECT_EQ(order,
            copy ? QStringList { QStringLiteral("hook") } + clearing
                 : clearing + QStringList { QStringLiteral("hook") });
    }
}

TEST(ContextBubbleViewState, EscapeMinimizesAndKeysPassWhenNoReviewIsOnScreen)
{
    Rig rig;
    // Processing is set before the view comes up, so the view does not pass through the empty
    // state. A return value of false from the key handler tells the caller that the key was not
    // used.
    rig.session.setProcessing(true);
    settle();
    rig.show();
    EXPECT_FALSE(rig.state->handleReviewKey(ReviewKey::confirm));
    EXPECT_FALSE(rig.state->handleReviewKey(ReviewKey::cancel));
    EXPECT_TRUE(rig.hooks.calls.isEmpty());

    bubbletest::openReview(rig.session, QStringLiteral("x"), std::nullopt);
    settle();
    // Processing is still set, but the review outranks it, so the same key that was refused above
    // is now taken.
    EXPECT_TRUE(rig.state->handleReviewKey(ReviewKey::cancel));
    EXPECT_EQ(rig.hooks.calls, QStringList { QStringLiteral("minimize") });
    // Escape leaves the review for the host to show again
    EXPECT_TRUE(rig.session.isReviewingContext());

    // a new recording takes the review off screen, and its keys with it
    rig.session.setRecording(true);
    settle();
    // The review is still open in the session. Key handling follows what is on screen, not the
    // session's flag.
    EXPECT_FALSE(rig.state->isReviewKeyHandlingActive());
    EXPECT_FALSE(rig.state->handleReviewKey(ReviewKey::confirm));
}

TEST(ContextBubbleViewState, TheKeysUseTheTextsTheReviewWasShownWith)
{
    Rig rig;
    rig.show();
    bubbletest::openReview(rig.session, QStringLiteral("first"), QStringLiteral("ctx"));
    settle();
    // the host changes the bundle under the review without the review going away
    rig.session.setCapturedCommand(QStringLiteral("second"));
    // The kind stays contextReview, so this is no new showing and the texts kept for the keys are
    // not replaced. Confirm sends "first" although the session now holds "second".
    settle();
    ASSERT_EQ(rig.state->shown().kind, Kind::contextReview);
    rig.state->handleReviewKey(ReviewKey::confirm);
    EXPECT_EQ(rig.hooks.calls, QStringList { QStringLiteral("zo:first|ctx") });
}

TEST(ContextBubbleViewState, ARemovedChipStaysHiddenInLaterReviews)
{
    Rig rig;
    // Set before the review opens, because that is when the state asks for the frontmost
    // application.
    rig.windows->active = FakeWindowList::application(7, QStringLiteral("konsole"), QStringLiteral("Konsole"));
    rig.show();
    bubbletest::openReview(rig.session, QStringLiteral("one"), QStringLiteral("https://a.org\nbody"));
    settle();
    // The application chip comes from a background answer. Checking this first separates an answer
    // that has not arrived from a chip that is really missing.
    ASSERT_TRUE(rig.state->hasReadFrontmostApplication());
    ASSERT_EQ(rig.state->visibleChips().size(), 2);
    // Removal is remembered by key, not by text. That is why the different link of the second
    // review is hidden as well.
    rig.state->removeContextChip(State::urlChipKey);
    EXPECT_EQ(rig.state->visibleChips().size(), 1);
    EXPECT_EQ(rig.state->visibleChips().at(0).key, State::appChipKey);
    // the bundle still holds the whole context
    rig.state->handleReviewKey(ReviewKey::confirm);
    EXPECT_EQ(rig.hooks.calls, QStringList { QStringLiteral("zo:one|https://a.org\nbody") });

    rig.hooks.calls.clear();
    bubbletest::openReview(rig.session, QStringLiteral("two"), QStringLiteral("https://b.org"));
    settle();
    // contextChips() still lists both chips; visibleChips() leaves out the removed keys. Removal
    // changes the display and neither the parsed chips nor the text that is sent.
    EXPECT_EQ(rig.state->contextChips().size(), 2);
    ASSERT_EQ(rig.state->visibleChips().size(), 1);
    EXPECT_EQ(rig.state->visibleChips().at(0).text, QStringLiteral("Konsole"));
    EXPECT_EQ(rig.state->removedContextKeys(), QSet<QString> { State::urlChipKey });
}

TEST(ContextBubbleViewState, WithThisAppInFrontTheChipNamesTheApplicationTheRecordingBeganIn)
{
    Rig rig;
    // the panel activated for the review: this process is in front
    rig.windows->active = FakeWindowList::application(
        QCoreApplication::applicationPid(), QStringLiteral("vorntsaffel"), QStringLiteral("VorntSaffel"));
    rig.show();
    // The last argument holds the names captured when the recording began. This process is in
    // front, so its own name is passed over and the first captured name is used, giving "Konsole"
    // and not "Firefox".
    bubbletest::openReview(rig.session, QStringLiteral("one"), QStringLiteral("body"), {},
        { QStringLiteral("Konsole"), QStringLiteral("Firefox") });
    settle();
    ASSERT_TRUE(rig.state->hasReadFrontmostApplication());
    ASSERT_EQ(rig.state->visibleChips().size(), 1);
    EXPECT_EQ(rig.state->visibleChips().at(0).text, QStringLiteral("Konsole"));

    // nothing captured: this app is what was in front
    bubbletest::openReview(rig.session, QStringLiteral("two"), QStringLiteral("body"));
    settle();
    ASSERT_EQ(rig.state->visibleChips().size(), 1);
    EXPECT_EQ(rig.state->visibleChips().at(0).text, QStringLiteral("VorntSaffel"));
}

TEST(ContextBubbleViewState, WithoutADesktopServiceTheReviewHasNoAppChip)
{
    Hooks hooks;
    SaffelChatSession session;
    State state(&session, hooks.callbacks(), nullptr);
    state.setVisible(true);
    bubbletest::openReview(session, QStringLiteral("x"), QStringLiteral("text"));
    settle();
    // With no service there is nothing to wait for, but the read still has to count as done, or
    // whoever waits for it would never go on. The body preview does not depend on it.
    EXPECT_TRUE(state.hasReadFrontmostApplication());
    EXPECT_TRUE(state.contextChips().isEmpty());
    EXPECT_EQ(state.bodyPreview(), QStringLiteral("text"));
}

TEST(ContextBubbleViewState, AGoneSessionShowsTheEmptyState)
{
    Hooks hooks;
    // Held by pointer so that the session can be destroyed while the state lives on.
    auto session = std::make_unique<SaffelChatSession>();
    session->setProcessing(true);
    State state(session.get(), hooks.callbacks(), nullptr);
    // Correct without settle(): the state makes its first selection while it is being built.
    ASSERT_EQ(state.shown().kind, Kind::processing);
    session.reset();
    settle();
    EXPECT_EQ(state.shown().kind, Kind::empty);
    state.sendToZo(QStringLiteral("c"), std::nullopt);
    EXPECT_EQ(hooks.calls, QStringList { QStringLiteral("zo:c|<none>") });
}

TEST(ContextBubbleViewState, ASendThatStartsTheRequestGoesStraightToProcessing)
{
    Hooks hooks;
    SaffelChatSession session;
    auto callbacks = hooks.callbacks();
    QList<Kind> seen;
    // Starts processing from inside the send, when the review has already been cleared. For a
    // moment the session matches no rule but the empty one.
    callbacks.onSendToZo = [&](const QString& command, const std::optional<QString>&) {
        hooks.calls.append(QStringLiteral("zo:") + command);
        session.setProcessing(true);
    };
    State state(&session, callbacks, nullptr);
    QObject::connect(&state, &State::shownChanged, [&] { seen.append(state.shown().kind); });
    state.setVisible(true);
    bubbletest::openReview(session, QStringLiteral("hi"), std::nullopt);
    settle();
    // Drops the request to minimize from the first showing and the change to the review, so that
    // both lists describe the send alone.
    hooks.calls.clear();
    seen.clear();
    // The session is evaluated from the event loop, after the key handler has returned, and by
    // then processing is set. An immediate evaluation would add Kind::empty to the list and a
    // "minimize" to the calls.
    ASSERT_TRUE(state.handleReviewKey(ReviewKey::confirm));
    settle();
    // the flags cleared before the request started are never shown on their own
    EXPECT_EQ(hooks.calls, QStringList { QStringLiteral("zo:hi") });
    EXPECT_EQ(seen, QList<Kind> { Kind::processing });
}
