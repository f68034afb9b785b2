// The model inventory as drawn: which rows offer which action, the row views' keys, the progress
// wedge, and the removal sequence run by a real click on the trash button.
#include "UI/Components/ModelInventoryCard.h"

#include "UI/Components/ModelInventoryRow.h"
#include "UI/Components/ModelInventoryStatusIndicator.h"
#include "UI/Components/PieProgressIndicator.h"

#include "LabViewTestWindow.h"
#include "Screenshots.h"
#include "support/EventLoop.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "support/XTestPointer.h"

#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;

namespace {

// One `allowsActions` flag sets both permissions, so a default row permits download and deletion
// alike; which button then appears is left to the row's status and selection. The size text is
// fixed because the status table compares against it literally.
RuntimeModelRow inventoryRow(
    const QString& id, RuntimeModelStatus status, bool selected = false, bool allowsActions = true)
{
    RuntimeModelRow row;
    row.id = id;
    row.name = QStringLiteral("Model ") + id;
    row.sizeDescription = QStringLiteral("~466 MB");
    row.status = status;
    row.isSelected = selected;
    row.allowsManualDownload = allowsActions;
    row.allowsDeletion = allowsActions;
    return row;
}

// Holds what the row actions leave behind: each callback appends the id of the row it was given.
// GoogleTest builds a new fixture for each test, so both lists start empty. The window is declared
// last and is therefore destroyed first, while the lists its callbacks write to still exist.
struct InventoryCardRig : testing::Test {
    QList<QString> deleted;
    QList<QString> downloaded;
    ModelInventoryCard* card = nullptr;
    std::unique_ptr<LabViewTestWindow> window;

