/*
 * Sets up an icon and a title label in one row and paints a rounded background behind them. Title,
 * symbol and tint are fixed at construction, so another state takes a new pill.
 */
#include "UI/SettingsWindow/TranscriptionLabStatusPill.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

TranscriptionLabStatusPill::TranscriptionLabStatusPill(QString title, QString systemImage, QColor tint, QWidget* parent)
    : QWidget(parent)
    , title_(std::move(title))
    , systemImage_(std::move(systemImage))
    , tint_(std::move(tint))
{
    setObjectName(QStringLiteral("statusPill"));
    setAccessibleName(title_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(5);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("statusPillSymbol"));
    icon->setPixmap(SymbolIcon::tinted(systemImage_, tint_, 12));
    row->addWidget(icon);
    auto* label = new QLabel(title_, this);
    label->setObjectName(QStringLiteral("statusPillTitle"));
    label->setFont(SettingsFonts::caption(QFont::Medium));
    SettingsFonts::makeColored(label, tint_);
    row->addWidget(label);
    // Keeps the pill at its size hint, so spare room in a row does not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TranscriptionLabStatusPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint_;
    // Scales the tint's own alpha instead of replacing it: a tint at 0.6 gives a fill at 0.072.
    fill.setAlphaF(float(tint_.alphaF() * 0.12));
    QPainterPath capsule;
    // Half the height as radius turns both ends into half circles, such as 12 for a height of 24.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, fill);
}
