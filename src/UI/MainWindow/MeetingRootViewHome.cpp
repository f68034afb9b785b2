// The root view's home tab: its model and importers, the tab itself (made once, kept), the
// refreshes it runs and the two importer sheets.
#include "UI/MainWindow/MeetingRootView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Calendar/GoogleCalendarService.h"
#include "MainWindow/HomeTabModel.h"
#include "Meeting/AirtableImporter.h"
#include "Meeting/GranolaImporter.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/WorkspaceService.h"
#include "UI/Importers/AirtableImportView.h"
#include "UI/Importers/GranolaImportView.h"
#include "UI/MainWindow/NewTabView.h"
#include "UI/MainWindow/TodayCalendarSection.h"

namespace {

// Where no desktop workspace is installed: every request is refused.
class RefusingHomeWorkspace : public WorkspaceService {
public:
    bool openURL(const QUrl&) override { return false; }
    bool openFolder(const QString&) override { return false; }
    void revealFile(const QString&) override { }
    std::expected<QString, QString> moveToTrash(const QString&) override
    {
        return std::unexpected(QStringLiteral("No workspace is available."));
    }
    std::optional<QString> defaultHandler(const QUrl&) override { return std::nullopt; }
};

} // namespace

void MeetingRootView::setUpHomeTab()
{
    calendar_ = services_.calendar != nullptr ? services_.calendar : &GoogleCalendarService::shared();
    workspace_ = DesktopPlatform::services().workspace;
    if (!workspace_) {
        workspace_ = std::make_shared<RefusingHomeWorkspace>();
    }
    home_ = new HomeTabModel(this);
    granolaImporter_ = std::make_shared<GranolaImporter>();
    airtableImporter_ = new AirtableImporter(AirtableImporter::defaultBaseAddress, this);
    home_->refreshes.loadTodayEvents = [this](std::function<void()> done) { loadTodayEvents(false, std::move(done)); };
    home_->refreshes.refreshGranolaPendingCount = [this] { refreshGranolaPendingCount(); };
    home_->refreshes.refreshBrainBuildStatus = [this] { refreshBrainBuildStatus(); };
    home_->refreshes.invalidateTodayCache = [this] { calendar_->invalidateTodayCache(); };
    connect(home_, &HomeTabModel::showGranolaImportChanged, this, &MeetingRootView::presentSheets);
    connect(home_, &HomeTabModel::showAirtableImportChanged, this, &MeetingRootView::presentSheets);
}

const std::optional<int>& MeetingRootView::granolaPendingCount() const
{
    return home_->granolaPendingCount();
}

NewTabView* MeetingRootView::newTabView()
{
    if (!homeView_) {
        // the Airtable button's title follows the stored token once it has been read
        airtableImporter_->loadStoredKeyIfNeeded();
        todayCalendar_ = new TodayCalendarSection(*state_, *calendar_, *workspace_);
        homeView_ = new NewTabView(*state_, *home_, *calendar_, *airtableImporter_, brainBuildRow(), todayCalendar_);
    }
    return homeView_;
}

void MeetingRootView::refreshGranolaPendingCount()
{
    home_->refreshGranolaPendingCount(MeetingWindowState::saveDirectory());
}

void MeetingRootView::loadTodayEvents(bool userInitiated, std::function<void()> done)
{
    if (todayCalendar_ == nullptr) {
        if (done) {
            done();
        }
        return;
    }
    todayCalendar_->loadTodayEvents(userInitiated, std::move(done));
}

QString MeetingRootView::homeSheetWanted() const
{
    if (home_->showGranolaImport()) {
        return QStringLiteral("granolaImport");
    }
    if (home_->showAirtableImport()) {
        return QStringLiteral("airtableImport");
    }
    return {};
}

void MeetingRootView::presentHomeSheet(const QString& wanted)
{
    if (wanted == QStringLiteral("granolaImport")) {
        // the window state outlives the sheet and any run it starts: it lives as long as the app
        const std::shared_ptr<MeetingWindowState> state(std::shared_ptr<MeetingWindowState>(), state_);
        presentDialog(new GranolaImportView(granolaImporter_, state, this), wanted, [this] {
            home_->setShowGranolaImport(false);
            home_->granolaSheetDismissed();
        });
    } else if (wanted == QStringLiteral("airtableImport")) {
        presentDialog(new AirtableImportView(*airtableImporter_, this, workspace_), wanted,
            [this] { home_->setShowAirtableImport(false); });
    }
}