    // Builds the card, fills it and only then puts it in a window; draining the events lets the
    // pending ones run before a test asks what is visible. With `withActions` false both actions
    // are passed default-constructed.
    ModelInventoryCard& show(const QList<RuntimeModelRow>& rows, bool withActions = true)
    {
        ModelInventoryCard::RowAction onDelete;
        ModelInventoryCard::RowAction onDownload;
        if (withActions) {
            onDelete = [this](const RuntimeModelRow& row) { deleted << row.id; };
            onDownload = [this](const RuntimeModelRow& row) { downloaded << row.id; };
        }
        card = new ModelInventoryCard(onDelete, onDownload);
        card->setRows(rows);
        window = std::make_unique<LabViewTestWindow>(card, 560);
        // An expectation rather than an assertion, since GoogleTest's ASSERT macros return without
        // a value and cannot be used in a function that returns a reference.
        EXPECT_TRUE(window->isReady());
        drainEvents();
        return *card;
    }
};

// The suite is named after the type; inside the tests the type itself is ::ModelInventoryCard.
using ModelInventoryCard = InventoryCardRig;

// Shows all the cases in one card and checks each row against its own table entry. The ids must
// differ, because views are looked up by id.
TEST_F(ModelInventoryCard, EachStatusOffersItsOwnActionsAndLine)
{
    // `trash` and `download` say whether a button can be seen, not whether it exists. The status
    // line is compared as whole text: a progress of 0.423 must read "Downloading 42%", while a
    // download without a progress reads "Preparing".
    const struct {
        RuntimeModelRow row;
        bool trash;
        bool download;
        const char* line;
        const char* symbol; // empty: the wedge or the spinner
    } cases[] = {
        { inventoryRow(QStringLiteral("a"), RuntimeModelStatus::loaded()), true, false, "Loaded",
            "checkmark.circle.fill" },
        // a selected model stays: only its size shows on the right
        { inventoryRow(QStringLiteral("b"), RuntimeModelStatus::loaded(), true), false, false, "Loaded",
            "checkmark.circle.fill" },
        { inventoryRow(QStringLiteral("c"), RuntimeModelStatus::notLoaded()), false, true, "Not loaded",
            "icloud.and.arrow.down" },
        { inventoryRow(QStringLiteral("d"), RuntimeModelStatus::notLoaded(), false, false), false, false, "Not loaded",
            "icloud.and.arrow.down" },
        { inventoryRow(QStringLiteral("e"), RuntimeModelStatus::downloading(0.423)), false, false, "Downloading 42%",
            "" },
        { inventoryRow(QStringLiteral("f"), RuntimeModelStatus::downloading(std::nullopt)), false, false, "Preparing",
            "" },
        { inventoryRow(QStringLiteral("g"), RuntimeModelStatus::loading()), false, false, "Loading", "" },
        { inventoryRow(QStringLiteral("h"), RuntimeModelStatus::systemManaged(), false, false), false, false,
            "Managed by the system", "checkmark.circle.fill" },
        // a desktop model that claims its actions still offers none while not on disk and loaded
        { inventoryRow(QStringLiteral("i"), RuntimeModelStatus::systemManaged()), false, false, "Managed by the system",
            "checkmark.circle.fill" },
    };
    QList<RuntimeModelRow> rows;
    for (const auto& c : cases) {
        rows << c.row;
    }
    ::ModelInventoryCard& shown = show(rows);
    // Asserted before any lookup, so a dropped or doubled row shows up as a wrong count.
    ASSERT_EQ(shown.rowViews().size(), qsizetype(std::size(cases)));
    for (const auto& c : cases) {
        ModelInventoryRow* view = shown.rowView(c.row.id);
        ASSERT_TRUE(view) << c.row.id.toStdString();
        const std::string id = c.row.id.toStdString();
        // A row may lack the button or merely hide it; both count as not offered. The null test
        // comes first so that `isVisible()` is not called on a missing button. The download button
        // and the badge follow the same pattern.
        EXPECT_EQ(view->trashButton() != nullptr && view->trashButton()->isVisible(), c.trash) << id;
        EXPECT_EQ(view->downloadButton() != nullptr && view->downloadButton()->isVisible(), c.download) << id;
        EXPECT_EQ(view->statusLabel()->text(), QString::fromUtf8(c.line)) << id;
        EXPECT_EQ(view->statusIndicator()->symbol(), QString::fromUtf8(c.symbol)) << id;
        EXPECT_EQ(view->selectedBadge() != nullptr && view->selectedBadge()->isVisible(), c.row.isSelected) << id;
        EXPECT_EQ(view->sizeLabel()->text(), QStringLiteral("~466 MB"));
        EXPECT_TRUE(view->sizeLabel()->isVisible());
    }
    // An empty symbol fits the wedge as well as the spinner, so the table alone cannot tell a
    // loading row from a downloading one. This check does.
    EXPECT_TRUE(shown.rowView(QStringLiteral("g"))->statusIndicator()->isSpinner());
    EXPECT_TRUE(shown.rowView(QStringLiteral("b"))->selectedBadge()->text() == QStringLiteral("Selected"));
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("model-inventory-card")));
}

// Stricter than the table above, which accepts a hidden button: here the pointers themselves must
// be null. The two statuses are the ones that would otherwise offer the trash and the download, so
// their absence comes from the missing actions.
TEST_F(ModelInventoryCard, WithoutActionsTheSameLinesShowNoButtons)
{
    ::ModelInventoryCard& shown = show({ inventoryRow(QStringLiteral("a"), RuntimeModelStatus::loaded()),
                                           inventoryRow(QStringLiteral("b"), RuntimeModelStatus::notLoaded()) },
        false);
    for (ModelInventoryRow* view : shown.rowViews()) {
        EXPECT_FALSE(view->trashButton());
        EXPECT_FALSE(view->downloadButton());
        EXPECT_TRUE(view->statusLabel()->isVisible());
    }
    EXPECT_EQ(shown.rowView(QStringLiteral("a"))->statusLabel()->text(), QStringLiteral("Loaded"));
}

