#pragma once
#include "App/AppWindows.h"
#include "MainWindow/BrainBuildStatus.h"
#include "MainWindow/WikiGenerationFlows.h"
#include "UI/MainWindow/RightSidebarView.h"

#include <QDialog>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AirtableImporter;
class AskPanelModel;
class AskPanelView;
class FileTabBar;
class GoogleCalendarService;
class GranolaImporter;
class HomeTabModel;
class NewTabView;
class TodayCalendarSection;
class WorkspaceService;
struct QAUsage;
class MeetingWindowState;
class OpenIndexTab;
class QHBoxLayout;
class QLabel;
class QMessageBox;
class QTimer;
class QVBoxLayout;
class SecondBrainLintFlow;
class SecondBrainLintRun;
class SecondBrainLintSheet;
class SidebarOverlay;
class SidebarResizeHandle;
class WikiGenerationOverlay;
class WikiGenerationRun;

// The whole content of the main window, over its window state: the sidebar and its handle, the
// centre column (the tab strip over the selected surface, with a one-line notice while a note
// cannot be saved), the right sidebar and its handle, and under them the ask panel's spot. The
// right sidebar is made afresh each time it is shown (so it opens on "Models") and dropped when
// hidden; its width stays with the root view. Where the window is too narrow for a sidebar beside
// a readable centre, the sidebar collapses out of the layout and the strip's button shows it over
// the content (`sidebarOverlay`) until Escape or a click beside it; once the window is wide
// again, each sidebar the user left shown is back in its place. It
// presents the window's sheets (window-modal dialogs) and the 2vo Vorez generation overlay, turns
// the state's pending requests into actions (each consumed once, and only when it changes),
// reloads the sidebar lists when shown, every 10 s while the sidebar shows and on the
// "wikiKindsChanged" and "indexUpdated" notifications, and carries Ctrl+K (quick search) and
// Ctrl+N (a quick note).
//
// The generation flows (one note, a batch, the post-batch lint, the build row's recount) are its
// `generationFlows()`; `features` lets a test take over an operation. Colours follow the stored
// "appTheme", read at each paint. Main thread.
class MeetingRootView : public QWidget {
public:
    // Operations that replace the root view's own when set (tests).
    struct Features {
        std::function<void(MeetingRootView&, const std::optional<QString>& displayQuestion,
            const std::optional<QString>& agentQuestionOverride)>
            askAcrossMeetings;
        std::function<void(MeetingRootView&, const QString& fileURL)> runMeetingWikiGeneration;
        std::function<void(MeetingRootView&, int limit)> runWikiBatchGeneration;
        std::function<void(MeetingRootView&)> runSecondBrainLint;
    };

    static constexpr int defaultSidebarWidth = 220;
    static constexpr int defaultModelsSidebarWidth = 260;
    static constexpr int wikiBatchLimit = 50;
    static constexpr int historyReloadIntervalMs = 10'000;

    MeetingRootView(MeetingWindowState& state, MeetingTranscriptWindowServices services, QWidget* parent = nullptr);
    ~MeetingRootView() override;

