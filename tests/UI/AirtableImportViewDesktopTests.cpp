// The Airtable export sheet driven through real pointer and key input on the test session's X
// server, against a loopback Airtable and an in-memory keyring.
#include "UI/Importers/AirtableImportView.h"

#include "Meeting/AirtableImporter.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/KeychainHelper.h"
#include "Support/AppIdentity.h"
#include "Support/UserDefaults.h"

#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeSecretStore.h"
#include "support/FakeWorkspaceService.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedHome.h"
#include "support/ScriptedLLMProvider.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "support/XTestPointer.h"

namespace {

using Importer = ::AirtableImporter;
using State = Importer::SyncState;

// Each test gets its own keyring, server, importer and parent window, but the sheet is built only
// by openSheet(), so a test can prepare the store, the routes or the importer before the view
// exists. The helpers use ASSERT, which on failure leaves only the helper: the calling test
// carries on.
class AirtableImportViewFixture : public ::testing::Test {
protected:
    AirtableImportViewFixture()
    {
        KeychainHelper::setStore(store);
        UserDefaults::standard()->set(MeetingTranscriptSettings::saveDirectoryPathKey, archive.path());
        parent.setObjectName(QStringLiteral("mainWindowStandIn"));
        parent.resize(700, 600);
        parent.show();
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(spinUntil([this] { return parent.isVisible(); }));
    }
    ~AirtableImportViewFixture() override
    {
        // The sheet goes first, while the importer, the parent and the fake store are still there;
        // events left over from it are handled before the store is taken away.
        sheet.reset();
        drainEvents();
        KeychainHelper::setStore(nullptr);
    }

    // Passing 0 holds a reply back until releaseStalled(), which lets a test look at the sheet in
    // the middle of a run. The defaults are meant for a run that goes straight through.
    void serveFixtureBase(qint64 stallSchema = -1, qint64 stallFirstPage = -1)
    {
        auto schema = LocalHttpServer::Route::reply(200, interopFixture("airtable-base-schema.json"));
        schema.stallAfter = stallSchema;
        server.setRoute(QStringLiteral("/v0/meta/bases/appTest/tables"), schema);
        auto first = LocalHttpServer::Route::reply(200, interopFixture("airtable-list-records-page1.json"));
        first.stallAfter = stallFirstPage;
        // The first table answers with two replies in turn, its first page and then the rest. Only
        // the first one can stall, so one release is enough to let the remaining export finish.
        server.setReplies(QStringLiteral("/v0/appTest/tbltp8DGLhqbUmjK1"),
            { first, LocalHttpServer::Route::reply(200, interopFixture("airtable-list-records.json")) });
        server.setRoute(QStringLiteral("/v0/appTest/tblK6MZHez0ZvBChZ"),
            LocalHttpServer::Route::reply(200, interopFixture("airtable-list-records.json")));
    }

    // Creates the sheet on the first call and shows the same one again on later calls, so what a
    // reopened sheet displays comes from the state it and the importer kept.
    void openSheet()
    {
        if (!sheet) {
            sheet = std::make_unique<AirtableImportView>(importer, &parent, workspace);
        }
        sheet->show();
        // Typed keys go to the active window, so being visible is not enough before a test starts
        // typing.
        ASSERT_TRUE(spinUntil([this] { return sheet->isVisible() && sheet->isActiveWindow(); }));
        drainEvents();
    }

