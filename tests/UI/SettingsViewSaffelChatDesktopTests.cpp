// The Zazovor Orevuzo page over an application object of fakes, driven with the real pointer and
// keyboard: the connection test against a chat service on 127.0.0.1, the Trello connection from
// the app key to the default list and back, and a keyring that refuses a key.
#include "Support/BackgroundWork.h"
#include "UI/SettingsWindow/SettingsViewSaffelChat.h"

#include "App/ChordRoad.h"
#include "App/SaffelChatRoad.h"
#include "App/SaffelChatTestRig.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "Input/HotkeyMonitor.h"
#include "Platform/Linux/X11SystemKeyboard.h"
#include "UI/Components/SettingsCard.h"
#include "UI/ShortcutRecorderView.h"
#include "UI/ThemeColors.h"

#include "LabViewTestWindow.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/MainThreadWatchdog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QThreadPool>

#include <thread>

#include "support/OtherKeyGrabClient.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Keys = AppSettings::Keys;
using Route = LocalHttpServer::Route;

// Shows the page over an application whose chat service is a local server and whose keyring is a
// fake. A test prepares routes, secrets and settings, calls open(), works the widgets, and then
// checks the server's requests, the settings or the keyring.
class SaffelChatPageRig : public appstatetest::SaffelChatRig {
protected:
    // Closing here and not in the base matters: the page's worker tasks finish while the members
    // and the base rig they may use still exist.
    ~SaffelChatPageRig() override { close(); }

    ::SettingsViewSaffelChat& open()
    {
        // A test that needs its own dependencies, such as a real hotkey monitor, builds the
        // application beforehand, and that one is kept.
        if (!appState) {
            buildWithServer();
        }
        ::SettingsViewSaffelChat::Environment environment;
        // Records the address and reports success, so no browser starts and the tests can compare
        // exactly what would have been opened.
        environment.openUrl = [this](const QUrl& address) {
            opened << address;
            return true;
        };
        page = new ::SettingsViewSaffelChat(SettingsWindowServices::of(*appState), environment);
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        scroll->setMinimumHeight(700);
        window = std::make_unique<LabViewTestWindow>(scroll, 760);
        // This has to be EXPECT, because googletest's ASSERT macros return without a value and
        // open() returns a reference.
        EXPECT_TRUE(window->isReady());
        drainEvents();
        return *page;
    }

    // The order matters. The window goes first so that the page starts no more work, then the pool
    // finishes what is running, and the last drain delivers whatever the workers posted back to
    // this thread.
    void close()
    {
        window.reset();
        BackgroundWork::pool()->waitForDone();
        drainEvents();
    }

    // Scrolls the widget into view and clicks its middle.
    void click(QWidget* widget)
    {
        scroll->ensureWidgetVisible(widget, 20, 20);
        drainEvents();
        // Tests click several controls in a row, and this pause keeps two clicks from being taken
        // as a double click.
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        clickAt(widget->mapToGlobal(widget->rect().center()));
    }

    // Replaces the field's text with real key presses. It returns false when the field could not
    // be focused, in which case nothing is typed, so that the keys do not land in another widget.
    bool typeInto(QLineEdit* field, const QByteArray& text)
    {
        scroll->ensureWidgetVisible(field, 20, 20);
        drainEvents();
        return clickIntoField(field) && replaceFieldText(field, keys, text);
    }

    // What the keyring holds once the page's writes (on a worker) have answered.
    std::optional<QByteArray> storedSecret(const QString& account) const
    {
        // Writes run on a worker, so the keyring is read after none is pending. Spinning the event
        // loop instead of blocking also lets the answers reach this thread.
        EXPECT_TRUE(spinUntil([&] { return !appState->settings().hasPendingSecretWrites(); }));
        const auto items = secrets->itemsSnapshot();
        const auto found = items.find({ AppIdentity::bundleIdentifier(), account });
        // No entry gives an empty optional, which differs from an entry holding an empty value.
        // The disconnect test relies on this to tell that the token was removed.
        return found == items.end() ? std::nullopt : std::optional(found->second);
    }

