#pragma once
#include "UI/Components/SettingsTitledColumn.h"

// One labelled control inside a card: the field title (subheadline, medium) over its controls,
// 8 apart, leading-aligned.
class SettingsField : public SettingsTitledColumn {
    Q_OBJECT

public:
    explicit SettingsField(const QString& title, QWidget* parent = nullptr);
};
