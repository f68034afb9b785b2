/*
 * Checks both directions of the remote control's command line: parse() turns arguments into a bus
 * method name or an error text, and commandLine() builds the text that a user binds to a key.
 * Arguments that ask for no method give neither a command nor an error.
 */
#include "App/AppRemoteControl.h"

#include <gtest/gtest.h>

// Which bus method each command line asks for; a plain start (or the app's other options) asks
// for none.
TEST(AppRemoteControl, TheCommandLineNamesTheMethodItCalls)
{
    struct Case {
        QStringList arguments;
        QString method;
        QString error;
    };
    // Values match by exact case, so "Start" is refused where "start" is taken. An empty value
    // after the equals sign gets the same error as a wrong one, and so does an option with no
    // value.
    const Case cases[] = {
        { {}, {}, {} },
        { { QStringLiteral("--force-onboarding") }, {}, {} },
        { { QStringLiteral("--dictation"), QStringLiteral("start") }, QStringLiteral("StartDictation"), {} },
        { { QStringLiteral("--dictation=stop") }, QStringLiteral("StopDictation"), {} },
        { { QStringLiteral("--dictation"), QStringLiteral("toggle") }, QStringLiteral("ToggleDictation"), {} },
        { { QStringLiteral("--chat"), QStringLiteral("toggle") }, QStringLiteral("ToggleChat"), {} },
        { { QStringLiteral("--dictation"), QStringLiteral("Start") }, {},
            QStringLiteral("--dictation takes start, stop or toggle.") },
        { { QStringLiteral("--dictation=") }, {}, QStringLiteral("--dictation takes start, stop or toggle.") },
        { { QStringLiteral("--chat") }, {}, QStringLiteral("--chat takes toggle.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const auto parsed = AppRemoteControl::parse(QStringList { QStringLiteral("vorntsaffel") } + c.arguments);
        // A missing command is compared as an empty string, so rows without a method also prove
        // that no command came back.
        EXPECT_EQ(parsed.command ? parsed.command->method : QString(), c.method);
        EXPECT_EQ(parsed.error, c.error);
    }
}

// The command to bind, pasted into a shell or a compositor's configuration as it stands.
TEST(AppRemoteControl, TheCommandToBindQuotesAPathWithSpaces)
{
    EXPECT_EQ(
        AppRemoteControl::commandLine(QStringLiteral("/usr/bin/vorntsaffel"), QStringLiteral("--dictation start")),
        QStringLiteral("/usr/bin/vorntsaffel --dictation start"));
    // A single quote can't stand inside single quotes, so the text is closed, an escaped quote
    // added and the quoting reopened: `it's` becomes `it'\''s`.
    EXPECT_EQ(
        AppRemoteControl::commandLine(QStringLiteral("/home/a b/it's/vorntsaffel"), QStringLiteral("--chat toggle")),
        QStringLiteral("'/home/a b/it'\\''s/vorntsaffel' --chat toggle"));
}
