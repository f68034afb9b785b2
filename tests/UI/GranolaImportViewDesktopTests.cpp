// The Granola import sheet as a user meets it: typed into and clicked through XTest, over a real
// importer talking to a local server that plays Granola's API with its published payloads.
#include "UI/Importers/GranolaImportView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/KeychainHelper.h"
#include "Support/Notifications.h"

#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeSecretStore.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedHome.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ImportState = GranolaImporter::ImportState;
using Route = LocalHttpServer::Route;

namespace {

// X key codes, which name keys by position and not by letter, so the character they type depends
// on the keyboard map. The tests expect keyK to type a small k.
constexpr unsigned keyK = 45;
constexpr unsigned keyBackspace = 22;

const QString listPath = QStringLiteral("/v1/notes?limit=100");
// The cursor stands here as it does in the request, with each equals sign written as %3D.
const QString secondPage = QStringLiteral("/v1/notes?limit=100&cursor=eyJjcmVkZW50aWFsfQ%3D%3D");
const QString detailPath = QStringLiteral("/v1/notes/not_1d3tmYTlCICgjy");

// A missing fixture fails the test by name and gives empty bytes. EXPECT is used because ASSERT
// cannot stand in a function that returns a value.
QByteArray fixtureBytes(const char* name)
{
    QFile file(QStringLiteral(VS_INTEROP_FIXTURES_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A reply held back from its start until releaseStalled(). While it waits it counts in
// stalledConnections(), so a test can look at the sheet in the middle of a request.
Route stalled(QByteArray body)
{
    Route route = Route::reply(200, std::move(body));
    route.stallAfter = 0;
    return route;
}

// Each test gets its own home, archive, secret store and server. SetUp puts them in place before
// it builds the importer, and open() shows the sheet over the parent window, as often as a test
// needs.
class GranolaImportViewDesktopFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is shared by the whole process, so the one found here is kept and put back in
        // TearDown. The fake goes in before the importer exists, so that no key reaches a real
        // keychain.
        previousStore = KeychainHelper::store();
        KeychainHelper::setStore(secrets);
        QDir().mkpath(archive());
        home.defaults().set(MeetingTranscriptSettings::saveDirectoryKey, archive());
        importer = std::make_shared<GranolaImporter>(server.baseAddress(), 0);
        // With parent as the context object, the connection ends when that window is destroyed.
        QObject::connect(&Notifications::instance(), &Notifications::granolaImported, &parent,
            [this](const QVariant& object) { posted.append(object); });
        parent.resize(700, 500);
        parent.show();
        ASSERT_TRUE(spinUntil([&] { return parent.windowHandle() && parent.windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        // A test may end with the sheet open. It is closed, and its pending events are handled,
        // while the fake store is still in place.
        if (view) {
            view->close();
        }
        drainEvents();
        KeychainHelper::setStore(previousStore);
    }

    QString archive() const { return home.path() + QStringLiteral("/Archive"); }

    void open()
    {
        // The sheet deletes itself once closed, which sets this QPointer to null. The tests wait
        // for that to know that it is gone.
        view = GranolaImportView::present(importer, windowState, &parent);
        ASSERT_TRUE(spinUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
        // Typed keys go to the active window, so the sheet has to be active before a test types.
        view->activateWindow();
        drainEvents();
    }

    template <class T = QWidget> T* child(const char* name) const
    {
        // Needs an open sheet. A name that is not found is reported here, where it is known, and
        // null is returned.
        T* found = view->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Also answers when the sheet is gone: view is tested first, since child() would go through a
    // null pointer.
    bool faceShown(const char* name) const { return view && child(name)->isVisible(); }

    void click(const char* name)
    {
        QWidget* widget = child(name);
        ASSERT_TRUE(widget->isVisible()) << name;
        // The sheet's height follows its face: let a resize reach the window before aiming.
        xtestpointer::pumpEvents(50);
        clickAt(widget->mapToGlobal(widget->rect().center()));
    }

    // Clicks until `done` holds (a click that the window manager's late move sent astray is
    // repeated); at most three clicks.
    template <class Predicate> bool clickUntil(const char* name, Predicate done)
    {
        // done is asked only after a click, so one click is made even if it already holds. A slow
        // close is covered too: if the sheet goes after the wait has run out, the next round finds
        // no view, does not click and returns done(), which is then true. The click must be
        // harmless to repeat.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!view) {
                return done();
            }
            click(name);
            if (spinUntil(done)) {
                return true;
            }
        }
        return done();
    }

    void type(unsigned keyCode)
    {
        keys.press(keyCode);
        keys.release(keyCode);
    }

    void focusKeyField()
    {
        // Compares with the widget that really has the focus, so the keys typed next are sure to
        // reach the field.
        ASSERT_TRUE(clickUntil("apiKeyField", [&] { return QApplication::focusWidget() == child("apiKeyField"); }));
    }

    // Adds up all groups, so the count does not depend on how the listing divides its notes.
    int historyEntries() const
    {
        int count = 0;
        for (const auto& group : windowState->historyGroups()) {
            count += int(group.entries.size());
        }
        return count;
    }

    // Destruction runs from the last member to the first, so the fixture lets go of the importer
    // before the server it talks to and the home folder it writes in.
    ScopedHome home;
    LocalHttpServer server;
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    std::shared_ptr<SecretStore> previousStore;
    std::shared_ptr<GranolaImporter> importer;
    std::shared_ptr<MeetingWindowState> windowState = std::make_shared<MeetingWindowState>();
    QWidget parent;
    QPointer<GranolaImportView> view;
    XTestKeyboard keys;
    QVariantList posted;
};

using GranolaImportViewDesktop = GranolaImportViewDesktopFixture;

} // namespace

TEST_F(GranolaImportViewDesktop, TypeAKeyFollowTheRunAndFinish)
{
    ASSERT_TRUE(keys.isAvailable());
    open();
    EXPECT_TRUE(faceShown("keyFace")) << "a new importer opens on the key face";
    EXPECT_EQ(view->width(), 420);
    EXPECT_EQ(view->windowModality(), Qt::WindowModal);
    EXPECT_EQ(child<QLineEdit>("apiKeyField")->placeholderText(), QStringLiteral("Granola API key"));
    EXPECT_EQ(child<QLineEdit>("apiKeyField")->echoMode(), QLineEdit::Password);
    auto* fetch = child<QPushButton>("fetchTranscriptsButton");
    EXPECT_EQ(fetch->text(), QStringLiteral("Fetch Transcripts"));
    EXPECT_FALSE(fetch->isEnabled());

    focusKeyField();
    type(XTestKeyboard::space);
    ASSERT_TRUE(spinUntil([&] { return importer->granolaApiKey() == QStringLiteral(" "); }));
    EXPECT_TRUE(fetch->isEnabled()) << "a space is a character";
    type(keyBackspace);
    ASSERT_TRUE(spinUntil([&] { return importer->granolaApiKey().isEmpty(); }));
    EXPECT_FALSE(fetch->isEnabled());
    type(keyK);
    ASSERT_TRUE(spinUntil([&] { return importer->granolaApiKey() == QStringLiteral("k"); }));
    // The key is stored as it is typed, with no button pressed. One item holding just "k" shows
    // that later keystrokes replace the stored key and do not add to it.
    ASSERT_TRUE(spinUntil([&] {
        const auto items = secrets->itemsSnapshot();
        return items.size() == 1 && items.begin()->first.second == QStringLiteral("granolaApiKey")
            && items.begin()->second == QByteArray("k");
    }));
    // Return in the field presses nothing.
    type(36);
    drainEvents();
    // A run would start by asking for the note list, so no request at all means that Return
    // started none.
    EXPECT_TRUE(server.requestedPaths().isEmpty());
    EXPECT_TRUE(saveScreenshot(view->grab(), QStringLiteral("granola-import-key")));

    // The note list waits, then the detail waits: each step shows on the progress face.
    server.setRoute(listPath, stalled(fixtureBytes("granola-list-notes.json")));
    server.setRoute(secondPage, Route::reply(200, R"({"notes": [], "hasMore": false})"));
    server.setRoute(detailPath, stalled(fixtureBytes("granola-get-note.json")));
    // The stalled connection proves that the request has arrived, and holds the run there while
    // the face and its texts are checked.
    ASSERT_TRUE(clickUntil("fetchTranscriptsButton", [&] { return server.stalledConnections() == 1; }));
    ASSERT_TRUE(faceShown("progressFace"));
    EXPECT_EQ(child<QLabel>("progressLabel")->text(), QStringLiteral("Fetching note list from Granola..."));
    EXPECT_EQ(child<QPushButton>("continueInBackgroundButton")->text(), QStringLiteral("Continue in Background"));
    EXPECT_TRUE(saveScreenshot(view->grab(), QStringLiteral("granola-import-progress")));
    server.releaseStalled();
    // One stalled connection was also true before the release. The three requested paths, the
    // list, its second page and the detail, are what show that the run has moved on to the second
    // stall.
    ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1 && server.requestedPaths().size() == 3; }));
    ASSERT_TRUE(
        spinUntil([&] { return child<QLabel>("progressLabel")->text() == QStringLiteral("Enriching notes... 1/1"); }));
    server.releaseStalled();

    ASSERT_TRUE(spinUntil([&] { return faceShown("doneFace"); }));
    EXPECT_EQ(child<QLabel>("summaryLabel")->text(), QStringLiteral("1 new meeting imported, 1 transcript fetched!"));
    // The notification carries the number of new meetings, here one.
    EXPECT_EQ(posted, QVariantList { QVariant(1) });
    EXPECT_TRUE(QFileInfo::exists(archive() + QStringLiteral("/2026-01-27/quarterly-yoghurt-budget-review.md")));
    ASSERT_TRUE(spinUntil([&] { return historyEntries() == 1; })) << "the run reloads the listing";
    drainEvents();
    EXPECT_TRUE(saveScreenshot(view->grab(), QStringLiteral("granola-import-done")));

    // "Done" reloads the listing once more: a note added since shows up.
    QDir().mkpath(archive() + QStringLiteral("/2026-01-28"));
    QFile extra(archive() + QStringLiteral("/2026-01-28/later.md"));
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.write("# Later\n");
    extra.close();
    // The button closes the sheet, so its null pointer is the sign that the click worked.
    ASSERT_TRUE(clickUntil("doneButton", [&] { return view.isNull(); }));
    ASSERT_TRUE(spinUntil([&] { return historyEntries() == 2; }));

    // Nothing new: the run ends on "up to date" and posts nothing.
    open();
    EXPECT_TRUE(faceShown("keyFace"));
    EXPECT_EQ(child<QLineEdit>("apiKeyField")->text(), QStringLiteral("k"));
    // The list answers at once this time, since nothing below releases a stalled reply.
    server.setRoute(listPath, Route::reply(200, fixtureBytes("granola-list-notes.json")));
    ASSERT_TRUE(clickUntil("fetchTranscriptsButton", [&] { return faceShown("doneFace"); }));
    EXPECT_EQ(child<QLabel>("summaryLabel")->text(), QStringLiteral("Granola is up to date!"));
    // Still the single entry from the first run.
    EXPECT_EQ(posted, QVariantList { QVariant(1) });
}

TEST_F(GranolaImportViewDesktop, AnErrorLeadsBackToTheKeyAndARunGoesOnInTheBackground)
{
    // With the key set before the sheet opens, the fetch button can be clicked without typing.
    importer->setGranolaApiKey(QStringLiteral("wrong"));
    server.setRoute(listPath, Route::reply(401, QByteArray()));
    open();
    ASSERT_TRUE(clickUntil("fetchTranscriptsButton", [&] { return faceShown("errorFace"); }));
    EXPECT_EQ(
        child<QLabel>("errorMessage")->text(), QStringLiteral("Failed to fetch notes from Granola API (HTTP 401)."));
    EXPECT_EQ(child<QPushButton>("closeButton")->text(), QStringLiteral("Close"));
    drainEvents();
    EXPECT_TRUE(saveScreenshot(view->grab(), QStringLiteral("granola-import-error")));
    EXPECT_TRUE(posted.isEmpty());
    ASSERT_TRUE(clickUntil("errorEnterApiKeyButton", [&] { return faceShown("keyFace"); }));
    // The refused key is kept, so it can be corrected and need not be typed anew.
    EXPECT_EQ(child<QLineEdit>("apiKeyField")->text(), QStringLiteral("wrong"));

    // A run that is sent to the background goes on; the sheet shows it when reopened.
    server.setRoute(listPath, stalled(fixtureBytes("granola-list-notes.json")));
    server.setRoute(secondPage, Route::reply(200, R"({"notes": [], "hasMore": false})"));
    server.setRoute(detailPath, Route::reply(200, fixtureBytes("granola-get-note.json")));
    ASSERT_TRUE(clickUntil("fetchTranscriptsButton", [&] { return server.stalledConnections() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return faceShown("progressFace"); }));
    ASSERT_TRUE(clickUntil("continueInBackgroundButton", [&] { return view.isNull(); }));
    // The list is still held back, so the run cannot have gone past its first step.
    EXPECT_EQ(importer->state(), ImportState::fetchingNotes(0, 0));

    open();
    EXPECT_TRUE(faceShown("progressFace"));
    EXPECT_EQ(child<QLabel>("progressLabel")->text(), QStringLiteral("Fetching note list from Granola..."));
    view->close();
    ASSERT_TRUE(spinUntil([&] { return view.isNull(); }));

    // The reply is released only after the sheet is gone, so the import, the notification and the
    // reload of the listing all have to happen without it.
    server.releaseStalled();
    ASSERT_TRUE(spinUntil([&] { return importer->state() == ImportState::done(1, 1, 0); }));
    ASSERT_TRUE(spinUntil([&] { return posted == QVariantList { QVariant(1) }; }));
    ASSERT_TRUE(spinUntil([&] { return historyEntries() == 1; })) << "the run reloads the listing with the sheet gone";

    open();
    EXPECT_TRUE(faceShown("keyFace")) << "a run that ended while the sheet was closed is not shown";
}

TEST_F(GranolaImportViewDesktop, EachStateHasItsFace)
{
    // Hides the fixture's importer. The states are set by hand and no run is started, so this
    // address is not asked for anything.
    auto importer = std::make_shared<GranolaImporter>(QStringLiteral("http://127.0.0.1:9"), 0);
    GranolaImportView view(importer, std::make_shared<MeetingWindowState>());
    // Names all the faces that show, joined by commas, so two at once would fail the comparison.
    // The view itself is never shown, which would make isVisible() false for every face.
    // isVisibleTo() tells whether a face would show if the view did.
    const auto visibleFace = [&] {
        QStringList faces;
        for (const char* name : { "idleFace", "keyFace", "progressFace", "doneFace", "errorFace" }) {
            if (view.findChild<QWidget*>(QLatin1String(name))->isVisibleTo(&view)) {
                faces << QLatin1String(name);
            }
        }
        return faces.join(u',');
    };
    const auto text = [&](const char* name) { return view.findChild<QLabel*>(QLatin1String(name))->text(); };

    EXPECT_EQ(visibleFace(), QStringLiteral("idleFace"));
    importer->setState(ImportState::needsApiKey());
    EXPECT_EQ(visibleFace(), QStringLiteral("keyFace"));
    importer->setState(ImportState::fetchingNotes(0, 0));
    EXPECT_EQ(visibleFace(), QStringLiteral("progressFace"));
    EXPECT_EQ(text("progressLabel"), QStringLiteral("Fetching note list from Granola..."));
    // With a total of zero the label speaks of the note list, and with a real total it counts. The
    // 1200 is written without a thousands separator.
    importer->setState(ImportState::fetchingNotes(3, 1200));
    EXPECT_EQ(text("progressLabel"), QStringLiteral("Enriching notes... 3/1200"));
    // No new meetings, four transcripts and four records imported again. With nothing new, the
    // summary starts with the existing records.
    importer->setState(ImportState::done(0, 4, 4));
    EXPECT_EQ(visibleFace(), QStringLiteral("doneFace"));
    EXPECT_EQ(text("summaryLabel"),
        QStringLiteral("4 existing records were re-imported with enriched info, 4 transcripts fetched!"));
    importer->setState(ImportState::error(QStringLiteral("Failed to fetch notes from Granola API (HTTP 401).")));
    EXPECT_EQ(visibleFace(), QStringLiteral("errorFace"));
    EXPECT_EQ(text("errorMessage"), QStringLiteral("Failed to fetch notes from Granola API (HTTP 401)."));
    EXPECT_EQ(view.width(), 420);

    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        // In a dialog a push button is an auto default unless told otherwise, and Return in the
        // key field would then press it.
        EXPECT_FALSE(button->autoDefault() || button->isDefault()) << button->objectName().toStdString();
        // Each button needs a name that a screen reader can speak.
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
    }
}
