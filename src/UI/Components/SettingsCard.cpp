/*
 * Gives the shared titled column a card's title style and spacing, and lets it widen.
 */
#include "UI/Components/SettingsCard.h"

#include "UI/Components/SettingsFonts.h"

SettingsCard::SettingsCard(const QString& title, QWidget* parent)
    : SettingsTitledColumn(title, SettingsFonts::title3(QFont::DemiBold), 16, QStringLiteral("settingsCard"), parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}
