#pragma once
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/WrappingLabel.h"

#include <QCheckBox>
#include <QLabel>

// The small controls every settings page makes alike: an explanatory note (wrapping, in the
// secondary style; put it into a column without an alignment, so that it takes the column's width
// and the height its wrapped lines need) and a switch, each with its object and accessible name.
struct SettingsControls {
    static QLabel* note(const QString& text, const QFont& font, QWidget* parent, const QString& objectName)
    {
        auto* label = new WrappingLabel(text, parent);
        label->setObjectName(objectName);
        label->setAccessibleName(text);
        label->setFont(font);
        SettingsFonts::makeSecondary(label);
        return label;
    }

    static QCheckBox* toggle(const QString& text, const QString& objectName, QWidget* parent)
    {
        auto* toggle = new QCheckBox(text, parent);
        toggle->setObjectName(objectName);
        toggle->setAccessibleName(text);
        return toggle;
    }
};
