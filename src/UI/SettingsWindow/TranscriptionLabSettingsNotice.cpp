/*
 * Shows one fixed text beside an info symbol on a painted card; everything is built in the
 * constructor and nothing changes afterwards.
 */
#include "UI/SettingsWindow/TranscriptionLabSettingsNotice.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/SettingsWindow/TranscriptionLabCardBackground.h"

#include <QHBoxLayout>
#include <QLabel>

TranscriptionLabSettingsNotice::TranscriptionLabSettingsNotice(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsNotice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    icon->setPixmap(SymbolIcon::tinted(QStringLiteral("info.circle"), secondary, 14));
    // Top alignment keeps the symbol beside the first line when the text wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("settingsNoticeText"));
    label->setAccessibleName(text);
    label->setFont(SettingsFonts::callout());
    label->setWordWrap(true);
    SettingsFonts::makeSecondary(label);
    // The stretch gives the text all the width the symbol leaves.
    row->addWidget(label, 1);
}

void TranscriptionLabSettingsNotice::paintEvent(QPaintEvent*)
{
    // Painted on the widget itself; Qt draws the child labels afterwards, on top of the card.
    TranscriptionLabCardBackground::paint(*this, 0.55, false);
}