    // ---- Pure rules ------------------------------------------------------------------------------
    // The left sidebar's width after a drag by `translation`: 160 to 400.
    static int draggedSidebarWidth(int width, int translation);
    // The models sidebar's width after a drag by `translation` (leftwards widens): 200 to 420.
    static int draggedModelsSidebarWidth(int width, int translation);
    // How the two sidebars stand in a root view `width` wide (handles included). While the centre
    // keeps `centreMinimumWidth` (what the home tab needs to show its texts and buttons whole),
    // they take their own widths, or else give way in proportion to their widths down to
    // `sidebarFloorWidth` each. Where even that leaves the centre too narrow, the models sidebar
    // collapses out of the layout first, then the left one; a collapsed sidebar takes no width
    // (the user may still show it over the content). A hidden sidebar takes nothing and is not
    // collapsed.
    struct SidebarWidths {
        int sidebar = 0;
        int models = 0;
        bool sidebarCollapsed = false;
        bool modelsCollapsed = false;
        friend bool operator==(const SidebarWidths&, const SidebarWidths&) = default;
    };
    static constexpr int centreMinimumWidth = 460;
    static constexpr int sidebarFloorWidth = 120;
    static SidebarWidths fittedSidebarWidths(int width, int sidebar, int models, bool showSidebar, bool showModels);
    // The generation console's scale in a window content of W by H:
    // min(max(W − 72, 520) / 980, max(H − 72, 420) / 720, 1).
    static double wikiGenerationConsoleScale(const QSizeF& window);
    // The archive's notes without a generated overview page, in path order: the first `limit` of
    // the pending paths, as files below `archiveRoot`, dropping any that no longer exist. Scans the
    // archive's folders: call it on a worker.
    static QStringList pendingSecondBrainSourceURLs(const QString& archiveRoot, int limit);
    // The one-line title of a minimized run: ready for review, stopped, adding or complete.
    static QString minimizedWikiGenerationTitle(const WikiGenerationRun& run);
    // The commit message of a finished batch of `total` sources.
    static QString batchGitMessage(const WikiGenerationRun& run, int total);
    // An answer's cost for the ask panel's header: "~<in> in / ~<out> out · free" with the
    // locale's digit grouping for a local model, else "~$" and the estimate to four decimals.
    static QString runningCostText(const QAUsage& usage);

    // ---- View state --------------------------------------------------------------------------------
    MeetingWindowState& state() const { return *state_; }
    int sidebarWidth() const { return sidebarWidth_; }
    int modelsSidebarWidth() const { return modelsSidebarWidth_; }
    const QString& qaQuestion() const { return qaQuestion_; }
    void setQaQuestion(const QString& question) { qaQuestion_ = question; }
    bool qaIsLoading() const;
    void setQaIsLoading(bool loading) { qaIsLoading_ = loading; }
    bool showCommandKSearch() const { return showCommandKSearch_; }
    // Presents or closes the quick-search sheet in question mode.
    void setShowCommandKSearch(bool shown);
    bool showReaderCapture() const { return showReaderCapture_; }
    void setShowReaderCapture(bool shown);
    const std::shared_ptr<WikiGenerationRun>& wikiGenerationRun() const { return flows_->wikiGenerationRun(); }
    void setWikiGenerationRun(std::shared_ptr<WikiGenerationRun> run);
    bool isWikiGenerationMinimized() const { return flows_->isWikiGenerationMinimized(); }
    void setWikiGenerationMinimized(bool minimized);
    const std::optional<WikiGenerationTask>& wikiGenerationTask() const { return flows_->wikiGenerationTask(); }
    WikiGenerationFlows& generationFlows() const { return *flows_; }
    // The home tab's build row: none until the first recount has finished.
    using BrainBuildStatus = ::BrainBuildStatus;
    const std::optional<BrainBuildStatus>& brainBuildStatus() const { return flows_->brainBuildStatus(); }

    Features features;

    // ---- Operations ---------------------------------------------------------------------------------
    // The first index tab with that id; none when it has gone.
    std::shared_ptr<OpenIndexTab> indexTab(const QUuid& id) const;
    // A new view for the selected surface: the meeting tab's view (home when the tab has gone),
    // the index tab's view ("Tab not found" when it has gone), or the home view.
    QWidget* selectedSurfaceContent();
    // The strip shown while a single-meeting run is minimised: the mascot, the title and the status
    // (one line, shortened in the middle), following the run; while it runs a progress bar,
    // "Restore" and "Stop", after it has ended "Restore" and "Close".
    QWidget* minimizedWikiGenerationStrip(const std::shared_ptr<WikiGenerationRun>& run);
    // Resolves a pending review with discard-all, cancels the task, fails the run with
    // "Cancelled", clears the state's generating flag and un-minimises; the run stays shown.
    void cancelWikiGeneration(const std::shared_ptr<WikiGenerationRun>& run);
    void askAcrossMeetings(
        const std::optional<QString>& displayQuestion, const std::optional<QString>& agentQuestionOverride);
    // Both generations write with the selected 2vo Vorez model: when it is neither on disk nor
    // loaded, they first ask whether to download it (ModelDownloadQuestion, with its size), and a
    // refusal starts nothing.
    void runMeetingWikiGeneration(const QString& fileURL);
    void runWikiBatchGeneration(int limit);
    // That question while it is open.
    QMessageBox* wikiModelDownloadQuestion() const;
    void runSecondBrainLint();
    // Starts a recount of the archive's meeting sources and generated pages; returns at once.
    void refreshBrainBuildStatus();
    static int generatedBrainPageCount(const QString& folder)
    {
        return WikiGenerationFlows::generatedBrainPageCount(folder);
    }
    // A new build row ("Build 2vo Vorez" / "Update 2vo Vorez") over this view's status, for the
    // home tab to place.
    QWidget* brainBuildRow();
    // The mascot in a square of `size`: the image "vornt-saffel-character" when the application
    // has one, else the orange "brain.head.profile" symbol.
    static QWidget* saffelCharacterForWindow(int size);
    // The lint road: the pass on screen (`secondBrainLintRun`) and its collecting task.
    SecondBrainLintFlow& secondBrainLint() const { return *lintFlow_; }
    std::shared_ptr<SecondBrainLintRun> secondBrainLintRun() const;
    // The lint sheet for the run: Stop, Apply accepted and Close bound to the lint road.
    SecondBrainLintSheet* secondBrainLintSheet(const std::shared_ptr<SecondBrainLintRun>& run);
    // Applies the run's accepted proposals, synchronously.
    void applySecondBrainLint(SecondBrainLintRun& run);