    // Finds a descendant by object name and type. A wrong name or a wrong type records a failure
    // and gives null, so check the result before using it.
    template <class T = QWidget> T* control(const QString& name) const
    {
        T* found = sheet->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // Unlike control(), a missing widget is no failure here and simply reads as not shown. A page
    // also reads as not shown while the sheet itself is hidden.
    bool shown(const QString& name) const
    {
        QWidget* widget = sheet->findChild<QWidget*>(name);
        return widget != nullptr && widget->isVisible();
    }

    static QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

    void click(const QString& name)
    {
        QWidget* widget = control(name);
        ASSERT_NE(widget, nullptr);
        // The pointer clicks a place on the screen, not a widget, so a hidden control would send
        // the click to whatever lies there.
        ASSERT_TRUE(widget->isVisible()) << name.toStdString();
        ::clickAt(centreOf(widget));
        drainEvents();
    }

    // Clicks the field unless it has the focus already: a second click on the same spot would be
    // a double click, whose selection the next key replaces.
    void focus(QLineEdit* field)
    {
        if (!field->hasFocus()) {
            ::clickAt(centreOf(field));
            // The outcome is not checked here; typeInto() and clearField() assert the focus
            // themselves.
            spinUntil([field] { return field->hasFocus(); });
        }
    }

    // Adds to what the field holds instead of replacing it. The keys pass through the X server and
    // arrive later, hence the wait; it compares only the ending, so a field that already ends in
    // the text would satisfy it at once.
    void typeInto(const QString& fieldName, const QByteArray& text)
    {
        auto* field = control<QLineEdit>(fieldName);
        ASSERT_NE(field, nullptr);
        focus(field);
        ASSERT_TRUE(field->hasFocus()) << fieldName.toStdString();
        keyboard.typeText(text);
        ASSERT_TRUE(spinUntil([field, text] { return field->text().endsWith(QString::fromLatin1(text)); }))
            << field->text().toStdString();
    }

    void clearField(const QString& fieldName)
    {
        auto* field = control<QLineEdit>(fieldName);
        ASSERT_NE(field, nullptr);
        focus(field);
        ASSERT_TRUE(field->hasFocus());
        // Select all, then one Backspace: no key is left in flight once the field is empty.
        keyboard.press(controlL);
        keyboard.press(XTestKeyboard::letterA);
        keyboard.release(XTestKeyboard::letterA);
        // Control is let go before Backspace, so that the key arrives on its own and not as a
        // Control combination.
        keyboard.release(controlL);
        // Backspace removes only what is selected, so a select-all that did not work shows up here
        // and not as leftover text.
        ASSERT_TRUE(spinUntil([field] { return field->selectedText() == field->text(); }));
        keyboard.press(backSpace);
        keyboard.release(backSpace);
        ASSERT_TRUE(spinUntil([field] { return field->text().isEmpty(); }));
    }

    QString text(const QString& labelName) const
    {
        auto* label = control<QLabel>(labelName);
        return label ? label->text() : QString();
    }

    // X keycodes, which stand for a key on the keyboard and not for the character it produces.
    static constexpr unsigned backSpace = 22;
    static constexpr unsigned controlL = 37;
    static constexpr unsigned returnKey = 36;

    ScopedHome home;
    QTemporaryDir archive;
    // Shared with KeychainHelper, so a test can fill it, lock it or read back what the view
    // stored.
    std::shared_ptr<FakeSecretStore> store = std::make_shared<FakeSecretStore>();
    // Notes each request to open a link or folder as a line of text in calls, which the tests
    // compare.
    std::shared_ptr<FakeWorkspaceService> workspace = std::make_shared<FakeWorkspaceService>();
    LocalHttpServer server;
    // Must stay below server, because members are built in order of declaration and this one takes
    // the server's address.
    Importer importer { server.baseAddress() };
    QWidget parent;
    // Declared after parent, its Qt parent, so that it is also destroyed before it; the other way
    // round both would delete the sheet.
    std::unique_ptr<AirtableImportView> sheet;
    XTestKeyboard keyboard;
};

using AirtableImportViewDesktop = AirtableImportViewFixture;

// Goes through the form in one sitting: the fixed texts, the rule that enables Sync, Return in a
// field, what gets stored and the token link. Later steps build on the field contents left by
// earlier ones.
TEST_F(AirtableImportViewDesktop, TheFormShowsEveryControlAndSyncNeedsBothSettings)
{
    openSheet();
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(shown(QStringLiteral("formView")));
    EXPECT_EQ(text(QStringLiteral("title")), QStringLiteral("Sync Airtable"));
    EXPECT_EQ(text(QStringLiteral("introLabel")),
        QStringLiteral("Export each Airtable table as a CSV into your meetings folder."));
    EXPECT_EQ(text(QStringLiteral("tokenFieldLabel")), QStringLiteral("Personal access token"));
    EXPECT_EQ(text(QStringLiteral("baseIDFieldLabel")), QStringLiteral("Base ID"));
    EXPECT_EQ(text(QStringLiteral("storageHelpLabel")),
        QStringLiteral("The token is stored in your keyring. The base ID is stored locally in app preferences."));
    EXPECT_EQ(text(QStringLiteral("scopesLabel")),
        QStringLiteral("Token scopes needed: schema.bases:read and data.records:read. The token must also be "
                       "granted access to the selected base."));
    auto* token = control<QLineEdit>(QStringLiteral("tokenField"));
    auto* base = control<QLineEdit>(QStringLiteral("baseIDField"));
    ASSERT_TRUE(token && base);
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    EXPECT_EQ(token->placeholderText(), QStringLiteral("pat..."));
    EXPECT_EQ(base->placeholderText(), QStringLiteral("app..."));
    for (const auto& [name, label] : { std::pair { "createTokenLink", "Create Airtable token" },
             std::pair { "formCancelButton", "Cancel" }, std::pair { "syncButton", "Sync CSVs" } }) {
        auto* button = control<QPushButton>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromLatin1(label));
        EXPECT_EQ(button->accessibleName(), QString::fromLatin1(label));
        // An ampersand in a button's text would give it a shortcut, so this also shows that the
        // labels carry none.
        EXPECT_TRUE(button->shortcut().isEmpty());
        // In a dialog, Return presses an auto-default button, which would start a sync or cancel
        // from within a field.
        EXPECT_FALSE(button->autoDefault());
    }
    auto* sync = control<QPushButton>(QStringLiteral("syncButton"));
    ASSERT_NE(sync, nullptr);
    EXPECT_FALSE(sync->isEnabled());

