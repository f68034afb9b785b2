/*
 * Checks how the list model compares a new list of rows with the one it holds: changed content in
 * unchanged places is announced row by row, while a removed row makes it reset.
 */
#include "MainWindow/MeetingSidebarListModel.h"

#include "MainWindow/MeetingSidebarFixture.h"

#include <QList>
#include <utility>

#include <gtest/gtest.h>

namespace {

MeetingSidebarRow sidebarModelRow(MeetingSidebarRow::Kind kind, const QString& key, const QString& title)
{
    MeetingSidebarRow row;
    row.kind = kind;
    row.key = key;
    row.title = title;
    return row;
}

} // namespace

TEST(MeetingSidebarListModel, RowsInTheSamePlacesAnnounceOnlyTheChangedOnesOtherwiseTheModelResets)
{
    using Kind = MeetingSidebarRow::Kind;
    MeetingSidebarListModel model;
    QList<MeetingSidebarRow> rows { sidebarModelRow(Kind::meetingsHeading, "h", "Meetings"),
        sidebarModelRow(Kind::meeting, "/a", "A"), sidebarModelRow(Kind::meeting, "/b", "B"),
        sidebarModelRow(Kind::meeting, "/c", "C") };
    model.setRows(rows);
    ASSERT_EQ(model.rowCount(), 4);

    // Attached after the first setRows, so filling the empty model is not counted.
    sidebarfixture::ModelAnnouncements announced(model);
    const int& resets = announced.resets;
    const QList<std::pair<int, int>>& changes = announced.changes;
    rows[1].isOpen = true;
    rows[3].isOpen = true;
    model.setRows(rows);
    EXPECT_EQ(resets, 0);
    // Rows 1 and 3 are not neighbours, so they come as two runs and not as one from 1 to 3, which
    // would include the unchanged row 2.
    EXPECT_EQ(changes, (QList<std::pair<int, int>> { { 1, 1 }, { 3, 3 } }));
    EXPECT_TRUE(model.row(3).isOpen);

    model.setRows(rows);
    EXPECT_EQ(changes.size(), 2) << "nothing changed, nothing announced";

    // Without "/b", the row "C" moves from place 3 to place 2.
    rows.removeAt(2);
    model.setRows(rows);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(2), Qt::DisplayRole).toString(), QStringLiteral("C"));
    // headings are not buttons
    EXPECT_EQ(model.flags(model.index(0)), Qt::NoItemFlags);
    EXPECT_TRUE(model.flags(model.index(1)).testFlag(Qt::ItemIsEnabled));
}