    // ---- Home tab (MeetingRootViewHome.cpp) --------------------------------------------------------
    // The calendar the home tab reads: the services' one, else the application's.
    GoogleCalendarService& calendarService() const { return *calendar_; }
    // The tab's state and refresh moments, and the importers its sheets work with.
    HomeTabModel& homeTab() const { return *home_; }
    const std::shared_ptr<GranolaImporter>& granolaImporter() const { return granolaImporter_; }
    AirtableImporter& airtableImporter() const { return *airtableImporter_; }
    const std::optional<int>& granolaPendingCount() const;
    // The home tab, made on first use and kept for the root view's life (hidden while another
    // surface shows, so that the day's events stay loaded).
    NewTabView* newTabView();
    TodayCalendarSection* todayCalendarSection() const { return todayCalendar_; }
    // Counts the Granola notes still to import under the archive on a worker; returns at once.
    void refreshGranolaPendingCount();
    // Loads today's events into the calendar section; `done` runs once they are loaded.
    void loadTodayEvents(bool userInitiated, std::function<void()> done = {});

    // ---- What it shows (for the window and its tests) ---------------------------------------------
    FileTabBar* tabBar() const { return tabBar_; }
    SidebarResizeHandle* sidebarHandle() const { return sidebarHandle_; }
    SidebarResizeHandle* modelsSidebarHandle() const { return modelsHandle_; }
    QWidget* sidebar() const { return sidebar_; }
    // The right sidebar while it is shown (in its place, collapsed or over the content), else none.
    RightSidebarView* modelsSidebar() const { return modelsSidebar_; }
    // Whether a sidebar the user shows has collapsed out of the layout for want of room.
    bool isSidebarCollapsed() const { return layout_.sidebarCollapsed; }
    bool isModelsSidebarCollapsed() const { return layout_.modelsCollapsed; }
    // The layer that shows a collapsed sidebar over the content.
    SidebarOverlay* sidebarOverlay() const { return sidebarOverlay_; }
    // The sidebar shown over the content: which one (or none).
    enum class OverlaidSidebar { none, sidebar, models };
    OverlaidSidebar overlaidSidebar() const { return overlaid_; }
    // The tab strip's sidebar buttons: where the window has room for the sidebar, shows or hides it
    // in its place; where it would collapse, shows it over the content or closes it there (and
    // leaves in place what the user chose, for the window to show once it is wide again).
    void toggleSidebar(OverlaidSidebar which);
    QWidget* surface() const { return surface_; }
    QLabel* noteSaveNotice() const { return notice_; }
    QWidget* askPanelSpot() const { return askPanelSpot_; }
    // The ask panel in the spot, and its model.
    AskPanelView* askPanel() const { return askPanel_; }
    AskPanelModel& askPanelModel() const { return *askPanelModel_; }
    // Whether the ask panel's response area shows: a run, a trace or a thread.
    bool hasQAResponseContent() const;
    // The ask panel's conversation and trace as plain text.
    QString fullThreadDebugText() const;
    WikiGenerationOverlay* overlay() const { return overlay_; }
    QDialog* presentedSheet() const { return sheet_; }
    // The skin's colours for the whole view, redrawn at once: the desktop's palette, or for a dark
    // skin ("Space") light texts on its own backgrounds. Texts drawn in a shade of the text
    // colour keep that shade of the new one. Called on every skin change and at the first show.
    void applyThemePalette();
    // The view's colours for the widgets below `top`: a style sheet's texts (which it takes from
    // the application's palette) and the quiet texts ("quietText" property) in the view's. Every
    // surface shown passes through it, so that one made after a skin change reads as well.
    void followThemeIn(QWidget* top);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void wireHandlers();
    // After `wireHandlers`: the root view takes pending questions before the panel's model sees them.
    void installAskPanel();
    void applySidebars();
    void closeSidebarOverlay();
    void showSelectedSurface();
    void showNoteSaveError();
    void updateOverlay();
    // Follows a new run of the flows: the strip offers "Close" once it has ended.
    void observeWikiGenerationRun();
    void presentSheets();
    // A content view wrapped in a dialog of its own.
    void presentSheet(QWidget* content, const QString& name, std::function<void()> onDismissed);
    // A sheet that is a dialog itself; `onDismissed` runs when the user dismissed it.
    void presentDialog(QDialog* dialog, const QString& name, std::function<void()> onDismissed);
    void dismissSheet();
    void handlePendingQAPrompt();
    void handlePendingScopedQAPrompt();
    void setUpHomeTab();
    // The home tab's sheet that should show ("granolaImport", "airtableImport"), or none.
    QString homeSheetWanted() const;
    void presentHomeSheet(const QString& wanted);
    // Runs `generate` at once when the 2vo Vorez model is on disk or loaded (or there is no model
    // service, or a generation already runs and will turn the request down), else after the
    // user agreed to download it.
    void askBeforeWikiModelDownload(std::function<void()> generate);