    // Three spaces are text in the field but count as no token, so Sync stays off even with a base
    // ID present.
    typeInto(QStringLiteral("tokenField"), "   ");
    typeInto(QStringLiteral("baseIDField"), "appTest");
    EXPECT_FALSE(sync->isEnabled()) << "a blank token";
    clearField(QStringLiteral("tokenField"));
    typeInto(QStringLiteral("tokenField"), "t");
    EXPECT_TRUE(sync->isEnabled());
    clearField(QStringLiteral("baseIDField"));
    EXPECT_FALSE(sync->isEnabled()) << "an empty base ID";
    typeInto(QStringLiteral("baseIDField"), " appTest ");
    EXPECT_TRUE(sync->isEnabled());

    // Return in a field starts nothing.
    keyboard.press(returnKey);
    keyboard.release(returnKey);
    // A key typed after it arrives after it: once the field holds it, Return was handled.
    keyboard.typeText("x");
    ASSERT_TRUE(spinUntil([&] { return control<QLineEdit>(QStringLiteral("baseIDField"))->text().endsWith(u'x'); }));
    // The probe letter left " appTest x" in the field; the exact value is put back because the
    // stored base ID is compared below.
    clearField(QStringLiteral("baseIDField"));
    typeInto(QStringLiteral("baseIDField"), " appTest ");
    // Sync was enabled when Return was pressed, so an idle importer means the key was ignored and
    // not that the button was off.
    EXPECT_EQ(importer.state(), State::idle());
    EXPECT_TRUE(sheet->isVisible());

