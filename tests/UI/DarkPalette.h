/*
 * Builds a complete dark palette in code and swaps it in for the length of a C++ scope. The
 * builder shares no state and returns a new palette on each call; the guard saves the
 * application's palette, installs the dark one and restores the saved one when destroyed. As that
 * palette belongs to the whole application, nested guards must end in reverse order, as local
 * variables do.
 */
#pragma once
// A dark desktop palette for the tests of how the windows read on one: the colours of Adwaita's
// dark variant, set as the application's palette while a `darkpalette::Scoped` lives (the palette
// before it comes back afterwards).
#include <QApplication>
#include <QColor>
#include <QPalette>

namespace darkpalette {

inline QPalette adwaitaDark()
{
    QPalette dark;
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2d, 0x2d, 0x2d);
    const QColor text(0xee, 0xee, 0xec);
    // Both groups get the same colours, so a window looks the same whether or not it is active
    // when a picture is taken.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::AlternateBase, window);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, QColor(0x45, 0x45, 0x45));
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::BrightText, Qt::white);
        dark.setColor(group, QPalette::Light, QColor(0x5a, 0x5a, 0x5a));
        dark.setColor(group, QPalette::Midlight, QColor(0x4a, 0x4a, 0x4a));
        dark.setColor(group, QPalette::Mid, QColor(0x2a, 0x2a, 0x2a));
        dark.setColor(group, QPalette::Dark, QColor(0x1e, 0x1e, 0x1e));
        dark.setColor(group, QPalette::Shadow, Qt::black);
        // A copy, because text itself must stay opaque for the tooltip role set further down.
        QColor quiet = text;
        quiet.setAlphaF(0.5f);
        dark.setColor(group, QPalette::PlaceholderText, quiet);
        dark.setColor(group, QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
        dark.setColor(group, QPalette::HighlightedText, Qt::white);
        dark.setColor(group, QPalette::ToolTipBase, base);
        dark.setColor(group, QPalette::ToolTipText, text);
        dark.setColor(group, QPalette::Link, QColor(0x78, 0xae, 0xed));
    }
    // The loop leaves out the Disabled group. Roles not set here keep what the default-constructed
    // palette holds.
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x91, 0x91, 0x90));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x91, 0x91, 0x90));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x91, 0x91, 0x90));
    dark.setColor(QPalette::Disabled, QPalette::Window, window);
    dark.setColor(QPalette::Disabled, QPalette::Base, base);
    dark.setColor(QPalette::Disabled, QPalette::Button, QColor(0x45, 0x45, 0x45));
    return dark;
}

class Scoped {
public:
    Scoped()
        : before_(QApplication::palette())
    {
        QApplication::setPalette(adwaitaDark());
    }
    ~Scoped() { QApplication::setPalette(before_); }
    // A copy would restore the palette a second time, at the end of its own life.
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    QPalette before_;
};

} // namespace darkpalette
