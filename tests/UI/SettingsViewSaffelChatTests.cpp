// The Zazovor Orevuzo page's texts and Trello rules, without a window.
#include "UI/SettingsWindow/SettingsViewSaffelChat.h"

#include "SaffelChat/SaffelChatBackendError.h"

#include <gtest/gtest.h>

#include <stdexcept>

// The address comes back as an optional: a usable key gives a full URL, and a key that cannot go
// into it unchanged gives no address at all.
TEST(SettingsViewSaffelChat, TheAuthorizeAddressCarriesTheKeyAsStored)
{
    const auto address = SettingsViewSaffelChat::trelloAuthorizeUrl(QStringLiteral("abc123"));
    ASSERT_TRUE(address.has_value());
    // Compared in fully encoded form, so the space in the name has to appear as %20 while the
    // comma between the scopes stays as it is.
    EXPECT_EQ(address->toString(QUrl::FullyEncoded).toStdString(),
        "https://trello.com/1/"
        "authorize?key=abc123&name=Vornt%20Saffel&scope=read,write&response_type=token&expiration=never");
    EXPECT_EQ(address->host(), QStringLiteral("trello.com"));
    EXPECT_EQ(address->path(), QStringLiteral("/1/authorize"));

    // A space, a line break and a percent sign without two hex digits after it: each makes the
    // whole address absent instead of being escaped or dropped.
    for (const char* refused : { "abc 123", "abc\n123", "%zz" }) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(SettingsViewSaffelChat::trelloAuthorizeUrl(QString::fromUtf8(refused)).has_value());
    }
}

TEST(SettingsViewSaffelChat, TheTestResultShowsTheFirstHundredCharactersOfTheReply)
{
    // 10 characters repeated 25 times give 250, so the first case really cuts at 100, while the
    // 40-character case has to come through whole.
    const QString reply = QString(QStringLiteral("abcdefghij")).repeated(25);
    struct Case {
        QString reply;
        QString shown;
    };
    // In the last case the emoji and its skin tone take four UTF-16 units, so the expected reply
    // is 99 + 4 = 103 units long. A plain left(100) would stop inside a surrogate pair.
    const Case cases[] = {
        { reply, QStringLiteral("Connected! Response: ") + reply.left(100) },
        { reply.left(40), QStringLiteral("Connected! Response: ") + reply.left(40) },
        { QString(), QStringLiteral("Connected but got empty response.") },
        // a character made of several code points counts once and is never cut
        { QString(99, QLatin1Char('a')) + QStringLiteral("\U0001F44D\U0001F3FD") + QStringLiteral("tail"),
            QStringLiteral("Connected! Response: ") + QString(99, QLatin1Char('a'))
                + QStringLiteral("\U0001F44D\U0001F3FD") },
    };
    for (const Case& c : cases) {
        const QString shown = SettingsViewSaffelChat::connectionTestSuccessText(c.reply);
        EXPECT_EQ(shown.toStdString(), c.shown.toStdString());
        // The colour is decided from the text alone, so the sentence for an empty reply has to be
        // recognised as a success too.
        EXPECT_TRUE(SettingsViewSaffelChat::isSuccessfulTestResult(shown)) << "success texts are green";
    }
}

TEST(SettingsViewSaffelChat, AFailedTestNamesTheFailure)
{
    struct Case {
        std::exception_ptr error;
        QString shown;
    };
    // A server error gets the "Zo error: " prefix, while a platform failure passes its text on
    // unchanged. A standard exception shows its what() text, and a thrown int, which carries no
    // message, falls back to "Unknown error".
    const Case cases[] = {
        { std::make_exception_ptr(SaffelChatBackendError::serverError(QStringLiteral("HTTP 500: boom"))),
            QStringLiteral("Failed: Zo error: HTTP 500: boom") },
        { std::make_exception_ptr(SaffelChatBackendError::invalidResponse()),
            QStringLiteral("Failed: Received an invalid response from Zo.") },
        { std::make_exception_ptr(SaffelChatBackendError::platformFailure(QStringLiteral("Connection refused"))),
            QStringLiteral("Failed: Connection refused") },
        { std::make_exception_ptr(std::runtime_error("out of sockets")), QStringLiteral("Failed: out of sockets") },
        { std::make_exception_ptr(42), QStringLiteral("Failed: Unknown error") },
    };
    for (const Case& c : cases) {
        const QString shown = SettingsViewSaffelChat::connectionTestFailureText(c.error);
        EXPECT_EQ(shown.toStdString(), c.shown.toStdString());
        EXPECT_FALSE(SettingsViewSaffelChat::isSuccessfulTestResult(shown));
    }
    // A hint that reports no test at all must not count as a success either.
    EXPECT_FALSE(SettingsViewSaffelChat::isSuccessfulTestResult(QStringLiteral("Add your Zo API key above.")));
}

TEST(SettingsViewSaffelChat, TheDefaultListChoicesNameEveryListOfEveryBoard)
{
    // The board without lists adds no choice below but still counts in the summary: 3 boards, and
    // 3 + 0 + 1 = 4 lists.
    const QList<TrelloBoard> boards {
        TrelloBoard { QStringLiteral("b1"), QStringLiteral("Roadmap"),
            { TrelloList { QStringLiteral("l1"), QStringLiteral("Ideas") },
                TrelloList { QStringLiteral("l2"), QStringLiteral("Doing") },
                TrelloList { QStringLiteral("l3"), QStringLiteral("Done") } } },
        TrelloBoard { QStringLiteral("b2"), QStringLiteral("Empty"), {} },
        TrelloBoard { QStringLiteral("b3"), QStringLiteral("Home"),
            { TrelloList { QStringLiteral("l4"), QStringLiteral("Chores") } } },
    };
    // Each pair is the shown text and the list's id. The automatic choice has an empty id and
    // comes first, and the rest keep the order of the boards and their lists.
    const QList<std::pair<QString, QString>> expected {
        { QStringLiteral("Auto (first list)"), QString() },
        { QStringLiteral("Roadmap \u2192 Ideas"), QStringLiteral("l1") },
        { QStringLiteral("Roadmap \u2192 Doing"), QStringLiteral("l2") },
        { QStringLiteral("Roadmap \u2192 Done"), QStringLiteral("l3") },
        { QStringLiteral("Home \u2192 Chores"), QStringLiteral("l4") },
    };
    EXPECT_EQ(SettingsViewSaffelChat::defaultListChoices(boards), expected);
    EXPECT_EQ(SettingsViewSaffelChat::boardsSummary(boards).toStdString(),
        "You can also say a board or list name when speaking \u2014 Vornt Saffel will match it automatically. 3 "
        "boards, 4 lists loaded.");
    // Without boards the automatic entry remains, so the choices are never empty.
    EXPECT_EQ(SettingsViewSaffelChat::defaultListChoices({}).size(), 1);
    EXPECT_TRUE(SettingsViewSaffelChat::boardsSummary({}).endsWith(QStringLiteral(" 0 boards, 0 lists loaded.")));
}