// First checks the key on its own, then what it means for the card: a view survives `setRows`
// while its row's key stays the same, and is replaced once the key changes. The key joins id,
// status name and selection, as in "whisper-downloading-false".
TEST_F(ModelInventoryCard, RowKeysCarryTheStatusAndTheSelectionButNotADownloadsStep)
{
    RuntimeModelRow row = inventoryRow(QStringLiteral("whisper"), RuntimeModelStatus::downloading(0.25));
    EXPECT_EQ(::ModelInventoryCard::rowKey(row), QStringLiteral("whisper-downloading-false"));
    row.isSelected = true;
    EXPECT_EQ(::ModelInventoryCard::rowKey(row), QStringLiteral("whisper-downloading-true"));
    // Going from 0.25 to NaN must leave the key as it was, so not even an unusable progress value
    // may leak into it.
    row.status = RuntimeModelStatus::downloading(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(::ModelInventoryCard::rowKey(row), QStringLiteral("whisper-downloading-true"));
    row.status = RuntimeModelStatus::loaded();
    EXPECT_EQ(::ModelInventoryCard::rowKey(row), QStringLiteral("whisper-loaded-true"));

    // an unchanged row keeps its view, and so does a download's next step: its wedge and line move
    ::ModelInventoryCard& shown = show({ inventoryRow(QStringLiteral("a"), RuntimeModelStatus::loaded()),
        inventoryRow(QStringLiteral("b"), RuntimeModelStatus::downloading(std::nullopt)) });
    ModelInventoryRow* first = shown.rowView(QStringLiteral("a"));
    ModelInventoryRow* second = shown.rowView(QStringLiteral("b"));
    // Kept across the updates below, to prove that the same wedge widget is moved along instead of
    // being rebuilt at each step.
    PieProgressIndicator* wedge = second->statusIndicator()->wedge();
    ASSERT_TRUE(wedge);
    EXPECT_TRUE(wedge->isSpinning());
    // The third step drops back to no progress, so the wedge is taken both ways: from spinning to
    // a fixed share, back to spinning, and to a fixed share again.
    const struct {
        std::optional<double> progress;
        const char* line;
        bool spinning;
    } steps[] = { { 0.1, "Downloading 10%", false }, { 0.2, "Downloading 20%", false },
        { std::nullopt, "Preparing", true }, { 0.64, "Downloading 64%", false } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        shown.setRows({ inventoryRow(QStringLiteral("a"), RuntimeModelStatus::loaded()),
            inventoryRow(QStringLiteral("b"), RuntimeModelStatus::downloading(step.progress)) });
        EXPECT_EQ(shown.rowView(QStringLiteral("a")), first);
        // Asserted, unlike the check on the first row, because the lines below read through
        // `second`, which must still be the live view.
        ASSERT_EQ(shown.rowView(QStringLiteral("b")), second);
        EXPECT_EQ(second->row().status, RuntimeModelStatus::downloading(step.progress));
        EXPECT_EQ(second->statusIndicator()->wedge(), wedge);
        EXPECT_EQ(second->statusLabel()->text(), QString::fromUtf8(step.line));
        EXPECT_EQ(wedge->isSpinning(), step.spinning);
        EXPECT_EQ(wedge->progress(), step.progress);
    }
    // The last step was 0.64, and a progress of that size is drawn as it is, with no adjustment.
    EXPECT_DOUBLE_EQ(wedge->wedgeFraction(), 0.64);

    // the download's end, and another selection, make fresh views
    shown.setRows({ inventoryRow(QStringLiteral("a"), RuntimeModelStatus::loaded(), true),
        inventoryRow(QStringLiteral("b"), RuntimeModelStatus::loaded()) });
    // Row "a" changes only its selection and row "b" only its status; either is enough for a new
    // key. From here on `first` and `second` serve only as addresses to compare and must not be
    // read through.
    EXPECT_NE(shown.rowView(QStringLiteral("a")), first);
    ModelInventoryRow* done = shown.rowView(QStringLiteral("b"));
    EXPECT_NE(done, second);
    EXPECT_EQ(done->statusLabel()->text(), QStringLiteral("Loaded"));
    EXPECT_EQ(done->statusIndicator()->wedge(), nullptr);
    // The fresh views take the place of the old ones in the list, so two rows still mean two
    // views.
    EXPECT_EQ(shown.rowViews().size(), 2);
}

// Two rows offer a download and the second is clicked, so an action that always reported the first
// row would be caught.
TEST_F(ModelInventoryCard, ADownloadClickHandsOverItsRow)
{
    ::ModelInventoryCard& shown = show({ inventoryRow(QStringLiteral("a"), RuntimeModelStatus::notLoaded()),
        inventoryRow(QStringLiteral("b"), RuntimeModelStatus::notLoaded()) });
    QToolButton* download = shown.rowView(QStringLiteral("b"))->downloadButton();
    ASSERT_TRUE(download);
    EXPECT_EQ(download->toolTip(), QStringLiteral("Download model"));
    clickAt(download->mapToGlobal(download->rect().center()));
    // The click travels through the X server and the event loop, so its effect has to be waited
    // for before the lists are compared.
    ASSERT_TRUE(spinUntil([&] { return !downloaded.isEmpty(); }));
    EXPECT_EQ(downloaded, QList<QString> { QStringLiteral("b") });
    EXPECT_TRUE(deleted.isEmpty());
}

// Follows one removal through its stages: the click marks the row as deleting, the delete action
// runs about 100 ms later, and about 500 ms after that the row returns to its normal look.
TEST_F(ModelInventoryCard, TheTrashShowsRemovingThenDeletesAfterATenthAndComesBackHalfASecondLater)
{
    ::ModelInventoryCard& shown = show({ inventoryRow(QStringLiteral("a"), RuntimeModelStatus::loaded()),
        inventoryRow(QStringLiteral("b"), RuntimeModelStatus::loaded()) });
    ModelInventoryRow* view = shown.rowView(QStringLiteral("b"));
    QToolButton* trash = view->trashButton();
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->toolTip(), QStringLiteral("Remove downloaded model to free disk space"));

    QElapsedTimer clock;
    clickAt(trash->mapToGlobal(trash->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return view->isDeleting(); }));
    // The clock starts when the polling notices the state, which may be a little after the removal
    // began. A delay of 100 ms noticed 20 ms late measures as 80, hence the lower bounds of 60 and
    // 400 below instead of the full 100 and 500.
    clock.start();
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Removing..."));
    EXPECT_FALSE(trash->isVisible());
    ASSERT_TRUE(view->removalSpinner());
    EXPECT_TRUE(view->removalSpinner()->isSpinner());
    EXPECT_TRUE(view->statusIndicator()->isSpinner()) << "the glyph turns into the loading spinner";
    EXPECT_TRUE(deleted.isEmpty()) << "nothing is removed at once";

    ASSERT_TRUE(spinUntil([&] { return !deleted.isEmpty(); }));
    const qint64 deletedAfter = clock.elapsed();
    EXPECT_GE(deletedAfter, 60);
    EXPECT_EQ(deleted, QList<QString> { QStringLiteral("b") });
    EXPECT_TRUE(view->isDeleting()) << "still removing until the half second is over";

    ASSERT_TRUE(spinUntil([&] { return !view->isDeleting(); }));
    EXPECT_GE(clock.elapsed() - deletedAfter, 400);
    // The row reads "Loaded" again because the test's action only records the id and never changes
    // the rows; the view falls back to the status it still has.
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Loaded"));
    EXPECT_TRUE(view->trashButton()->isVisible());
    // Checked again at the end, so that a second call during the half second would be noticed.
    EXPECT_EQ(deleted.size(), 1);
}

