#pragma once
#include <QList>
#include <QString>

#include <optional>

// A plain tree of accessibility facts about one element, to judge paste targets without touching
// the live accessibility interface.
struct AccessibilitySnapshot {
    std::optional<QString> role;
    std::optional<bool> isEnabled;
    std::optional<bool> isEditable;
    std::optional<bool> isFocused;
    bool hasSelectedTextRange = false;
    bool valueIsSettable = false;
    QList<AccessibilitySnapshot> children;
};