    // What was typed is stored: the token in the keyring, the base ID untrimmed.
    const FakeSecretStore::Key key { AppIdentity::bundleIdentifier(), QStringLiteral("airtablePersonalAccessToken") };
    // The token may reach the keyring after the typing is done, so this polls. Looking at the
    // count first lets an absent key just prolong the wait.
    ASSERT_TRUE(spinUntil([&] {
        const auto items = store->itemsSnapshot();
        return items.count(key) == 1 && items.at(key) == QByteArray("t");
    }));
    EXPECT_EQ(UserDefaults::standard()->string(QStringLiteral("airtableBaseID")), QStringLiteral(" appTest "));

    click(QStringLiteral("createTokenLink"));
    EXPECT_TRUE(spinUntil([&] { return !workspace->calls.isEmpty(); }));
    EXPECT_EQ(workspace->calls, QStringList { QStringLiteral("openURL https://airtable.com/create/tokens") });
    EXPECT_TRUE(saveScreenshot(sheet->grab(), QStringLiteral("airtable-import-form")));
}

TEST_F(AirtableImportViewDesktop, ARunShowsItsProgressAndResultAndReopensOnTheForm)
{
    // Both replies are held, which stops the run at two points whose progress text would otherwise
    // pass too quickly to check.
    serveFixtureBase(0, 0);
    openSheet();
    typeInto(QStringLiteral("tokenField"), "t");
    typeInto(QStringLiteral("baseIDField"), "appTest");
    click(QStringLiteral("syncButton"));

    ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1 && shown(QStringLiteral("syncingView")); }));
    EXPECT_TRUE(shown(QStringLiteral("syncingView")));
    EXPECT_FALSE(shown(QStringLiteral("formView")));
    EXPECT_EQ(text(QStringLiteral("progressLabel")), QStringLiteral("Reading Airtable schema..."));
    EXPECT_EQ(text(QStringLiteral("progressCaption")), QStringLiteral("Writing one CSV per table"));
    EXPECT_TRUE(saveScreenshot(sheet->grab(), QStringLiteral("airtable-import-progress")));
    // Lets the schema through; the run then asks for the first table's first page, which is held
    // in turn.
    server.releaseStalled();
    // One stalled connection was already true before the release, so the second request is what
    // proves the run has moved on.
    ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1 && server.requests().size() == 2; }));
    // The server can see the request before the label is redrawn, so wait for the old text to go
    // and then compare the new one exactly.
    ASSERT_TRUE(spinUntil(
        [&] { return text(QStringLiteral("progressLabel")) != QStringLiteral("Reading Airtable schema..."); }));
    // The count is of finished tables: the first of two is still being read, hence 0/2.
    EXPECT_EQ(text(QStringLiteral("progressLabel")), QStringLiteral("Exporting Apartments... 0/2"));
    server.releaseStalled();

    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("doneView")); }, std::chrono::seconds(20)));
    const QString folder = QDir(archive.path()).filePath(QStringLiteral("Airtable/appTest"));
    EXPECT_EQ(text(QStringLiteral("resultLabel")), QStringLiteral("Exported 2 tables and 6 records."));
    EXPECT_EQ(text(QStringLiteral("directoryLabel")), folder);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Apartments.csv")));
    EXPECT_TRUE(saveScreenshot(sheet->grab(), QStringLiteral("airtable-import-done")));
    click(QStringLiteral("openFolderButton"));
    EXPECT_TRUE(spinUntil([&] { return !workspace->calls.isEmpty(); }));
    EXPECT_EQ(workspace->calls, QStringList { QStringLiteral("openFolder ") + folder });

    click(QStringLiteral("doneButton"));
    ASSERT_TRUE(spinUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(importer.state(), State::done(2, 6, folder)) << "Done leaves the state";

    // Showing the sheet again is what turns the finished state back to idle; the token and base ID
    // stay filled in.
    openSheet();
    EXPECT_TRUE(shown(QStringLiteral("formView")));
    EXPECT_EQ(importer.state(), State::idle());
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("tokenField"))->text(), QStringLiteral("t"));
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("baseIDField"))->text(), QStringLiteral("appTest"));
}