TEST_F(ModelInventoryCard, ARowReplacedDuringItsRemovalIsGoneWithoutAFault)
{
    ::ModelInventoryCard& shown = show({ inventoryRow(QStringLiteral("a"), RuntimeModelStatus::loaded()) });
    // Prepared before the click so that `setRows` follows as soon as the removal is seen. The swap
    // has to land within the tenth of a second before the delete action, or the deletion would
    // already be recorded.
    const QList<RuntimeModelRow> after { inventoryRow(QStringLiteral("a"), RuntimeModelStatus::notLoaded()) };
    ModelInventoryRow* view = shown.rowView(QStringLiteral("a"));
    QToolButton* trash = view->trashButton();
    ASSERT_TRUE(trash);
    clickAt(trash->mapToGlobal(trash->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return view->isDeleting(); }));
    // the model left the disk some other way meanwhile: the row's status changes under it
    shown.setRows(after);
    ModelInventoryRow* fresh = shown.rowView(QStringLiteral("a"));
    // `view` is only compared as an address here; after the swap it must not be read through.
    EXPECT_NE(fresh, view);
    EXPECT_FALSE(fresh->isDeleting());
    EXPECT_EQ(fresh->statusLabel()->text(), QStringLiteral("Not loaded"));
    // Longer than the whole removal of roughly 100 + 500 ms, so a delayed step that outlived its
    // view would have run by now.
    xtestpointer::pumpEvents(800);
    EXPECT_TRUE(deleted.isEmpty()) << "the replaced row's delayed step died with it";
}

