/*
 * Lays a symbol, a title and a wrapped subtitle over a button and paints the selection behind
 * them. The row never works out whether it is selected: its owner pushes state and colours in
 * through showSelection(), which stores them for the next paintEvent(). Sizes come from the
 * layout, so the labels decide how tall the row gets.
 */
#include "UI/SettingsWindow/SettingsSidebarRow.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SettingsSidebarRow::SettingsSidebarRow(SettingsSection section, QWidget* parent)
    : QAbstractButton(parent)
    , section_(section)
{
    const QString title = SettingsSections::title(section);
    setObjectName(QStringLiteral("settingsSidebarRow_") + rawValue(section));
    setAccessibleName(title);
    setAccessibleDescription(SettingsSections::subtitle(section));
    // The button's own text is not painted, since paintEvent() draws only the selection; title_ is
    // what shows it.
    setText(title);
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("settingsSidebarSymbol"));
    symbol_->setFixedWidth(18);
    symbol_->setAlignment(Qt::AlignCenter);
    setSymbolColor(palette().color(QPalette::WindowText));
    row->addWidget(symbol_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("settingsSidebarTitle"));
    title_->setFont(SettingsFonts::body(QFont::Medium));
    texts->addWidget(title_);
    subtitle_ = new QLabel(SettingsSections::subtitle(section), this);
    subtitle_->setObjectName(QStringLiteral("settingsSidebarSubtitle"));
    subtitle_->setFont(SettingsFonts::caption());
    subtitle_->setWordWrap(true);
    // The font must be set before this line, because the cap is measured from it: with a line
    // spacing of 14 the label stops at 28, and a third line is cut off.
    subtitle_->setMaximumHeight(2 * QFontMetrics(subtitle_->font()).lineSpacing());
    SettingsFonts::makeSecondary(subtitle_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);

    // the labels leave every press to the row
    for (QLabel* label : { symbol_, title_, subtitle_ }) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void SettingsSidebarRow::showSelection(bool selected, const QColor& fill, const QColor& stroke, double cornerRadius)
{
    isSelectedRow_ = selected;
    fill_ = fill;
    stroke_ = stroke;
    cornerRadius_ = cornerRadius;
    update();
}

// The colour is baked into the pixmap, so a palette change alone does not recolour the symbol;
// call this again after each theme change.
void SettingsSidebarRow::setSymbolColor(const QColor& color)
{
    symbol_->setPixmap(SymbolIcon::tinted(SettingsSections::systemImageName(section_), color, 16));
}

QSize SettingsSidebarRow::sizeHint() const
{
    return layout()->sizeHint();
}

int SettingsSidebarRow::heightForWidth(int width) const
{
    return layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
}

void SettingsSidebarRow::paintEvent(QPaintEvent*)
{
    if (!isSelectedRow_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the 1-wide outline on whole pixels: in a row 270 wide the
    // path runs from 0.5 to 269.5 and the stroke covers 0 to 270 without being clipped.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    if (cornerRadius_ <= 0) {
        path.addRect(shape);
    } else {
        path.addRoundedRect(shape, cornerRadius_, cornerRadius_);
    }
    painter.fillPath(path, fill_);
    painter.setPen(QPen(stroke_, 1));
    painter.drawPath(path);
}
