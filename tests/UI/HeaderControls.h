#pragma once
// Checks that the controls of a view's header stand whole at the size the window gives them:
// each shown, inside the header, not covered or cut by anything, not overlapping another control,
// at its full height, its text wholly drawn; a button shown as its icon alone names its action
// (its accessible name) at the start of its tooltip; one drawn by labels of its own holds them whole.
#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <gtest/gtest.h>

namespace headercontrols {

// Where `control` lies in `header`'s coordinates.
inline QRect placed(const QWidget* header, const QWidget* control)
{
    return QRect(control->mapTo(header, QPoint(0, 0)), control->size());
}

inline QString nameOf(const QWidget* control)
{
    return control->accessibleName().isEmpty() ? control->objectName() : control->accessibleName();
}

inline void expectWhole(const QWidget* header, const QList<QWidget*>& controls)
{
    ASSERT_NE(header, nullptr);
    const QRect inHeader = header->rect();
    for (QWidget* control : controls) {
        ASSERT_NE(control, nullptr);
        SCOPED_TRACE(nameOf(control).toStdString());
        ASSERT_TRUE(control->isVisible());
        const QRect at = placed(header, control);
        EXPECT_TRUE(inHeader.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height()
                                           << " in " << inHeader.width() << "x" << inHeader.height();
        EXPECT_EQ(control->visibleRegion().boundingRect(), control->rect()) << "partly hidden";
        EXPECT_GE(control->height(), control->sizeHint().height()) << "squeezed";
        for (QWidget* other : controls) {
            if (other != control && !other->isAncestorOf(control) && !control->isAncestorOf(other)) {
                EXPECT_FALSE(at.intersects(placed(header, other))) << "overlaps " << nameOf(other).toStdString();
            }
        }
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << "narrower than its text and icon";
            EXPECT_GE(
                button->width(), button->fontMetrics().horizontalAdvance(button->text()) + button->iconSize().width());
            const QList<QLabel*> face = button->findChildren<QLabel*>();
            for (const QLabel* label : face) {
                // a button drawn by labels of its own holds them whole
                SCOPED_TRACE(label->text().toStdString());
                EXPECT_TRUE(button->rect().contains(placed(button, label)));
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
            }
            if (button->text().isEmpty() && face.isEmpty()) {
                EXPECT_FALSE(button->icon().isNull());
                EXPECT_FALSE(button->accessibleName().isEmpty());
                EXPECT_TRUE(button->toolTip().startsWith(button->accessibleName())) << button->toolTip().toStdString();
            }
        } else if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && !label->wordWrap()) {
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << "its text is cut";
        }
    }
}

} // namespace headercontrols
