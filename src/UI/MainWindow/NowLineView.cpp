/*
 * Lays out one row for a time fixed at construction: label, dot and rule, left to right. The
 * label's text is made once by the caller's formatter and then also serves the accessible names.
 * Nothing here follows the clock.
 */
#include "UI/MainWindow/NowLineView.h"

#include "UI/ThemeColors.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

// A filled orange circle of 6 by 6.
class NowLineDot : public QWidget {
public:
    NowLineDot() { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeColors::systemOrange());
        painter.drawEllipse(rect());
    }
};

} // namespace

// `shortTime` is called here and not kept; it must hold a function, as calling an empty one
// throws.
NowLineView::NowLineView(const QDateTime& time, const ShortTime& shortTime, QWidget* parent)
    : QWidget(parent)
    , time_(time)
    , label_(new QLabel(timeLabelText(time, shortTime)))
{
    setObjectName(QStringLiteral("calendarNowLine"));
    setAccessibleName(QStringLiteral("Now ") + label_->text());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(8);

    label_->setObjectName(QStringLiteral("calendarNowLineTime"));
    label_->setAccessibleName(label_->text());
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Scales with the view's own font: 13 pt gives 11 pt.
    font.setPointSizeF(this->font().pointSizeF() * 11.0 / 13.0);
    font.setWeight(QFont::DemiBold);
    label_->setFont(font);
    // A fixed width keeps the dot in place whatever the time's text: it starts at 12 + 70 + 8 = 90
    // px.
    label_->setFixedWidth(70);
    QPalette palette = label_->palette();
    // in the shade that reads on the list in the skin of the moment
    palette.setColor(QPalette::WindowText, ThemeColors::readableInChosenSkin(ThemeColors::systemOrange(), palette));
    label_->setPalette(palette);
    row->addWidget(label_, 0, Qt::AlignVCenter);

    row->addWidget(new NowLineDot, 0, Qt::AlignVCenter);

    auto* rule = new QWidget;
    rule->setObjectName(QStringLiteral("calendarNowLineRule"));
    rule->setFixedHeight(1);
    // A plain QWidget paints its palette's Window colour only with this set.
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, ThemeColors::systemOrange());
    rule->setPalette(rulePalette);
    row->addWidget(rule, 1, Qt::AlignVCenter);
}