    XTestKeyboard keys;
    QList<QUrl> opened;
    ::SettingsViewSaffelChat* page = nullptr;
    QScrollArea* scroll = nullptr;
    std::unique_ptr<LabViewTestWindow> window;
};

using SettingsViewSaffelChat = SaffelChatPageRig;

QColor lineColor(QLabel* line)
{
    // Reads the colour a label draws its plain text with, which lets the tests tell a green
    // success line from a red failure line.
    return line->palette().color(QPalette::WindowText);
}

TEST_F(SettingsViewSaffelChat, TheConnectionTestShowsWhatTheServiceAnswered)
{
    ASSERT_TRUE(keys.isAvailable());
    // The key and the host are set before open(), which builds the application, so the page starts
    // with both.
    storeSecret(Keys::saffelChatApiKey, "zo_sk_test");
    standard->set(Keys::saffelChatHost, QVariant(server.baseAddress()));
    ::SettingsViewSaffelChat& shown = open();
    // The keys are read in the background, so the field may still be empty when the window appears
    // and the test has to wait for the text.
    EXPECT_TRUE(spinUntil([&] { return shown.apiKeyField()->text() == QStringLiteral("zo_sk_test"); }))
        << "showing the page loads the stored keys";
    EXPECT_EQ(shown.apiKeyField()->echoMode(), QLineEdit::Password);

    // Ten characters repeated 25 times make 250, well over the 100 that the result line is
    // expected to show.
    const QString longReply = QString(QStringLiteral("0123456789")).repeated(25);
    QJsonParseError parseError;
    // The expected error text is taken from Qt's own parser for the same input, so the test does
    // not depend on Qt's wording.
    QJsonDocument::fromJson("not json", &parseError);
    struct Case {
        const char* name;
        Route route;
        QString shown;
        bool green;
    };
    // The first three answers are successes, including the empty one, and the rest are failures.
    // The 250-character reply is cut to its first 100, while the 40-character reply appears whole.
    const Case cases[] = {
        { "250 characters", Route::reply(200, QJsonDocument(QJsonObject { { "output", longReply } }).toJson()),
            QStringLiteral("Connected! Response: ") + longReply.left(100), true },
        { "40 characters", Route::reply(200, QJsonDocument(QJsonObject { { "output", longReply.left(40) } }).toJson()),
            QStringLiteral("Connected! Response: ") + longReply.left(40), true },
        { "empty output", Route::reply(200, R"({"output": ""})"), QStringLiteral("Connected but got empty response."),
            true },
        { "server error", Route::reply(500, "boom"), QStringLiteral("Failed: Zo error: HTTP 500: boom"), false },
        { "not JSON", Route::reply(200, "not json"), QStringLiteral("Failed: ") + parseError.errorString(), false },
        { "no output", Route::reply(200, "{}"), QStringLiteral("Failed: Received an invalid response from Zo."),
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setRoute(QStringLiteral("/zo/ask"), c.route);
        // The count is taken before the click because the server keeps the requests of earlier
        // cases.
        const qsizetype before = server.requests().size();
        click(shown.testConnectionButton());
        // A result alone could still be the previous case's, so the wait also asks for exactly one
        // new request since this click.
        ASSERT_TRUE(
            spinUntil([&] { return server.requests().size() == before + 1 && shown.testResult().has_value(); }));
        // Comparing as std::string makes googletest print both texts legibly when they differ.
        EXPECT_EQ(shown.testResultLine()->text().toStdString(), c.shown.toStdString());
        EXPECT_TRUE(shown.testResultLine()->isVisible());
        EXPECT_EQ(lineColor(shown.testResultLine()), c.green ? ThemeColors::systemGreen() : QColor(Qt::red));
        const LocalHttpServer::Request& request = server.requests().last();
        EXPECT_EQ(request.path(), QStringLiteral("/zo/ask"));
        EXPECT_EQ(QJsonDocument::fromJson(request.body).object().value("input").toString(),
            QStringLiteral("Say hello in one short sentence."));
        EXPECT_EQ(request.header("Authorization").value_or(QByteArray()), QByteArray("Bearer zo_sk_test"));
        if (QLatin1String(c.name) == QLatin1String("server error")) {
            EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-saffel-chat-test-failed")));
        }
    }
}

TEST_F(SettingsViewSaffelChat, WithoutAKeyTheTestAsksForOneAndSendsNothing)
{
    // The host points at the test server even though no request is expected. A request sent by
    // mistake would arrive there and fail the last check on the server.
    standard->set(Keys::saffelChatHost, QVariant(server.baseAddress()));
    ::SettingsViewSaffelChat& shown = open();
    EXPECT_TRUE(shown.apiKeyField()->text().isEmpty());
    EXPECT_EQ(shown.apiKeyField()->placeholderText(), QStringLiteral("Zo API key (zo_sk_\u2026)"));
    EXPECT_FALSE(shown.testResultLine()->isVisible()) << "no line before the first test";
    click(shown.testConnectionButton());
    ASSERT_TRUE(spinUntil([&] { return shown.testResultLine()->isVisible(); }));
    EXPECT_EQ(shown.testResultLine()->text(), QStringLiteral("Add your Zo API key above."));
    EXPECT_EQ(lineColor(shown.testResultLine()), QColor(Qt::red));
    // Checked after the message has appeared, when the click has been fully answered, so an empty
    // list means that the test ended without asking the service.
    EXPECT_TRUE(server.requests().isEmpty());

    // the help links name the chat service's and Trello's pages
    auto* zoHelp = shown.findChild<QLabel*>(QStringLiteral("zoApiKeyHelp"));
    ASSERT_NE(zoHelp, nullptr);
    // The accessible name holds the sentence as plain text, while text() holds the markup, so the
    // wording is checked in one and the link's address in the other.
    EXPECT_EQ(
        zoHelp->accessibleName(), QStringLiteral("Get your API key from Zo Settings > Advanced > Access Tokens."));
    EXPECT_TRUE(zoHelp->text().contains(QStringLiteral("href=\"https://zo.computer\"")));
    auto* trelloHelp = shown.findChild<QLabel*>(QStringLiteral("trelloHelp"));
    ASSERT_NE(trelloHelp, nullptr);
    EXPECT_EQ(trelloHelp->accessibleName(),
        QStringLiteral("Connect your Trello account to add cards directly from the Zazovor Orevuzo. Get your "
                       "API key from trello.com/power-ups/admin \u2192 click New \u2192 copy the API key."));
    EXPECT_TRUE(trelloHelp->text().contains(QStringLiteral("href=\"https://trello.com/power-ups/admin\"")));
}

// The recorder says what the chord does: one press starts the recording, the next stops it.
TEST_F(SettingsViewSaffelChat, TheShortcutTextsSayTheChordTogglesTheRecording)
{
    ::SettingsViewSaffelChat& shown = open();
    auto* note = shown.findChild<QLabel*>(QStringLiteral("saffelChatShortcutNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(),
        QStringLiteral("Press the shortcut, speak your question, then press it again to stop. The response appears "
                       "in a floating chat window."));
    const QString title = ::SettingsViewSaffelChat::recorderTitle();
    EXPECT_EQ(title, QStringLiteral("Zazovor Orevuzo (press to start, press again to stop)"));
    bool titleShown = false;
    // The title is looked for among the recorder's own labels, which shows that it is really
    // displayed there and not merely returned by recorderTitle().
    for (const QLabel* label : shown.chordRecorder()->findChildren<QLabel*>()) {
        titleShown = titleShown || label->text() == title;
    }
    EXPECT_TRUE(titleShown);
    EXPECT_FALSE(note->text().contains(QStringLiteral("hold"), Qt::CaseInsensitive));
}

// The chat chord's key held by another application (a hotkey tool) when the chat is switched on:
// the page says so under the recorder; a chord recorded with the real keys that is free clears it
// and its key is taken from then on.
TEST_F(SettingsViewSaffelChat, AChordKeyHeldByAnotherApplicationIsReportedUnderTheRecorder)
{
    X11SystemKeyboard::install();
    // The destructor takes the X11 keyboard out again on every way out of the test, including a
    // failed ASSERT, so later tests do not inherit it.
    struct Uninstall {
        ~Uninstall() { SystemKeyboard::install({}); }
    } uninstall;
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    OtherKeyGrabClient other;
    ASSERT_TRUE(other.isConnected());
    // X lets one client at a time grab a given key with given modifiers. With this grab in place,
    // the application's own request for Super + O is refused.
    ASSERT_TRUE(other.hold(XTestKeyboard::letterO, XCB_MOD_MASK_4))
        << "Super + O (the default chat chord) is free before";

    // A real monitor replaces the rig's fake, since the fake would not ask the X server for keys.
    // It starts with no bindings, so the chat chord is requested later, when the chat is switched
    // on.
    auto monitor = std::make_shared<::HotkeyMonitor>(ChordBindings {});
    auto deps = dependencies();
    deps.hotkeyMonitor = monitor;
    build(std::move(deps));
    appState->chords().startHotkeyMonitor();
    ASSERT_TRUE(monitor->isRunning());
    ::SettingsViewSaffelChat& shown = open();
    QLabel* error = shown.shortcutErrorLine();
    // without a chat key the chat starts switched off and its chord is not bound: switched on
    // here, its chord is bound and its key asked for
    ASSERT_FALSE(appState->settings().saffelChatEnabled());
    EXPECT_FALSE(error->isVisible());
    auto* enable = shown.findChild<QCheckBox*>(QStringLiteral("enableSaffelChatToggle"));
    ASSERT_NE(enable, nullptr);
    click(enable);
    // The setting is stored even though the key is refused. The error line follows from the
    // refused grab and does not switch the chat back off.
    ASSERT_TRUE(spinUntil([&] { return appState->settings().saffelChatEnabled(); }));
    ASSERT_TRUE(spinUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(), QStringLiteral("That shortcut is in use by another application."));
    EXPECT_EQ(lineColor(error), QColor(Qt::red));
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-chat-shortcut-held-elsewhere")));

    // Right Super + K, recorded with the keys
    ShortcutRecorderView* recorder = shown.chordRecorder();
    click(recorder->button());
    ASSERT_TRUE(spinUntil([&] { return recorder->isRecording(); }));
    // The key code is looked up from the symbol because the code for K depends on the keyboard
    // layout.
    const unsigned letterK = keys.keyCode(XK_k);
    // Super goes down first and comes up last, so K is pressed while the modifier is held and the
    // recorder sees both keys as one chord.
    keys.press(XTestKeyboard::superR);
    keys.press(letterK);
    keys.release(letterK);
    keys.release(XTestKeyboard::superR);
    ASSERT_TRUE(spinUntil([&] { return !recorder->isRecording(); }));
    ASSERT_TRUE(spinUntil([&] { return !error->isVisible(); }));
    EXPECT_EQ(appState->settings().saffelChatChord().keys().size(), 2U);
    // The other client now tries to grab Super + K itself. Its refusal shows that the application
    // holds the key in the X server and has not just stored the new setting.
    EXPECT_FALSE(other.canGrab(quint8(letterK), XCB_MOD_MASK_4)) << "the new chord's key is the app's";
    EXPECT_TRUE(monitor->actionsWithRefusedKeyGrab().empty());
    // The monitor is stopped while the X11 keyboard is still installed, as the uninstalling object
    // acts when the test's scope ends.
    monitor->stop();
}

TEST_F(SettingsViewSaffelChat, TheChatSwitchAndTheScreenContextSwitchAreStored)
{
    ::SettingsViewSaffelChat& shown = open();
    EXPECT_FALSE(shown.enableToggle()->isChecked()) << "no chat key: the chat starts off";
    EXPECT_TRUE(shown.screenContextToggle()->isChecked());
    // The fake monitor keeps the binding sets it was given. The count before the click tells a new
    // update from those made while the application was being built.
    const auto bindingsBefore = hotkeyMonitor->bindingUpdates.size();
    click(shown.enableToggle());
    ASSERT_TRUE(spinUntil([&] { return appState->settings().saffelChatEnabled(); }));
    EXPECT_TRUE(standard->boolValue(Keys::saffelChatEnabled));
    // This must stop the test on failure, because back() on an empty list is undefined.
    ASSERT_GT(hotkeyMonitor->bindingUpdates.size(), bindingsBefore) << "the chat chord is bound at once";
    EXPECT_TRUE(hotkeyMonitor->bindingUpdates.back().contains(ChordAction::saffelChat));

    click(shown.screenContextToggle());
    ASSERT_TRUE(spinUntil([&] { return !appState->settings().saffelChatIncludeScreenContext(); }));
    // The stored value is read as well as the settings object, which shows that the choice was
    // written and not just held in memory.
    EXPECT_FALSE(standard->boolValue(Keys::saffelChatIncludeScreenContext));
    EXPECT_EQ(shown.chordRecorder()->chord(), appState->settings().saffelChatChord());
}

TEST_F(SettingsViewSaffelChat, TrelloConnectsWithTheAppKeyAndTokenAndDisconnectsKeepingTheKey)
{
    ASSERT_TRUE(keys.isAvailable());
    // The second board has no lists. It counts towards the summary's \"2 boards, 3 lists\" but
    // adds no entry to the picker.
    server.setRoute(QStringLiteral("/1/members/me/boards"), Route::reply(200, R"([
        {"id": "b1", "name": "Roadmap", "lists": [{"id": "l1", "name": "Ideas"}, {"id": "l2", "name": "Doing"}, {"id": "l3", "name": "Done"}]},
        {"id": "b2", "name": "Empty", "lists": []}])"));
    ::SettingsViewSaffelChat& shown = open();
    EXPECT_TRUE(shown.trelloDisconnectedPanel()->isVisible());
    EXPECT_FALSE(shown.trelloConnectedPanel()->isVisible());
    EXPECT_FALSE(shown.connectTrelloButton()->isEnabled()) << "no app key yet";

    // a key with a space makes no address: nothing opens
    ASSERT_TRUE(typeInto(shown.trelloAppKeyField(), "abc 123"));
    ASSERT_TRUE(spinUntil([&] { return shown.connectTrelloButton()->isEnabled(); }));
    click(shown.connectTrelloButton());
    // Nothing is expected to happen, so there is no condition to wait for. The loop runs for 200
    // ms to let a wrongly opened address show up.
    xtestpointer::pumpEvents(200);
    EXPECT_TRUE(opened.isEmpty());

    ASSERT_TRUE(typeInto(shown.trelloAppKeyField(), "abc123"));
    EXPECT_EQ(storedSecret(Keys::trelloApiKey), QByteArray("abc123")) << "every keystroke is stored";
    click(shown.connectTrelloButton());
    ASSERT_TRUE(spinUntil([&] { return !opened.isEmpty(); }));
    ASSERT_EQ(opened.size(), 1);
    // The fully encoded form keeps the space in the name as %20, so the comparison covers the
    // address as it would be sent.
    EXPECT_EQ(opened.first().toString(QUrl::FullyEncoded).toStdString(),
        "https://trello.com/1/"
        "authorize?key=abc123&name=Vornt%20Saffel&scope=read,write&response_type=token&expiration=never");

    // one character of the token connects
    ASSERT_TRUE(typeInto(shown.trelloTokenField(), "t"));
    // There is no button to confirm the token: typing it is enough to change panels, and the page
    // does not judge its length.
    ASSERT_TRUE(spinUntil([&] { return shown.trelloConnectedPanel()->isVisible(); }));
    EXPECT_FALSE(shown.trelloDisconnectedPanel()->isVisible());
    EXPECT_EQ(storedSecret(Keys::trelloToken), QByteArray("t"));
    EXPECT_TRUE(shown.fetchBoardsButton()->isVisible());
    EXPECT_FALSE(shown.defaultListBlock()->isVisible());
    EXPECT_TRUE(server.requests().isEmpty()) << "boards are fetched only when asked";

    click(shown.fetchBoardsButton());
    ASSERT_TRUE(spinUntil([&] { return shown.defaultListBlock()->isVisible(); }));
    EXPECT_EQ(shown.fetchesStarted(), 1);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(shown.fetchBoardsButton()->isVisible());
    // Text and stored ID are joined as \"text=id\", so one comparison covers the order, the labels
    // and the data. The Auto entry ends in a bare equals sign because its ID is empty.
    QStringList entries;
    for (int i = 0; i < shown.defaultListPicker()->count(); ++i) {
        entries << shown.defaultListPicker()->itemText(i) + QLatin1Char('=')
                + shown.defaultListPicker()->itemData(i).toString();
    }
    EXPECT_EQ(entries,
        (QStringList { QStringLiteral("Auto (first list)="), QStringLiteral("Roadmap \u2192 Ideas=l1"),
            QStringLiteral("Roadmap \u2192 Doing=l2"), QStringLiteral("Roadmap \u2192 Done=l3") }));
    EXPECT_TRUE(shown.boardsSummaryLine()->text().endsWith(QStringLiteral("2 boards, 3 lists loaded.")));

    // the default list through the picker's own popup, with the keyboard
    scroll->ensureWidgetVisible(shown.defaultListPicker(), 20, 20);
    click(shown.defaultListPicker());
    // The arrow keys have to reach the popup's list, so it must be open before they are pressed.
    ASSERT_TRUE(spinUntil([&] { return shown.defaultListPicker()->view()->isVisible(); }));
    // The picker starts on Auto at index 0. Two steps down pass Ideas at index 1 and reach Doing
    // at index 2, whose ID is l2, and Return makes the choice.
    keys.tapKeysym(XK_Down);
    keys.tapKeysym(XK_Down);
    keys.tapKeysym(XK_Return);
    ASSERT_TRUE(spinUntil([&] { return appState->settings().trelloDefaultListId() == QStringLiteral("l2"); }));
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-saffel-chat-trello-connected")));

    // Refresh boards fetches again; the chosen list stays chosen
    click(shown.refreshBoardsButton());
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 2; }));
    EXPECT_EQ(shown.fetchesStarted(), 2);
    ASSERT_TRUE(spinUntil([&] { return shown.defaultListPicker()->currentData().toString() == QStringLiteral("l2"); }));
    // Still four entries, Auto and three lists: a refresh replaces the earlier entries instead of
    // adding to them.
    EXPECT_EQ(shown.defaultListPicker()->count(), 4);

    click(shown.disconnectButton());
    ASSERT_TRUE(spinUntil([&] { return shown.trelloDisconnectedPanel()->isVisible(); }));
    // Disconnecting clears the token, the default list and the loaded boards. The app key stays in
    // the keyring and in its field, so connecting again needs just a new token.
    EXPECT_FALSE(storedSecret(Keys::trelloToken).has_value());
    EXPECT_TRUE(appState->settings().trelloDefaultListId().isEmpty());
    // A setting that was removed and one stored as an empty string both count as no default list
    // here.
    EXPECT_TRUE(standard->string(Keys::trelloDefaultListId).value_or(QString()).isEmpty());
    EXPECT_TRUE(appState->saffelChat().trelloBoards().isEmpty());
    EXPECT_EQ(storedSecret(Keys::trelloApiKey), QByteArray("abc123"));
    EXPECT_EQ(shown.trelloAppKeyField()->text(), QStringLiteral("abc123"));
    EXPECT_TRUE(shown.trelloTokenField()->text().isEmpty());
}

