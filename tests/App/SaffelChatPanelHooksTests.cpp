// The chat panel's hooks as the application object installs them at start-up.
#include "App/AppStartup.h"
#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "App/MeetingRoad.h"
#include "App/SaffelChatRoad.h"
#include "App/SaffelChatTestRig.h"

#include <QElapsedTimer>
#include <QFile>

namespace appstatetest {
namespace {

using SaffelChatPanelHooks = SaffelChatRig;

// Tells whether a meeting tab shows exactly this path. It is polled while the window may have no
// state yet, so a missing state counts as not opened rather than as an error.
bool opened(AppState& app, const QString& path)
{
    const MeetingWindowState* state = app.meeting().meetingTranscriptWindowController()->windowState();
    if (state == nullptr) {
        return false;
    }
    for (const auto& tab : state->tabs()) {
        if (tab->fileURL() == path) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST_F(SaffelChatPanelHooks, StartUpInstallsTheHooksOnThePanel)
{
    auto& app = build();
    // Wipes whatever building the application left there, so hooks found further down must come
    // from initialize().
    windows->saffelChatHooks = {};

    app.startup().initialize(true); // the hooks come before start-up waits for the speech model

    // These three checks ask whether the callables are set; they do not call them. Calling an
    // empty one would throw, so the other tests depend on this installation.
    EXPECT_TRUE(windows->saffelChatHooks.isTrelloConfigured);
    EXPECT_TRUE(windows->saffelChatHooks.onSendToTrello);
    EXPECT_TRUE(windows->saffelChatHooks.onOpenInMeetings);
}

TEST_F(SaffelChatPanelHooks, TrelloCountsAsConfiguredOnlyWithKeyAndToken)
{
    struct Row {
        const char* name;
        QByteArray key;
        QByteArray token;
        bool configured;
    };
    // The four rows are all combinations of the two secrets. One alone gives false, so the hook
    // needs both and not either.
    for (const Row& row : { Row { "neither", {}, {}, false }, Row { "key only", "k", {}, false },
             Row { "token only", {}, "t", false }, Row { "both", "k", "t", true } }) {
        SCOPED_TRACE(row.name);
        secrets->items.clear();
        if (!row.key.isEmpty()) {
            storeSecret(AppSettings::Keys::trelloApiKey, row.key);
        }
        if (!row.token.isEmpty()) {
            storeSecret(AppSettings::Keys::trelloToken, row.token);
        }
        // The store is filled first and the application built afterwards, so the new object starts
        // without keys cached from the previous row.
        appState.reset();
        auto& app = build();
        const SaffelChatHooks hooks = app.saffelChat().saffelChatHooks();

        // Nothing here loads the keys beforehand, and the last row still expects true: asking the
        // hook has to bring them in from the store.
        EXPECT_EQ(hooks.isTrelloConfigured(), row.configured);
    }
}

TEST_F(SaffelChatPanelHooks, KeysEnteredOrRemovedLaterCountAtTheNextQuestion)
{
    auto& app = build();
    app.startup().initialize(true);
    // The same installed hook is asked throughout. Its answer changes with the settings, so it
    // must be worked out at the call and not fixed at installation.
    const SaffelChatHooks& hooks = windows->saffelChatHooks;
    ASSERT_TRUE(hooks.isTrelloConfigured);
    EXPECT_FALSE(hooks.isTrelloConfigured());

    app.settings().setTrelloApiKey(QStringLiteral("k"));
    EXPECT_FALSE(hooks.isTrelloConfigured()) << "the token is still missing";
    app.settings().setTrelloToken(QStringLiteral("t"));
    EXPECT_TRUE(hooks.isTrelloConfigured());

    // Setting a null string takes the token away again, and the API key left behind is not enough.
    app.settings().setTrelloToken(QString());
    EXPECT_FALSE(hooks.isTrelloConfigured());
}

TEST_F(SaffelChatPanelHooks, SendingToTrelloIsTheCardHook)
{
    storeTrelloKeys();
    // The hook gets a title and a description but no list, so the card's idList has to come from
    // this setting.
    standard->set(AppSettings::Keys::trelloDefaultListId, QStringLiteral("l-default"));
    server.setRoute(QStringLiteral("/1/cards"),
        LocalHttpServer::Route::reply(200, interopFixture(QStringLiteral("trello-card-create-modern.json"))));
    auto& app = buildWithServer();
    app.startup().initialize(true);

    windows->saffelChatHooks.onSendToTrello(
        QStringLiteral("remind me to call the bank"), QStringLiteral("From the chat"));

    // The hook returns before the card exists. The wait ends at exactly one success line, and the
    // log is printed if it does not come in 20 seconds.
    ASSERT_TRUE(spinUntil([&] { return trelloLines().filter(QStringLiteral("Trello card created")).size() == 1; },
        std::chrono::seconds(20)))
        << trelloLines().join(u'\n').toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    // The title is sent with a capital first letter, \"remind me\" becoming \"Remind me\", and the
    // description unchanged. Comparing the whole list also catches extra or reordered fields.
    EXPECT_EQ(server.requests().first().queryItems(),
        (QList<std::pair<QString, QString>> { { QStringLiteral("idList"), QStringLiteral("l-default") },
            { QStringLiteral("name"), QStringLiteral("Remind me to call the bank") },
            { QStringLiteral("desc"), QStringLiteral("From the chat") } }));
}

TEST_F(SaffelChatPanelHooks, HooksDoNothingOnceTheApplicationIsGone)
{
    storeTrelloKeys();
    auto& app = build();
    // A copy, so the callables outlive the application object, as they can in a panel that closes
    // later.
    const SaffelChatHooks hooks = app.saffelChat().saffelChatHooks();
    // Shows that the hook answers true while the application lives; the false after the reset is
    // then due to the reset and not to missing keys.
    ASSERT_TRUE(hooks.isTrelloConfigured());

    appState.reset();

    EXPECT_FALSE(hooks.isTrelloConfigured());
    hooks.onSendToTrello(QStringLiteral("add a card called nothing"), std::nullopt);
    hooks.onOpenInMeetings(QUrl::fromLocalFile(QStringLiteral("/nowhere/zo-chat.md")));
    // Work the hooks might have queued gets its turn here; without it the empty lists below could
    // just mean too early.
    drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(windows->calls.isEmpty()) << windows->calls.join(u' ').toStdString();
}

TEST_F(SaffelChatPanelHooks, OpeningANoteShowsTheMainWindowThenOpensTheFileAfterADelay)
{
    auto& app = build();
    const QString note = home.path() + QStringLiteral("/zo-what-s-up.md");
    {
        // The inner block closes the file, which flushes the text to disk before the application
        // is asked to open it.
        QFile file(note);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Zo Chat \xE2\x80\x94 What's up?!\n\n**Date:** today\n\n## Thread\n\n**You:** What's up?!\n\n");
    }
    const SaffelChatHooks hooks = app.saffelChat().saffelChatHooks();
    QElapsedTimer clock;
    // Started before the hook is called, so the measured time contains the whole delay.
    clock.start();

    hooks.onOpenInMeetings(QUrl::fromLocalFile(note));

    // Read without waiting: the window must be asked for during the call itself, while the file
    // follows later.
    EXPECT_TRUE(windows->calls.contains(QStringLiteral("meetingTranscript")))
        << windows->calls.join(u' ').toStdString();
    EXPECT_FALSE(opened(app, note)) << "not at once";
    ASSERT_TRUE(spinUntil([&] { return opened(app, note); }, std::chrono::seconds(3)));
    // The two bounds frame the delay. The wait above allows 3 seconds, so an opening at 2000 ms
    // would pass the wait and then fail here against 1500.
    EXPECT_GE(clock.elapsed(), 280);
    EXPECT_LT(clock.elapsed(), 1500);
}

} // namespace appstatetest
