// An attachment chip: its path as the tooltip, a middle-truncated title and a working "xmark".
#include "UI/MainWindow/AttachmentChip.h"

#include "support/EventLoop.h"
#include "support/XTestPointer.h"

#include <QLabel>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Only the title varies between the tests, so the other fields are fixed here. The path literal
// has to stay the same as the tooltip the first test expects.
QAAttachment attachment(const QString& title)
{
    return QAAttachment { QStringLiteral("id-1"), title, QStringLiteral("2024-05-14/standup.md"), QStringLiteral("M") };
}

} // namespace

TEST(AttachmentChip, ShowsTheTitleWithThePathAsTooltip)
{
    ::AttachmentChip chip(attachment(QStringLiteral("Standup")), {});
    EXPECT_EQ(chip.toolTip(), QStringLiteral("2024-05-14/standup.md"));
    EXPECT_EQ(chip.titleLabel()->text(), QStringLiteral("Standup"));
    EXPECT_EQ(chip.removeButton()->objectName(), QStringLiteral("attachmentRemove"));
}

TEST(AttachmentChip, ALongTitleKeepsItsBothEnds)
{
    // The title is 19 + 60 + 14 = 93 characters, with the filler in the middle, so a cut there
    // drops only x's and leaves both ends to check.
    const QString title = QStringLiteral("Quarterly planning ") + QString(60, u'x') + QStringLiteral(" closing notes");
    ::AttachmentChip chip(attachment(title), {});
    const QString shown = chip.titleLabel()->text();
    EXPECT_LT(shown.size(), title.size());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Quarterly"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("notes"))) << shown.toStdString();
    // The cut is marked by the single character U+2026; three full stops would not match.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

TEST(AttachmentChip, ClickingTheCrossRemovesIt)
{
    int removed = 0;
    ::AttachmentChip chip(attachment(QStringLiteral("Standup")), [&] { ++removed; });
    chip.show();
    // The click below is a real pointer event at a screen position, so the window must be exposed
    // before that position means anything.
    ASSERT_TRUE(spinUntil([&] { return chip.windowHandle() && chip.windowHandle()->isExposed(); }));
    QToolButton* cross = chip.removeButton();
    clickAt(cross->mapToGlobal(cross->rect().center()));
    EXPECT_TRUE(spinUntil([&] { return removed == 1; }));
}