// Checks the numbers first, then the pixels, then the motion. A progress of 0.0 is still drawn as
// 0.05, 1.7 is capped at 1.0, and a missing or NaN progress gives a 0.28 wedge that spins.
TEST_F(ModelInventoryCard, TheWedgeGrowsClockwiseFromTwelveAndSpinsWithoutAProgress)
{
    const struct {
        std::optional<double> progress;
        double fraction;
    } cases[] = { { 0.0, 0.05 }, { 0.3, 0.3 }, { 1.0, 1.0 }, { 1.7, 1.0 }, { std::nullopt, 0.28 },
        { std::numeric_limits<double>::quiet_NaN(), 0.28 } };
    for (const auto& c : cases) {
        PieProgressIndicator pie(c.progress);
        EXPECT_DOUBLE_EQ(pie.wedgeFraction(), c.fraction);
        // 0.28 doubles as the mark of a spinning case. That works because no case with a usable
        // progress expects this fraction; a new case must not use it for a fixed wedge.
        EXPECT_EQ(pie.isSpinning(), c.fraction == 0.28);
    }

    // a quarter, drawn large: orange in the upper right, none in the upper left
    auto* pie = new PieProgressIndicator(0.25);
    pie->setPalette(QPalette(Qt::black, Qt::white));
    LabViewTestWindow host(pie, 200);
    ASSERT_TRUE(host.isReady());
    const qreal scale = 8;
    // The picture and the painter are enlarged by the same factor, so the wedge fills the picture
    // and the sampled points lie well away from its edges.
    QPixmap picture(QSize(PieProgressIndicator::side, PieProgressIndicator::side) * scale);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.scale(scale, scale);
        // Passing `DrawChildren` alone leaves out the window background, so the white fill stays
        // wherever the wedge itself paints nothing. The inner block ends the painter before the
        // pixmap is read.
        pie->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    const QImage image = picture.toImage();
    // Takes coordinates as fractions of the picture and accepts a range of orange shades. White
    // fails on its blue of 255 and black on its red of 0.
    const auto isOrange = [&](double x, double y) {
        const QColor pixel = image.pixelColor(int(x * image.width()), int(y * image.height()));
        return pixel.red() > 200 && pixel.green() > 100 && pixel.green() < 190 && pixel.blue() < 80;
    };
    // The point lies 0.15 right of the centre and 0.2 above it, inside the quarter from twelve to
    // three. A wedge growing the other way would colour the upper left, and one starting at three
    // the lower right; the next two checks rule these out.
    EXPECT_TRUE(isOrange(0.65, 0.3)) << "upper right";
    EXPECT_FALSE(isOrange(0.35, 0.3)) << "upper left";
    EXPECT_FALSE(isOrange(0.65, 0.7)) << "lower right";
    EXPECT_TRUE(saveScreenshot(picture, QStringLiteral("model-inventory-wedge-quarter")));

    PieProgressIndicator spinning(std::nullopt);
    spinning.show();
    const double start = spinning.rotation();
    // Only a change of the angle is asked for, not its direction or speed.
    ASSERT_TRUE(spinUntil([&] { return spinning.rotation() != start; })) << "the wedge turns";
}

} // namespace