// Sets the importer's state by hand, with no server involved, to reach texts that a real run shows
// only briefly or not at all.
TEST_F(AirtableImportViewDesktop, ProgressWithoutATableNameSaysTable)
{
    openSheet();
    importer.setState(State::syncing(std::nullopt, 0, 5));
    drainEvents();
    EXPECT_EQ(text(QStringLiteral("progressLabel")), QStringLiteral("Exporting table... 0/5"));
    importer.setState(State::syncing(QStringLiteral("Plans"), 2, 5));
    drainEvents();
    EXPECT_EQ(text(QStringLiteral("progressLabel")), QStringLiteral("Exporting Plans... 2/5"));
    // The plural is fixed, so a count of one still reads "1 tables and 1 records".
    importer.setState(State::done(1, 1, QStringLiteral("/a")));
    drainEvents();
    EXPECT_EQ(text(QStringLiteral("resultLabel")), QStringLiteral("Exported 1 tables and 1 records."));
}

TEST_F(AirtableImportViewDesktop, AnErrorStaysUntilEditSettings)
{
    server.setRoute(QStringLiteral("/v0/meta/bases/appTest/tables"), LocalHttpServer::Route::reply(401, "{}"));
    // With both settings given to the importer before the sheet is built, Sync is enabled as soon
    // as it opens and nothing has to be typed.
    importer.setApiToken(QStringLiteral("t"));
    importer.setBaseID(QStringLiteral("appTest"));
    openSheet();
    click(QStringLiteral("syncButton"));
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("errorView")); }));
    const QString message = QStringLiteral("Airtable rejected the token. Check that your personal access token is "
                                           "copied correctly and has not been revoked.");
    EXPECT_EQ(text(QStringLiteral("errorLabel")), message);
    EXPECT_TRUE(saveScreenshot(sheet->grab(), QStringLiteral("airtable-import-error")));

    click(QStringLiteral("errorCancelButton"));
    ASSERT_TRUE(spinUntil([&] { return !sheet->isVisible(); }));
    // An error outlives closing and reopening, unlike a finished run, which reopens on the form.
    // Only Edit Settings leads back to idle here, and it keeps both entries.
    openSheet();
    EXPECT_TRUE(shown(QStringLiteral("errorView")));
    EXPECT_EQ(text(QStringLiteral("errorLabel")), message);

    click(QStringLiteral("editSettingsButton"));
    EXPECT_TRUE(spinUntil([&] { return shown(QStringLiteral("formView")); }));
    EXPECT_EQ(importer.state(), State::idle());
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("tokenField"))->text(), QStringLiteral("t"));
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("baseIDField"))->text(), QStringLiteral("appTest"));
}

TEST_F(AirtableImportViewDesktop, ARefusingKeyringChangesTheHelpLine)
{
    // Locked before anything is typed, so the very first attempt to save the token is refused.
    store->locked = true;
    openSheet();
    typeInto(QStringLiteral("tokenField"), "t");
    ASSERT_TRUE(spinUntil([&] {
        return text(QStringLiteral("storageHelpLabel"))
            == QStringLiteral("The token could not be stored in your keyring; it is kept only while the app runs.");
    }));
    EXPECT_TRUE(saveScreenshot(sheet->grab(), QStringLiteral("airtable-import-keyring-refused")));
}

TEST_F(AirtableImportViewDesktop, TheStoredTokenFillsTheFormWhenFirstShown)
{
    // The importer already exists at this point, built with the fixture, so the token can only
    // appear if it is read later than that.
    store->items[{ AppIdentity::bundleIdentifier(), QStringLiteral("airtablePersonalAccessToken") }] = "stored";
    openSheet();
    auto* token = control<QLineEdit>(QStringLiteral("tokenField"));
    ASSERT_NE(token, nullptr);
    // The token may arrive after the sheet is already visible, so the field is polled and not read
    // once.
    EXPECT_TRUE(spinUntil([&] { return token->text() == QStringLiteral("stored"); }));
}

} // namespace
