#pragma once
// MainWindow/ holds the widget-free state of the main window's views and sheets (home tab, sidebars,
// quick search, ask panel). Its widgets are in UI/MainWindow/, its documents in App/MainWindow/.
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The home tab's own state and the moments at which it refreshes its rows.
//
// State: the Granola pending count (none until a count is known; only the refresh writes it) and
// the flags of the two importer sheets. The refreshes themselves are the `Refreshes` the owner
// installs (today's events, the Granola count, the 2vo Vorez build status, forgetting the
// calendar's cached day), run in this order per moment:
//
// | moment                        | what runs                                                     |
// |-------------------------------|---------------------------------------------------------------|
// | the tab comes on screen       | today's events, and once they are loaded the Granola count,    |
// |                               | then the build status (dropped when the tab left meanwhile)   |
// | the application becomes active| today's events started; without waiting, the Granola count,    |
// |                               | then the build status                                         |
// | "meetingRecordingStopped"     | the calendar's day forgotten, today's events started, the      |
// |                               | build status                                                  |
// | "indexUpdated"                | the build status                                              |
// | the Granola sheet is dismissed| the Granola count                                             |
//
// The notifications are observed only while the tab is on screen (tabShown to tabHidden); an
// activation reported while it is hidden is ignored. Main thread.
class HomeTabModel : public QObject {
    Q_OBJECT

public:
    struct Refreshes {
        // Loads today's events (never user-initiated from here); `done` runs once loaded.
        std::function<void(std::function<void()> done)> loadTodayEvents;
        std::function<void()> refreshGranolaPendingCount;
        std::function<void()> refreshBrainBuildStatus;
        std::function<void()> invalidateTodayCache;
    };

    // How the import row's Granola control looks for a pending count.
    struct GranolaControl {
        enum class Form { unknown, pending, upToDate };
        Form form = Form::unknown;
        // the capsule's title (pending, unknown) or the text before the sync symbol (upToDate)
        QString title;
        // the capsule's trailing symbol, or the plain button's only symbol
        QString symbol;
        // the capsule's orange opacity; 0 for the up-to-date form (no capsule)
        double opacity = 0;
        QString toolTip;

        friend bool operator==(const GranolaControl&, const GranolaControl&) = default;
    };

    // Counts the Granola notes still to import under an archive root; runs on a worker.
    using GranolaCounter = std::function<std::optional<int>(const QString& archiveRoot)>;

    explicit HomeTabModel(QObject* parent = nullptr);
    ~HomeTabModel() override;

    Refreshes refreshes;
    // GranolaImporter::pendingImportCount unless a test installs its own.
    GranolaCounter granolaCounter;

    // ---- Pure rules ---------------------------------------------------------------------------
    // A negative count is shown as an unknown one. `installed`: the Granola desktop app is there.
    static GranolaControl granolaControl(std::optional<int> pendingCount, bool installed);
    static QString airtableButtonTitle(bool configured);
    // The margin above the import row and today's calendar: 8 while a calendar is connected.
    static int rowTopMargin(bool calendarSignedIn) { return calendarSignedIn ? 8 : 0; }

    // ---- State --------------------------------------------------------------------------------
    const std::optional<int>& granolaPendingCount() const { return granolaPendingCount_; }
    bool showGranolaImport() const { return showGranolaImport_; }
    void setShowGranolaImport(bool shown);
    bool showAirtableImport() const { return showAirtableImport_; }
    void setShowAirtableImport(bool shown);
    bool isShowing() const { return showing_; }

    // Counts the pending Granola notes under `archiveRoot` on the app's background pool and returns at
    // once; each count stores its answer when it finishes (the last to finish wins).
    void refreshGranolaPendingCount(const QString& archiveRoot);

    // ---- Moments ------------------------------------------------------------------------------
    void tabShown();
    void tabHidden();
    void applicationBecameActive();
    void granolaSheetDismissed();

Q_SIGNALS:
    void granolaPendingCountChanged();
    void showGranolaImportChanged();
    void showAirtableImportChanged();

private:
    void meetingRecordingStopped();
    void indexUpdated();
    void run(const std::function<void()>& refresh) const;

    std::optional<int> granolaPendingCount_;
    bool showGranolaImport_ = false;
    bool showAirtableImport_ = false;
    bool showing_ = false;
    // which showing a pending load belongs to: a load that ends after the tab left runs nothing
    quint64 showingGeneration_ = 0;
    QMetaObject::Connection recordingStopped_;
    QMetaObject::Connection indexUpdated_;
};
