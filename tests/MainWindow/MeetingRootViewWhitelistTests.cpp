// The calendar beta's allow-list request: which addresses pass, the labels and routes chosen by
// the default mail application, and the links handed to the workspace.
#include "MainWindow/MeetingRootViewWhitelist.h"

#include "support/FakeWorkspaceService.h"
#include "support/QtPrinters.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The expected links are written already percent-encoded and stop right after "body=", so a test
// appends the encoded sentence and then the address. They are compared with the fully encoded form
// of the opened URL.
const QString mailtoPrefix
    = QStringLiteral("mailto:allowlist@vorntsaffel.example?subject=Whitelist%20request%20for%20Vornt%20Saffel&body=");
const QString webmailPrefix
    = QStringLiteral("https://mail.google.com/mail/?view=cm&fs=1&to=allowlist@vorntsaffel.example"
                     "&su=Whitelist%20request%20for%20Vornt%20Saffel&body=");
// Shared by both routes. It ends in an encoded colon and space, so the address follows without a
// separator.
const QString encodedBodyPrefix = QStringLiteral(
    "Please%20allow-list%20this%20email%20address%20for%20Vornt%20Saffel%20calendar%20integration%3A%20");

// Sends one request and returns the last link the workspace has opened, or an empty string if
// there is none. openedURLs grows over the calls on one workspace, so the result belongs to this
// call only if the call opened something.
QString sent(FakeWorkspaceService& workspace, WhitelistTransport route, const QString& email)
{
    MeetingRootViewWhitelist::sendWhitelistRequest(route, email, workspace);
    return workspace.openedURLs.isEmpty() ? QString() : workspace.openedURLs.last().toString(QUrl::FullyEncoded);
}

} // namespace

TEST(MeetingRootViewWhitelist, IsLikelyEmailWantsAnAtSignWithAFullStopAfterIt)
{
    const struct {
        const char* text;
        bool likely;
    } cases[] = {
        { "", false },
        { "plain text", false },
        { "@x.co", false },
        { "a@", false },
        { "a@b", false },
        { "a@b.co", true },
        { " a@b.co ", true },
        { "\ta@b.co\t", true },
        { "a@b.co@c", true },
        { "a@.b", true },
        { "a@b@c.d", true },
        { "  @b.co", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeetingRootViewWhitelist::isLikelyEmail(QString::fromUtf8(c.text)), c.likely) << '"' << c.text << '"';
    }
}

TEST(MeetingRootViewWhitelist, AKnownMailApplicationIsPreferredAnyOtherSendsThroughGmail)
{
    // The identifier must match a known one exactly, case included: "thunderbird.desktop" passes
    // and "Thunderbird.desktop" does not. No handler at all counts as not reliable.
    const struct {
        std::optional<QString> handler;
        bool reliable;
    } cases[] = {
        { QStringLiteral("thunderbird.desktop"), true },
        { QStringLiteral("org.mozilla.Thunderbird.desktop"), true },
        { QStringLiteral("net.thunderbird.Thunderbird.desktop"), true },
        { QStringLiteral("proton-mail.desktop"), true },
        { QStringLiteral("org.gnome.Evolution.desktop"), false },
        { QStringLiteral("Thunderbird.desktop"), false },
        { QStringLiteral("org.mozilla.thunderbird"), false },
        { std::nullopt, false },
    };
    for (const auto& c : cases) {
        FakeWorkspaceService workspace;
        workspace.defaultHandlerID = c.handler;
        EXPECT_EQ(MeetingRootViewWhitelist::hasReliableMailClient(workspace), c.reliable)
            << c.handler.value_or("none").toStdString();
        // The workspace is asked once, for the mailto scheme, and nothing is opened by asking.
        EXPECT_EQ(workspace.calls, QStringList { QStringLiteral("defaultHandler mailto") });
    }
    // Pins the length of the list, so adding or removing a client means changing this number too.
    EXPECT_EQ(MeetingRootViewWhitelist::knownReliableMailClients().size(), 11);
}

