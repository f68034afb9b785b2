// The usage report on the X server: the bars and their counts, the header and rows, a real click
// on the window picker, live updates from the store, plain-text notes, and a picture of it. The
// chart is the usage-chart plugin's, as the build made it; the tests look into it.
#include "UI/UsageReportView.h"

#include "UI/Components/UsageChart.h"

#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeUsageReportModelService.h"

#include <QAbstractButton>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QValueAxis>
#include <QWindow>

#include <gtest/gtest.h>

// after the Qt and gtest headers; its macros are undefined behind it
#include "support/XTestPointer.h"

using namespace std::chrono_literals;

namespace {

using Event = UsageStatsStore::Event;

// The store and the view both get this instant instead of the system clock, so an event recorded
// some days back falls in the same window on every run.
const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// The view is built on the store and the service, and it is declared last so that it is destroyed
// before them. Tests record events before show() to set up a starting state, or after it to see
// the view follow the store.
struct ReportFixture : testing::Test {
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    UsageStatsStore store { defaults, [] { return now; } };
    FakeUsageReportModelService service { LocalCleanupModelKind::qwen35_0_8b_q4_k_m };
    std::unique_ptr<::UsageReportView> view;

    // Counts back from the fixed instant, so 0 means at that very moment. It writes to the store
    // alone and needs no view, which is why it works before show() too.
    void record(Event event, qint64 count, int daysAgo) { store.record(event, count, now.addDays(-daysAgo)); }

