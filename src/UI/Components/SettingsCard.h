#pragma once
#include "UI/Components/SettingsTitledColumn.h"

// One titled section of a settings page: the title (title 3, semibold) over the content, 16 apart,
// leading-aligned and as wide as the page. No background, border or padding of its own.
class SettingsCard : public SettingsTitledColumn {
    Q_OBJECT

public:
    explicit SettingsCard(const QString& title, QWidget* parent = nullptr);
};
