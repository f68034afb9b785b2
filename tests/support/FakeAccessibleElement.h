/*
 * Answers each question about an element from a plain public field, so a test can change a fact
 * between two reads. No field is derived from another: setting `text` does not make the element
 * settable. Parents own their children, so a test that keeps only a child loses the rest of the
 * tree.
 */
#pragma once
#include "Platform/FocusedElementReader.h"

#include <memory>

// An accessibility element whose facts a test sets; `children` and `parentElement` build trees
// (parentElement is weak so trees do not leak).
class FakeAccessibleElement : public AccessibleElement, public std::enable_shared_from_this<FakeAccessibleElement> {
public:
    // An unset optional is passed on as it is, so a test can tell an unknown fact from one that is
    // false.
    std::optional<QString> roleValue;
    std::optional<bool> enabled;
    std::optional<bool> editable;
    std::optional<bool> focused;
    bool selectedTextRange = false;
    bool settable = false;
    std::optional<QString> text;
    std::optional<QString> range;
    std::optional<QRectF> frameValue;
    std::weak_ptr<FakeAccessibleElement> parentElement;
    QList<std::shared_ptr<FakeAccessibleElement>> childElements;
    std::optional<QString> commandCharacter;
    std::optional<int> commandModifiers;
    // Counts calls of children() only; parent() leaves it alone.
    int childrenReads = 0;

    static std::shared_ptr<FakeAccessibleElement> make(std::optional<QString> role = std::nullopt)
    {
        // add() calls shared_from_this(), which throws unless a shared_ptr owns the element.
        auto element = std::make_shared<FakeAccessibleElement>();
        element->roleValue = std::move(role);
        return element;
    }
    // Appends `child` and makes this its parent; returns the child.
    std::shared_ptr<FakeAccessibleElement> add(std::shared_ptr<FakeAccessibleElement> child)
    {
        // `child` must not be null. It is not taken out of an earlier parent's list.
        child->parentElement = shared_from_this();
        childElements.append(child);
        return child;
    }

    std::optional<QString> role() override { return roleValue; }
    std::optional<bool> isEnabled() override { return enabled; }
    std::optional<bool> isEditable() override { return editable; }
    std::optional<bool> isFocused() override { return focused; }
    bool hasSelectedTextRange() override { return selectedTextRange; }
    bool valueIsSettable() override { return settable; }
    std::optional<QString> value() override { return text; }
    std::optional<QString> rangeText() override { return range; }
    std::optional<QRectF> frame() override { return frameValue; }
    // Null for a root, and once the parent is gone.
    AccessibleElementRef parent() override { return parentElement.lock(); }
    QList<AccessibleElementRef> children() override
    {
        ++childrenReads;
        // A new list, so a later add() does not change one already returned.
        QList<AccessibleElementRef> result;
        for (const auto& child : std::as_const(childElements)) {
            result.append(child);
        }
        return result;
    }
    std::optional<QString> menuItemCommandCharacter() override { return commandCharacter; }
    std::optional<int> menuItemCommandModifiers() override { return commandModifiers; }
};