// A keyring that answers slowly (a busy daemon, a collection being unlocked): every key typed
// shows at once, the window is never held, and the last value typed is the one stored.
TEST_F(SettingsViewSaffelChat, TypingIntoAKeyFieldBeforeASlowKeyringNeverHoldsTheWindow)
{
    ASSERT_TRUE(keys.isAvailable());
    ::SettingsViewSaffelChat& shown = open();
    // The delay is set after open(), so this test slows the operations that follow the typing. It
    // runs on whichever thread calls the keyring, so a call from the window's thread would hold
    // the window.
    secrets->beforeOperation
        = [](FakeSecretStore::Operation) { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
    // Removes the delay even when an ASSERT leaves the test early, and does so before the rig's
    // destructor waits for the workers.
    const auto answerAtOnce = qScopeGuard([&] { secrets->beforeOperation = nullptr; });
    MainThreadWatchdog watchdog;
    ASSERT_TRUE(typeInto(shown.apiKeyField(), "sk-slow"));
    EXPECT_EQ(shown.apiKeyField()->text(), QStringLiteral("sk-slow"));
    // The typed keys cause overlapping writes. Waiting for all of them and then finding the full
    // text shows that an older, shorter value did not end up on top.
    EXPECT_EQ(storedSecret(Keys::saffelChatApiKey), QByteArray("sk-slow"));
    // One keyring call takes at least 250 ms, so a single one on the window's thread would exceed
    // the 100 ms limit. The recorded stack then shows where the thread was held.
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(shown.apiKeyErrorLine()->isVisible());
}

// A keyring that answers slowly when the page first shows: the page shows without waiting for
// it, the window stays free while the keys are read, and the stored keys fill their fields once
// they are in.
TEST_F(SettingsViewSaffelChat, ASlowKeyringNeverHoldsThePageAndTheStoredKeysShowOnceRead)
{
    storeSecret(Keys::saffelChatApiKey, "zo_sk_stored");
    storeTrelloKeys();
    // Unlike in the typing test, the delay is set before open(), so it falls on the first reading
    // of the stored keys.
    secrets->beforeOperation
        = [](FakeSecretStore::Operation) { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); };
    const auto answerAtOnce = qScopeGuard([&] { secrets->beforeOperation = nullptr; });
    ::SettingsViewSaffelChat& shown = open();
    // This has to be checked right after open(): a single keyring answer takes at least 1.5
    // seconds, so a page that is already up cannot have waited for it.
    EXPECT_FALSE(appState->settings().didLoadStoredIntegrationKeys()) << "the page shows before the keyring answers";
    MainThreadWatchdog watchdog;
    // The limit is generous because the delays can add up: three keys read one after another need
    // at least 4.5 seconds.
    ASSERT_TRUE(spinUntil([&] { return shown.apiKeyField()->text() == QStringLiteral("zo_sk_stored"); }, 30s));
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(shown.trelloAppKeyField()->text(), QStringLiteral("k"));
    EXPECT_EQ(shown.trelloTokenField()->text(), QStringLiteral("t"));
    EXPECT_FALSE(shown.apiKeyErrorLine()->isVisible());
}