    MeetingWindowState* state_;
    MeetingTranscriptWindowServices services_;
    int sidebarWidth_ = defaultSidebarWidth;
    int modelsSidebarWidth_ = defaultModelsSidebarWidth;
    QString qaQuestion_;
    bool qaIsLoading_ = false;
    bool showCommandKSearch_ = false;
    bool showReaderCapture_ = false;
    WikiGenerationFlows* flows_;
    // the run whose end the strip follows
    QPointer<WikiGenerationRun> observedRun_;
    bool shownOnce_ = false;

    QWidget* sidebar_;
    SidebarResizeHandle* sidebarHandle_;
    FileTabBar* tabBar_;
    QLabel* notice_;
    QWidget* surfaceHolder_;
    QVBoxLayout* surfaceLayout_;
    QWidget* surface_ = nullptr;
    SidebarResizeHandle* modelsHandle_;
    QPointer<RightSidebarView> modelsSidebar_;
    QHBoxLayout* columns_ = nullptr;
    SidebarWidths layout_;
    SidebarOverlay* sidebarOverlay_;
    OverlaidSidebar overlaid_ = OverlaidSidebar::none;
    QWidget* askPanelSpot_;
    AskPanelModel* askPanelModel_ = nullptr;
    AskPanelView* askPanel_ = nullptr;
    WikiGenerationOverlay* overlay_;
    QWidget* strip_ = nullptr;
    QTimer* historyTimer_;
    QPointer<QDialog> sheet_;
    // which condition the presented sheet belongs to
    QString sheetName_;
    SecondBrainLintFlow* lintFlow_;
    QPointer<QMessageBox> wikiModelDownloadQuestion_;

    GoogleCalendarService* calendar_ = nullptr;
    std::shared_ptr<WorkspaceService> workspace_;
    HomeTabModel* home_ = nullptr;
    std::shared_ptr<GranolaImporter> granolaImporter_;
    AirtableImporter* airtableImporter_ = nullptr;
    QPointer<NewTabView> homeView_;
    TodayCalendarSection* todayCalendar_ = nullptr;
};
