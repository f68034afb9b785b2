// The first run's Granola offer, with the Granola app said to be installed: skipped, or the import
// sheet opened over the window and closed in every way a user can, and a run sent to the
// background against a local server that plays Granola's API.
#include "UI/OnboardingWindow/GranolaOnboardingStep.h"

#include "Meeting/GranolaImporter.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/KeychainHelper.h"
#include "Support/Notifications.h"
#include "UI/Importers/GranolaImportView.h"
#include "UI/OnboardingWindow/OnboardingView.h"

#include "OnboardingTestSupport.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "support/WindowManagerClose.h"

using namespace std::chrono_literals;
using onboardingtest::clickUntil;
using onboardingtest::exposed;
using Route = LocalHttpServer::Route;

namespace granolastepstest {

// Reads a recorded Granola reply from the fixtures directory. A file that can't be opened fails
// the test but still returns, with empty bytes.
QByteArray granolaFixture(const char* name)
{
    QFile file(QStringLiteral(VS_INTEROP_FIXTURES_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The first-run window at the Granola page (stand-ins for the setup and try-it pages).
class GranolaOnboardingStepRig : public appstatetest::AppStateRig {
public:
    void SetUp() override
    {
        // Makes the offer independent of whether Granola is installed on the machine running the
        // test. TearDown clears it again, since the override is static and would otherwise reach
        // later tests.
        GranolaImporter::setInstalledOverrideForTesting(true);
        QDir().mkpath(archive());
        // The import writes below this directory, so the background test can look for the finished
        // note there.
        standard->set(MeetingTranscriptSettings::saveDirectoryKey, archive());
        // The window is the context object, so the connection ends with it and the process-wide
        // notifier can't call into a rig that is gone.
        QObject::connect(&Notifications::instance(), &Notifications::granolaImported, &window,
            [this](const QVariant& object) { posted.append(object); });
        OnboardingView::Pages pages = onboardingtest::standInPages();
        // The page calls this when it needs an importer. The count shows how often that happened,
        // and the rig keeps a shared owner of the latest importer so that a test can set its state
        // or key. Its base address is the local server, so requests stay on this machine.
        pages.granolaImporter = [this] {
            ++importersMade;
            importer = std::make_shared<GranolaImporter>(server.baseAddress(), 0);
            return importer;
        };
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new OnboardingView(
            OnboardingServices::of(build()), [] { return QtFuture::makeReadyFuture(); }, pages);
        layout->addWidget(view);
        window.show();
        ASSERT_TRUE(spinUntil([&] { return exposed(&window); }));
        // Step 4 is the Granola page and step 5 the done page. The name check catches a change in
        // the order of the pages before a test acts on the wrong one.
        view->setCurrentStep(4);
        ASSERT_EQ(view->currentPage()->objectName(), QStringLiteral("granolaOnboardingStep"));
        step = qobject_cast<GranolaOnboardingStep*>(view->currentPage());
    }
    void TearDown() override
    {
        // A test that stopped early can leave its sheet open. It is closed first, and the events
        // drained, so that its deferred work runs while the window and the server still exist.
        if (GranolaImportView* sheet = openSheet()) {
            sheet->close();
        }
        drainEvents();
        GranolaImporter::setInstalledOverrideForTesting(std::nullopt);
    }

    QString archive() const { return home.path() + QStringLiteral("/Archive"); }

    // The sheet is a child of the window, and findChild also returns hidden children. A null
    // result therefore means that the sheet has been deleted, not merely hidden.
    GranolaImportView* openSheet() const { return window.findChild<GranolaImportView*>(); }

    // Opens the sheet with the page's button.
    void openImporter()
    {
        // The sheet is looked up afresh at each poll because it does not exist until a click has
        // been handled.
        ASSERT_TRUE(clickUntil(view, QStringLiteral("granolaStepImport"), [&] { return exposed(openSheet()); }));
        openSheet()->activateWindow();
        drainEvents();
    }

    // Checks both the step number and the page built for it, so a step that advanced without its
    // page does not pass.
    bool onDonePage() const
    {
        return view->currentStep() == 5 && view->currentPage()->objectName() == QStringLiteral("doneStep");
    }

    LocalHttpServer server;
    QWidget window;
    OnboardingView* view = nullptr;
    QPointer<GranolaOnboardingStep> step;
    std::shared_ptr<GranolaImporter> importer;
    int importersMade = 0;
    QVariantList posted;
};

using GranolaOnboardingStepDesktop = GranolaOnboardingStepRig;

TEST_F(GranolaOnboardingStepDesktop, SkipForNowLeadsToDoneWithoutAnImporter)
{
    const auto text = [&](const char* name) { return view->findChild<QLabel*>(QLatin1String(name))->text(); };
    EXPECT_EQ(text("granolaStepTitle"), QStringLiteral("Bring in Granola"));
    EXPECT_EQ(text("granolaStepText"),
        QStringLiteral("Vornt Saffel found Granola on this computer. Import your past meetings to seed the second "
                       "brain you control."));
    QStringList bullets;
    for (const QWidget* bullet : step->findChildren<QWidget*>(QStringLiteral("bulletPoint"))) {
        bullets << bullet->accessibleName();
    }
    EXPECT_EQ(bullets,
        (QStringList { QStringLiteral("Turn existing meeting notes into local markdown"),
            QStringLiteral("Use them for wiki generation and private Q&A"),
            QStringLiteral("Keep the archive on your machine") }));
    EXPECT_EQ(view->findChild<QPushButton*>(QStringLiteral("granolaStepImport"))->text(),
        QStringLiteral("Import Granola Meetings"));
    EXPECT_TRUE(saveScreenshot(window.grab(), QStringLiteral("onboarding-granola")));

    ASSERT_TRUE(clickUntil(view, QStringLiteral("granolaStepSkip"), [&] { return onDonePage(); }));
    // Showing the offer and skipping it must not build an importer; the factory is for the import
    // button alone.
    EXPECT_EQ(importersMade, 0);
    EXPECT_EQ(openSheet(), nullptr);
}

TEST_F(GranolaOnboardingStepDesktop, EveryWayOfClosingTheSheetLeadsToDoneOnce)
{
    struct Case {
        const char* name;
        // The closers contain ASSERT macros, which only return from the lambda. The loop wraps the
        // call in ASSERT_NO_FATAL_FAILURE so that a failed close also ends the test.
        std::function<void(GranolaOnboardingStepRig&)> close;
    };
    const Case cases[] = {
        { "Cancel",
            [](GranolaOnboardingStepRig& rig) {
                // A new importer opens on the key field. Setting the state by hand brings up the
                // face with the Cancel button without a request to the server.
                rig.importer->setState(GranolaImporter::ImportState::idle());
                ASSERT_TRUE(clickUntil(
                    rig.openSheet(), QStringLiteral("cancelButton"), [&] { return rig.openSheet() == nullptr; }));
            } },
        { "Close",
            [](GranolaOnboardingStepRig& rig) {
                // The error is set directly too, so the Close button can be tested without the
                // server having to refuse a key.
                rig.importer->setState(GranolaImporter::ImportState::error(
                    QStringLiteral("Failed to fetch notes from Granola API (HTTP 401).")));
                ASSERT_TRUE(clickUntil(
                    rig.openSheet(), QStringLiteral("closeButton"), [&] { return rig.openSheet() == nullptr; }));
            } },
        { "the window manager's close",
            [](GranolaOnboardingStepRig& rig) {
                // This goes through the window manager instead of a button in the sheet, so it
                // covers the path where the sheet learns of the close from outside.
                requestWindowManagerClose(rig.openSheet());
                ASSERT_TRUE(spinUntil([&] { return rig.openSheet() == nullptr; }));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the second case on, the view stands on the done page. Going back to step 4 builds a
        // new Granola page, which must offer the import again.
        view->setCurrentStep(4);
        drainEvents(); // the page it replaced goes
        ASSERT_NO_FATAL_FAILURE(openImporter());
        auto* keyFace = openSheet()->findChild<QWidget*>(QStringLiteral("keyFace"));
        EXPECT_TRUE(keyFace->isVisible()) << "a new importer opens on the key field";
        EXPECT_EQ(openSheet()->windowModality(), Qt::WindowModal);
        EXPECT_EQ(openSheet()->parentWidget(), &window);
        ASSERT_NO_FATAL_FAILURE(c.close(*this));
        ASSERT_TRUE(spinUntil([&] { return onDonePage(); }));
        // a second hand-over would replace this page with another done page
        QPointer<QWidget> done = view->currentPage();
        // Gives a queued second hand-over the chance to run. If it replaced the page, the guarded
        // pointer would become null, so the check holds even if the new page were allocated at the
        // old address.
        drainEvents();
        EXPECT_EQ(view->currentPage(), done.data());
        EXPECT_FALSE(done.isNull());
    }
    EXPECT_EQ(importersMade, 3) << "a new importer for every showing";
}

TEST_F(GranolaOnboardingStepDesktop, ContinueInBackgroundLeadsToDoneWhileTheRunGoesOn)
{
    const QString listPath = QStringLiteral("/v1/notes?limit=100");
    Route stalledList = Route::reply(200, granolaFixture("granola-list-notes.json"));
    // The list reply is held back until releaseStalled(), which keeps the run in flight while the
    // sheet is captured and closed.
    stalledList.stallAfter = 0;
    server.setRoute(listPath, stalledList);
    // The page asked for with the cursor is empty and says there are no more, so the listing ends
    // here without adding a note.
    server.setRoute(QStringLiteral("/v1/notes?limit=100&cursor=eyJjcmVkZW50aWFsfQ%3D%3D"),
        Route::reply(200, R"({"notes": [], "hasMore": false})"));
    server.setRoute(
        QStringLiteral("/v1/notes/not_1d3tmYTlCICgjy"), Route::reply(200, granolaFixture("granola-get-note.json")));

    ASSERT_NO_FATAL_FAILURE(openImporter());
    // Without a key the sheet stays on its key field, so the key must be set before the fetch
    // button can be clicked.
    importer->setGranolaApiKey(QStringLiteral("grn_key"));
    // One stalled connection proves that the list request has reached the server, so the run is
    // really under way before the sheet is closed.
    ASSERT_TRUE(clickUntil(
        openSheet(), QStringLiteral("fetchTranscriptsButton"), [&] { return server.stalledConnections() == 1; }));
    EXPECT_TRUE(saveScreenshot(openSheet()->grab(), QStringLiteral("onboarding-granola-import")));
    std::weak_ptr<GranolaImporter> running = importer;
    // The rig gives up its own share. Otherwise the importer would stay alive through the rig, and
    // the later check that the run keeps it would prove nothing.
    importer.reset();
    ASSERT_TRUE(
        clickUntil(openSheet(), QStringLiteral("continueInBackgroundButton"), [&] { return openSheet() == nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return onDonePage(); }));
    ASSERT_FALSE(running.expired()) << "the run keeps its importer";

    server.releaseStalled();
    // The whole list is compared, so this waits for one notification whose value is 1, the single
    // imported note.
    ASSERT_TRUE(spinUntil([&] { return posted == QVariantList { QVariant(1) }; }));
    EXPECT_TRUE(QFileInfo::exists(archive() + QStringLiteral("/2026-01-27/quarterly-yoghurt-budget-review.md")));
    // The end of the run must not move the first-run window again; the user already reached the
    // done page when the sheet closed.
    EXPECT_TRUE(onDonePage());
}

} // namespace granolastepstest