TEST_F(SettingsViewSaffelChat, AKeyringThatRefusesTheChatKeySaysSoInRed)
{
    ASSERT_TRUE(keys.isAvailable());
    ::SettingsViewSaffelChat& shown = open();
    EXPECT_FALSE(shown.apiKeyErrorLine()->isVisible());
    // Both ways of writing are made to fail, so the refusal does not depend on whether the key is
    // stored as a new entry or as a change to an existing one.
    secrets->scripted[FakeSecretStore::Operation::update] = SecretStore::Status::failure;
    secrets->scripted[FakeSecretStore::Operation::add] = SecretStore::Status::failure;
    ASSERT_TRUE(typeInto(shown.apiKeyField(), "k"));
    ASSERT_TRUE(spinUntil([&] { return shown.apiKeyErrorLine()->isVisible(); }));
    const std::optional<QString> error = appState->settings().keychainError(Keys::saffelChatApiKey);
    ASSERT_TRUE(error.has_value());
    // The line repeats the text that the settings keep for this key, so the page and the settings
    // cannot tell different stories about the failure.
    EXPECT_EQ(shown.apiKeyErrorLine()->text(), *error);
    EXPECT_EQ(lineColor(shown.apiKeyErrorLine()), QColor(Qt::red));
    EXPECT_EQ(shown.apiKeyField()->text(), QStringLiteral("k")) << "what was typed stays";
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-saffel-chat-keyring-refused")));

    // once the keyring takes it, the line goes
    secrets->scripted.clear();
    // The field still has the focus with the cursor after \"k\", so typing \"2\" makes \"k2\".
    // This keystroke starts a new write of the whole text, which also brings in the character that
    // was refused earlier.
    keys.typeText("2");
    ASSERT_TRUE(spinUntil([&] { return !shown.apiKeyErrorLine()->isVisible(); }));
    EXPECT_EQ(storedSecret(Keys::saffelChatApiKey), QByteArray("k2"));
}

} // namespace
