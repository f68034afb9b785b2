/*
 * Supplies only a field's title style, spacing and object name; the base builds everything.
 */
#include "UI/Components/SettingsField.h"

#include "UI/Components/SettingsFonts.h"

SettingsField::SettingsField(const QString& title, QWidget* parent)
    : SettingsTitledColumn(title, SettingsFonts::subheadline(QFont::Medium), 8, QStringLiteral("settingsField"), parent)
{
}
