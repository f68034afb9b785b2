/*
 * Decides when the home tab's refreshes run and keeps the small state its widgets read. Screen
 * changes, activation and two notifications each lead to a fixed sequence of the callbacks in
 * `refreshes`, and a callback that is not installed is skipped. `showing_` gates the outside
 * events, while `showingGeneration_` ties a slow event load to the showing that started it. The
 * Granola count is worked out on a pool thread and written back on the main thread, with a change
 * signal only when the value differs.
 */
#include "MainWindow/HomeTabModel.h"

#include "Meeting/GranolaImporter.h"
#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"
#include "Support/Notifications.h"

#include <QPointer>
#include <QThreadPool>

HomeTabModel::HomeTabModel(QObject* parent)
    : QObject(parent)
    , granolaCounter([](const QString& archiveRoot) { return GranolaImporter::pendingImportCount(archiveRoot); })
{
}

HomeTabModel::~HomeTabModel() = default;

HomeTabModel::GranolaControl HomeTabModel::granolaControl(std::optional<int> pendingCount, bool installed)
{
    // A count of 3 gives "Sync 3 new from Granola". None and a negative count fail both tests and
    // reach the last form, the only one that looks at `installed`.
    if (pendingCount && *pendingCount >= 1) {
        return { GranolaControl::Form::pending, QStringLiteral("Sync %1 new from Granola").arg(*pendingCount),
            QStringLiteral("arrow.right"), 1.0, QString() };
    }
    if (pendingCount && *pendingCount == 0) {
        return { GranolaControl::Form::upToDate, QStringLiteral("Granola up to date"),
            QStringLiteral("arrow.triangle.2.circlepath"), 0, QStringLiteral("Sync with Granola") };
    }
    return { GranolaControl::Form::unknown,
        installed ? QStringLiteral("Connect Granola") : QStringLiteral("Import from Granola"),
        QStringLiteral("arrow.triangle.2.circlepath"), 0.85, QStringLiteral("Open the Granola import sheet") };
}

QString HomeTabModel::airtableButtonTitle(bool configured)
{
    return configured ? QStringLiteral("Sync Airtable CSVs") : QStringLiteral("Connect Airtable");
}

void HomeTabModel::setShowGranolaImport(bool shown)
{
    if (showGranolaImport_ == shown) {
        return;
    }
    showGranolaImport_ = shown;
    Q_EMIT showGranolaImportChanged();
}

void HomeTabModel::setShowAirtableImport(bool shown)
{
    if (showAirtableImport_ == shown) {
        return;
    }
    showAirtableImport_ = shown;
    Q_EMIT showAirtableImportChanged();
}

void HomeTabModel::refreshGranolaPendingCount(const QString& archiveRoot)
{
    MainThread::assertCurrent();
    // The worker gets its own copies of the root and the counter, so replacing `granolaCounter`
    // during a count does not affect it. The model is held weakly because it may be destroyed
    // before the count ends.
    BackgroundWork::pool()->start([archiveRoot, counter = granolaCounter, model = QPointer<HomeTabModel>(this)] {
        const std::optional<int> count = counter ? counter(archiveRoot) : std::nullopt;
        // counts may overlap: each stores its answer when it finishes, the last one wins
        MainThread::post(model, [count](HomeTabModel& owner) {
            // None and 0 compare as different, so a first answer of 0 still signals and moves the
            // control from unknown to up to date.
            if (owner.granolaPendingCount_ != count) {
                owner.granolaPendingCount_ = count;
                Q_EMIT owner.granolaPendingCountChanged();
            }
        });
    });
}

void HomeTabModel::run(const std::function<void()>& refresh) const
{
    if (refresh) {
        refresh();
    }
}

void HomeTabModel::tabShown()
{
    if (showing_) {
        return;
    }
    // Set before the load starts: `afterEvents` tests this flag and may run before
    // `loadTodayEvents` returns.
    showing_ = true;
    // The flag alone cannot tell two showings apart. Show, hide, show takes the number through 1,
    // 2, 3, so a load from the first showing still carries 1 and is dropped although the tab is
    // visible again.
    const quint64 generation = ++showingGeneration_;
    recordingStopped_ = connect(&Notifications::instance(), &Notifications::meetingRecordingStopped, this,
        &HomeTabModel::meetingRecordingStopped);
    indexUpdated_
        = connect(&Notifications::instance(), &Notifications::indexUpdated, this, &HomeTabModel::indexUpdated);
    const auto afterEvents = [model = QPointer<HomeTabModel>(this), generation] {
        // bound to this showing: nothing more once the tab has left the screen
        if (!model || !model->showing_ || model->showingGeneration_ != generation) {
            return;
        }
        model->run(model->refreshes.refreshGranolaPendingCount);
        model->run(model->refreshes.refreshBrainBuildStatus);
    };
    if (refreshes.loadTodayEvents) {
        refreshes.loadTodayEvents(afterEvents);
    } else {
        afterEvents();
    }
}

void HomeTabModel::tabHidden()
{
    if (!showing_) {
        return;
    }
    showing_ = false;
    ++showingGeneration_;
    // Without dropping both connections, the next tabShown would add a second pair and each
    // notification would run its refreshes twice.
    disconnect(recordingStopped_);
    disconnect(indexUpdated_);
}

void HomeTabModel::applicationBecameActive()
{
    if (!showing_) {
        return;
    }
    if (refreshes.loadTodayEvents) {
        // The empty callback means nothing waits for this load, so an installed loader has to
        // accept one.
        refreshes.loadTodayEvents({});
    }
    run(refreshes.refreshGranolaPendingCount);
    run(refreshes.refreshBrainBuildStatus);
}

void HomeTabModel::meetingRecordingStopped()
{
    // Comes before the load, which could otherwise be answered from the cached day.
    run(refreshes.invalidateTodayCache);
    if (refreshes.loadTodayEvents) {
        refreshes.loadTodayEvents({});
    }
    run(refreshes.refreshBrainBuildStatus);
}

void HomeTabModel::indexUpdated()
{
    run(refreshes.refreshBrainBuildStatus);
}

void HomeTabModel::granolaSheetDismissed()
{
    run(refreshes.refreshGranolaPendingCount);
}
