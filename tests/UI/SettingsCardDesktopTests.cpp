// A settings card and a settings field: the title over the content, as wide as the page offers.
#include "UI/Components/SettingsCard.h"

#include "UI/Components/SettingsField.h"

#include "support/EventLoop.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Shows a settings card and a field in real windows and measures them once they are laid out. The
// card has to fill the width its page offers, and in both widgets the content has to start at the
// left edge, a fixed gap below the title.
TEST(SettingsCard, AnEmptyCardShowsItsTitleAndTakesTheFullWidth)
{
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    // Without margins the card can take exactly the 600 pixels of the page.
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsCard(QStringLiteral("Shortcuts"), &page);
    column->addWidget(card);
    page.resize(600, 300);
    page.show();
    ASSERT_TRUE(spinUntil([&] { return card->isVisible(); }));
    EXPECT_EQ(card->width(), 600);
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("Shortcuts"));
    EXPECT_TRUE(card->titleLabel()->isVisible());
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Shortcuts"));
    EXPECT_EQ(card->titleLabel()->font().weight(), QFont::DemiBold);
}

TEST(SettingsCard, ContentStandsBelowTheTitleAtTheLeadingEdge)
{
    SettingsCard card(QStringLiteral("Input"));
    auto* field = new SettingsField(QStringLiteral("Microphone"));
    auto* button = new QPushButton(QStringLiteral("Detect available microphones"));
    field->addWidget(button);
    card.addWidget(field);
    // The height is the card's own size hint, so no spare space can widen the gaps measured below.
    card.resize(500, card.sizeHint().height());
    card.show();
    ASSERT_TRUE(spinUntil([&] { return button->isVisible(); }));
    const QPoint fieldAt = field->mapTo(&card, QPoint());
    EXPECT_EQ(fieldAt.x(), 0);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
    // below the title before the gap of 16.
    EXPECT_EQ(fieldAt.y(), card.titleLabel()->geometry().bottom() + 1 + 16)
        << "16 between the card's title and its content";
    const QPoint buttonAt = button->mapTo(field, QPoint());
    EXPECT_EQ(buttonAt.x(), 0);
    // The same sum inside the field, whose gap is half as large.
    EXPECT_EQ(buttonAt.y(), field->titleLabel()->geometry().bottom() + 1 + 8)
        << "8 between a field's title and its control";
    EXPECT_EQ(field->titleLabel()->font().weight(), QFont::Medium);
}