    // The view is null until this has run, and the helpers below dereference it without a check.
    void show()
    {
        view = std::make_unique<::UsageReportView>(store, service, [] { return now; });
        view->resize(380, 780);
        view->show();
        // The native window handle is null until the window has been created, and real clicks need
        // the window on the screen. The events drained afterwards let pending layout work finish
        // before a test reads positions.
        ASSERT_TRUE(spinUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
        drainEvents();
        // The message after << is evaluated only when the assertion fails, so the chartUnavailable
        // label need not exist when there is a chart.
        ASSERT_NE(view->chart(), nullptr)
            << view->findChild<QLabel*>(QStringLiteral("chartUnavailable"))->text().toStdString();
        ASSERT_NE(chartView(), nullptr) << "the plugin's chart is no QChartView";
    }

    // The cast gives null for any other kind of widget. show() asserts that it is not null, so the
    // helpers that read the chart use the result directly.
    QChartView* chartView() const { return qobject_cast<QChartView*>(view->chartWidget()); }

    // The name is the object name, and it must exist, since a missing label would be a null
    // dereference. A hidden label still returns its text, so tests ask visible() separately.
    QString text(const char* name) const { return view->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    bool visible(const char* name) const { return view->findChild<QWidget*>(QString::fromLatin1(name))->isVisible(); }
    // Several labels share one object name, one for each row. The tests compare the list as a
    // whole, so the order in which the labels are found has to be the order of the rows.
    QStringList texts(const char* name) const
    {
        QStringList all;
        for (auto* label : view->findChildren<QLabel*>(QString::fromLatin1(name))) {
            all << label->text();
        }
        return all;
    }
    // Relies on the first series holding all bars in its first set, with one value for each
    // category. It is looked up again on each call, so a test sees the values after an update.
    QBarSet* bars() const
    {
        auto* series = qobject_cast<QBarSeries*>(chartView()->chart()->series().first());
        return series->barSets().first();
    }
    QList<qreal> heights() const
    {
        QList<qreal> all;
        for (int i = 0; i < bars()->count(); ++i) {
            all << bars()->at(i);
        }
        return all;
    }
    QValueAxis* valueAxis() const
    {
        return qobject_cast<QValueAxis*>(chartView()->chart()->axes(Qt::Vertical).first());
    }
    QStringList categories() const
    {
        const auto axes = chartView()->chart()->axes(Qt::Horizontal);
        return qobject_cast<QBarCategoryAxis*>(axes.first())->categories();
    }
    // The count labels' texts, each with the index of the bar whose centre it stands over.
    QList<std::pair<QString, int>> countLabels() const
    {
        QChart* chart = chartView()->chart();
        QList<std::pair<QString, int>> all;
        // The label's centre and the mapped bar top are compared in the chart's coordinates. This
        // holds as long as the labels are placed in those coordinates and are not rotated.
        for (auto* item : view->chart()->countLabels()) {
            const QPointF centre = item->pos() + item->boundingRect().center();
            // With no bars at all the index stays -1 and the distance stays huge, so the check
            // after the loop fails instead of passing by accident.
            int nearest = -1;
            qreal distance = 1e9;
            for (int i = 0; i < bars()->count(); ++i) {
                // On a category axis bar i is centred at x = i, so the point (i, value) maps to
                // the middle of the bar's top edge.
                const QPointF top = chart->mapToPosition(QPointF(i, bars()->at(i)), chart->series().first());
                const qreal d = std::abs(top.x() - centre.x());
                if (d < distance) {
                    distance = d;
                    nearest = i;
                }
                // Only the bar under the label is checked for height, as the others end elsewhere.
                // Y grows downwards: for a top at y = 100 the label's centre must lie between 70
                // and 100.
                if (d < 2) {
                    // just above the bar's top
                    EXPECT_LT(centre.y(), top.y());
                    EXPECT_GT(centre.y(), top.y() - 30);
                }
            }
            EXPECT_LT(distance, 2) << item->text().toStdString();
            all.append({ item->text(), nearest });
        }
        return all;
    }
};

// The suite is named after the type; inside the tests the type itself is ::UsageReportView.
using UsageReportView = ReportFixture;

TEST_F(UsageReportView, BarsCountsHeaderAndRowsFollowTheWindowChosenWithARealClick)
{
    // Two events lie inside the seven days and the third, 10 days old, outside: 3 + 1 = 4 in the
    // window, and 3 + 1 + 2 = 6 over the lifetime.
    record(Event::dictation, 3, 1);
    record(Event::granolaImport, 1, 2);
    record(Event::qaQuestion, 2, 10);
    show();

    EXPECT_EQ(categories(), (QStringList { "Dictation", "Meetings", "Granola", "People", "Q&A" }));
    EXPECT_EQ(heights(), (QList<qreal> { 3, 0, 1, 0, 0 }));
    // Bars at zero get no label, so five bars give two labels here.
    EXPECT_EQ(countLabels(), (QList<std::pair<QString, int>> { { "3", 0 }, { "1", 2 } }));
    EXPECT_EQ(chartView()->height(), 180);
    EXPECT_EQ(text("windowTitle"), QStringLiteral("7 DAYS"));
    EXPECT_EQ(text("totalWindowed"), QStringLiteral("4"));
    EXPECT_EQ(text("usesLabel"), QStringLiteral("uses"));
    EXPECT_TRUE(visible("lifetimeLine"));
    EXPECT_EQ(text("lifetimeLine"), QStringLiteral("6 lifetime"));
    EXPECT_EQ(text("chartHeader"), QStringLiteral("BY FEATURE · 7 DAYS"));
    EXPECT_EQ(texts("rowLabel"), (QStringList { "Dictation", "Meetings", "Granola", "People", "Q&A" }));
    EXPECT_EQ(texts("rowCounts"),
        (QStringList { "3 in window · 3 lifetime", "0 in window · 0 lifetime", "1 in window · 1 lifetime",
            "0 in window · 0 lifetime", "0 in window · 2 lifetime" }));
    EXPECT_FALSE(visible("emptyState"));
    EXPECT_TRUE(visible("tip"));
    auto* sevenDays = view->findChild<QAbstractButton*>(QStringLiteral("window_sevenDays"));
    EXPECT_TRUE(sevenDays->isChecked());
    EXPECT_EQ(sevenDays->text(), QStringLiteral("7 days"));
    EXPECT_TRUE(saveScreenshot(view->grab(), QStringLiteral("usage-report-7-days")));

    auto* lifetime = view->findChild<QAbstractButton*>(QStringLiteral("window_lifetime"));
    EXPECT_EQ(lifetime->text(), QStringLiteral("Lifetime"));
    // The click goes through the X server and arrives later, so the test waits for the title to
    // change before it reads anything else.
    clickAt(lifetime->mapToGlobal(lifetime->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return text("windowTitle") == QStringLiteral("LIFETIME"); }));
    EXPECT_TRUE(lifetime->isChecked());
    EXPECT_FALSE(sevenDays->isChecked());
    EXPECT_EQ(view->viewModel().window(), UsageStatsStore::Window::lifetime);
    EXPECT_EQ(text("totalWindowed"), QStringLiteral("6"));
    // The total is now the lifetime count itself, so the extra line is hidden and the rows drop
    // their "in window" part.
    EXPECT_FALSE(visible("lifetimeLine"));
    EXPECT_EQ(text("chartHeader"), QStringLiteral("BY FEATURE · LIFETIME"));
    // The last bar rises from 0 to 2, because the event from 10 days ago now counts.
    EXPECT_EQ(heights(), (QList<qreal> { 3, 0, 1, 0, 2 }));
    EXPECT_EQ(countLabels(), (QList<std::pair<QString, int>> { { "3", 0 }, { "1", 2 }, { "2", 4 } }));
    EXPECT_EQ(
        texts("rowCounts"), (QStringList { "3 lifetime", "0 lifetime", "1 lifetime", "0 lifetime", "2 lifetime" }));
}

TEST_F(UsageReportView, RecordingAnEventWhileShownUpdatesTheReport)
{
    show();
    EXPECT_TRUE(visible("emptyState"));
    EXPECT_FALSE(chartView()->isVisible());
    auto* button = view->findChild<QPushButton*>(QStringLiteral("generateButton"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Use the app a bit first — needs at least one tracked event."));
    EXPECT_TRUE(saveScreenshot(view->grab(), QStringLiteral("usage-report-empty")));

    // Nothing tells the view to reload: it has to notice the change in the store by itself. This
    // one event also enables the button.
    record(Event::meetingRecord, 1, 0);
    drainEvents();
    EXPECT_FALSE(visible("emptyState"));
    EXPECT_TRUE(chartView()->isVisible());
    EXPECT_EQ(text("totalWindowed"), QStringLiteral("1"));
    EXPECT_EQ(heights(), (QList<qreal> { 0, 1, 0, 0, 0 }));
    EXPECT_EQ(countLabels(), (QList<std::pair<QString, int>> { { "1", 1 } }));
    EXPECT_EQ(texts("rowCounts")[1], QStringLiteral("1 in window · 1 lifetime"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(valueAxis()->min(), 0);
    EXPECT_GE(valueAxis()->max(), 1);
}

TEST_F(UsageReportView, OnlyOlderEventsShowAllBarsAtZeroWithoutCounts)
{
    // Twelve days back is outside the window, yet the lifetime count is 4. The report is therefore
    // not empty, and the chart stays visible with every bar at 0.
    record(Event::peoplePage, 4, 12);
    show();
    EXPECT_TRUE(chartView()->isVisible());
    EXPECT_EQ(heights(), (QList<qreal> { 0, 0, 0, 0, 0 }));
    EXPECT_TRUE(view->chart()->countLabels().isEmpty());
    EXPECT_EQ(valueAxis()->min(), 0);
    // With all values at 0 the axis still ends at 1, so its range does not collapse to nothing.
    EXPECT_EQ(valueAxis()->max(), 1);
}

TEST_F(UsageReportView, TheNoteAndTheErrorAreShownAsPlainText)
{
    // Without at least one event the button would be disabled and the click below would do
    // nothing.
    record(Event::dictation, 2, 0);
    show();
    auto* button = view->findChild<QPushButton*>(QStringLiteral("generateButton"));
    // This click is delivered to the widget directly, without the X server, so the call can be
    // counted on the next line. The request stays open until answer() is called, which lets the
    // test see the waiting state.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(button->text(), QStringLiteral("Writing…"));
    EXPECT_FALSE(button->isEnabled());

    // The tags would vanish into bold type if the label treated the text as rich text. Here they
    // must stay visible as typed.
    const QString markup = QStringLiteral("Looking at my usage over the last 7 days, <b>dictation</b> is what I use.");
    ASSERT_TRUE(service.answer(markup));
    ASSERT_TRUE(spinUntil([&] { return visible("noteBox"); }));
    auto* note = view->findChild<QLabel*>(QStringLiteral("note"));
    EXPECT_EQ(note->text(), markup);
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    EXPECT_TRUE(note->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(button->text(), QStringLiteral("Generate feature requests"));

    // The second run fails while the first note is still there. The note has to stay, with the
    // error above it.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(service.answer(std::unexpected(CleanupBackendError::unavailable())));
    ASSERT_TRUE(spinUntil([&] { return visible("error"); }));
    EXPECT_EQ(text("error"), QStringLiteral("Couldn't generate: The selected local model is not available."));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("error"))->textFormat(), Qt::PlainText);
    EXPECT_TRUE(visible("noteBox"));
    // Both positions are mapped to the view, since y values are comparable only within one
    // parent's coordinates.
    EXPECT_LT(view->findChild<QLabel*>(QStringLiteral("error"))->mapTo(view.get(), QPoint()).y(),
        note->mapTo(view.get(), QPoint()).y());
    EXPECT_TRUE(saveScreenshot(view->grab(), QStringLiteral("usage-report-note")));

    // The tip was visible with the model the fixture starts with. Selecting the larger one hides
    // it and puts the new name in the caption, with no event loop run in between.
    service.select(LocalCleanupModelKind::qwen35_2b_q4_k_m);
    EXPECT_FALSE(visible("tip"));
    EXPECT_TRUE(text("caption").contains(service.selectedCleanupModelDisplayName()));
}

} // namespace
