// Where a sidebar row's parts go at the sidebar's usual width and in a narrow sidebar: the
// narrow row gives its name the room (smaller insets, the count left out before the name is cut).
#include "UI/MainWindow/MeetingSidebarList.h"

#include <gtest/gtest.h>

namespace {

using Kind = MeetingSidebarRow::Kind;

MeetingSidebarRow sidebarRow(
    Kind kind, const QString& title, std::optional<qsizetype> count, const QString& icon = QStringLiteral("folder"))
{
    MeetingSidebarRow row;
    row.kind = kind;
    row.key = title;
    row.title = title;
    row.icon = icon;
    row.count = count;
    if (kind == Kind::topLevel || kind == Kind::wikiFolder || kind == Kind::airtableBase) {
        row.expanded = false;
    }
    return row;
}

} // namespace

TEST(MeetingSidebarRowDelegate, AtTheUsualWidthARowKeepsItsInsetsAndItsCount)
{
    // a folder of 2vo Vorez pages: 24 in, the chevron 10 + 6, the icon 11 + 6
    const QRect rect(0, 0, 220, 30);
    const auto layout
        = MeetingSidebarRowDelegate::rowLayout(sidebarRow(Kind::wikiFolder, QStringLiteral("People"), 2), rect);
    EXPECT_EQ(layout.chevronLeft, 24 + 1);
    EXPECT_EQ(layout.iconLeft, 24 + 16);
    EXPECT_EQ(layout.titleRect.left(), 24 + 16 + 17);
    EXPECT_EQ(layout.title, QStringLiteral("People"));
    EXPECT_EQ(layout.count, QStringLiteral("(2)"));
    EXPECT_FALSE(layout.isCut);
    EXPECT_EQ(MeetingSidebarRowDelegate::folderButtonRect(rect).right(), 220 - 1 - 12);

    // a name too long for it is cut at its tail, the count kept
    const QString longName = QStringLiteral("Quarterly planning documents of the sales department");
    const auto cut = MeetingSidebarRowDelegate::rowLayout(sidebarRow(Kind::airtableBase, longName, 14), rect);
    EXPECT_EQ(cut.count, QStringLiteral("(14)"));
    EXPECT_TRUE(cut.title.endsWith(QChar(0x2026))) << cut.title.toStdString();
    EXPECT_TRUE(cut.isCut);
    EXPECT_LE(cut.countRect.right(), rect.right());
}

TEST(MeetingSidebarRowDelegate, ANarrowRowGivesTheNameTheRoomAndTheCountOnlyBesideTheWholeName)
{
    const int width = MeetingSidebarRowDelegate::narrowRowWidth - 70;
    const QRect rect(0, 0, width, 30);
    const struct {
        MeetingSidebarRow row;
        bool countShown;
        bool whole;
    } cases[] = {
        { sidebarRow(Kind::wikiFolder, QStringLiteral("Tea"), 1), true, true },
        { sidebarRow(Kind::airtableBase, QStringLiteral("Projects"), 3), false, true },
        { sidebarRow(Kind::airtableBase, QStringLiteral("Проектная документация отдела продаж"), 1), false, false },
        { sidebarRow(Kind::topLevel, QStringLiteral("2vo Vorez"), 12, QStringLiteral("book")), false, false },
        { sidebarRow(Kind::airtableTable, QStringLiteral("Tasks"), std::nullopt, QStringLiteral("tablecells")), false,
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.title.toStdString());
        const auto layout = MeetingSidebarRowDelegate::rowLayout(c.row, rect);
        EXPECT_EQ(!layout.count.isEmpty(), c.countShown);
        EXPECT_EQ(layout.title == c.row.title, c.whole) << layout.title.toStdString();
        EXPECT_EQ(layout.isCut, !c.whole || (c.row.count && !c.countShown));
        // at least the first two letters, never "…" alone
        EXPECT_TRUE(layout.title.startsWith(c.row.title.left(2))) << layout.title.toStdString();
        EXPECT_LE(layout.titleRect.right(), rect.right());
        if (c.countShown) {
            EXPECT_LE(layout.countRect.right(), rect.right());
        }
        if (c.row.kind == Kind::topLevel) {
            EXPECT_LT(layout.titleRect.right(), MeetingSidebarRowDelegate::folderButtonRect(rect).left());
        }
    }
    // the nesting stays: a folder's rows start further in than its own icon, less far than in a
    // wide row
    const QRect wide(0, 0, 220, 30);
    const struct {
        Kind folder;
        Kind inside;
    } nestings[] = { { Kind::airtableBase, Kind::airtableTable }, { Kind::wikiFolder, Kind::wikiPage },
        { Kind::topLevel, Kind::wikiFolder } };
    for (const auto& nesting : nestings) {
        const auto folder
            = MeetingSidebarRowDelegate::rowLayout(sidebarRow(nesting.folder, QStringLiteral("CRM"), 1), rect);
        const auto inside = MeetingSidebarRowDelegate::rowLayout(
            sidebarRow(nesting.inside, QStringLiteral("Contacts"), std::nullopt), rect);
        const auto insideWide = MeetingSidebarRowDelegate::rowLayout(
            sidebarRow(nesting.inside, QStringLiteral("Contacts"), std::nullopt), wide);
        const int start = inside.chevronLeft >= 0 ? inside.chevronLeft : inside.iconLeft;
        EXPECT_GT(start, folder.chevronLeft) << int(nesting.inside);
        EXPECT_GE(inside.iconLeft, folder.iconLeft) << int(nesting.inside);
        EXPECT_LT(inside.titleRect.left(), insideWide.titleRect.left()) << int(nesting.inside);
    }
    EXPECT_LT(MeetingSidebarRowDelegate::folderButtonRect(rect).right(), width - 1);
    EXPECT_GE(MeetingSidebarRowDelegate::folderButtonRect(rect).right(), width - 1 - 6);
}