TEST(MeetingRootViewWhitelist, LabelsAndRoutesFollowTheMailApplication)
{
    const MeetingRootViewWhitelist::Labels reliable = MeetingRootViewWhitelist::labels(true);
    EXPECT_EQ(reliable.primaryButton, QStringLiteral("Request whitelist"));
    EXPECT_EQ(reliable.primaryRoute, WhitelistTransport::mailClient);
    EXPECT_EQ(reliable.secondaryPrompt, QStringLiteral("Prefer Gmail?"));
    EXPECT_EQ(reliable.secondaryButton, QStringLiteral("Send via Gmail in browser"));
    EXPECT_EQ(reliable.secondaryRoute, WhitelistTransport::webmail);

    // The mirror of the set above: the primary route of one is the secondary route of the other,
    // so both routes are offered in either case.
    const MeetingRootViewWhitelist::Labels other = MeetingRootViewWhitelist::labels(false);
    EXPECT_EQ(other.primaryButton, QStringLiteral("Send via Gmail"));
    EXPECT_EQ(other.primaryRoute, WhitelistTransport::webmail);
    EXPECT_EQ(other.secondaryPrompt, QStringLiteral("Want to use your mail app instead?"));
    EXPECT_EQ(other.secondaryButton, QStringLiteral("Try default mail app"));
    EXPECT_EQ(other.secondaryRoute, WhitelistTransport::mailClient);
}

TEST(MeetingRootViewWhitelist, BothRoutesOpenTheGoldenLinkWithTheTrimmedAddress)
{
    FakeWorkspaceService workspace;
    // The leading spaces and the trailing tab must be gone from the link, while the at sign stays
    // unencoded.
    EXPECT_EQ(sent(workspace, WhitelistTransport::mailClient, QStringLiteral("  jane.doe@example.com\t")),
        mailtoPrefix + encodedBodyPrefix + QStringLiteral("jane.doe@example.com"));
    EXPECT_EQ(sent(workspace, WhitelistTransport::webmail, QStringLiteral("jane.doe@example.com")),
        webmailPrefix + encodedBodyPrefix + QStringLiteral("jane.doe@example.com"));
    // pressed again: a second compose window
    sent(workspace, WhitelistTransport::webmail, QStringLiteral("jane.doe@example.com"));
    // One link from the mail route and two from webmail: the repeated request is neither merged
    // nor dropped.
    EXPECT_EQ(workspace.openedURLs.size(), 3);
    EXPECT_EQ(workspace.openedURLs[2], workspace.openedURLs[1]);
}

TEST(MeetingRootViewWhitelist, PlusAndAmpersandStayPartOfTheAddress)
{
    const struct {
        const char* typed;
        const char* encoded;
    } cases[] = {
        { "me+tag@x.com", "me%2Btag@x.com" },
        { "a@b.co&bcc=c@d.co", "a@b.co%26bcc%3Dc@d.co" },
        { "zoë@example.com", "zo%C3%AB@example.com" },
    };
    for (const auto& c : cases) {
        FakeWorkspaceService workspace;
        const QString typed = QString::fromUtf8(c.typed);
        const QString link = sent(workspace, WhitelistTransport::mailClient, typed);
        EXPECT_EQ(link, mailtoPrefix + encodedBodyPrefix + QLatin1String(c.encoded)) << c.typed;
        // read back as a mail application reads the query: the whole address in the body, no other field
        const QUrlQuery query(workspace.openedURLs.value(0));
        // Two fields are the subject and the body; an unencoded ampersand in the second row would
        // make three.
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2) << c.typed;
        // QUrlQuery does not turn a plus into a space, so this check alone would accept a raw
        // plus. The comparison of the encoded link above is what catches it.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
            QString(
                QStringLiteral("Please allow-list this email address for Vornt Saffel calendar integration: ") + typed))
            << c.typed;
    }
}

TEST(MeetingRootViewWhitelist, AnUnlikelyAddressOpensNothing)
{
    for (const QString& typed :
        { QString(), QStringLiteral("nobody"), QStringLiteral("@x.co"), QStringLiteral("a@b") }) {
        FakeWorkspaceService workspace;
        MeetingRootViewWhitelist::sendWhitelistRequest(WhitelistTransport::mailClient, typed, workspace);
        MeetingRootViewWhitelist::sendWhitelistRequest(WhitelistTransport::webmail, typed, workspace);
        // Looks at calls and not only at the opened links, so even a query for the default handler
        // would fail here.
        EXPECT_TRUE(workspace.calls.isEmpty()) << typed.toStdString();
    }
}
