/*
 * Maps a window class to the keystroke and selection with which that terminal pastes. An exact
 * table is asked first, then a search for the word "terminal" in the name; a class that matches
 * neither gives no method, which tells the caller that the window is not treated as a terminal.
 */
#include "Input/TerminalPasteMethod.h"

#include <QHash>

std::optional<TerminalPasteMethod> TerminalPasteMethod::forWindowClass(const QString& windowClass)
{
    using Keystroke = SyntheticKeyPoster::PasteKeystroke;
    const TerminalPasteMethod clipboard { Keystroke::controlShiftV, Selection::clipboard };
    const TerminalPasteMethod primary { Keystroke::shiftInsert, Selection::primary };
    // The value is true for PRIMARY and false for CLIPBOARD. Keys must be written in lower case,
    // because the lookup lowers the window class first.
    static const QHash<QString, bool> known {
        // PRIMARY with Shift+Insert: the X toolkit terminals
        { QStringLiteral("xterm"), true },
        { QStringLiteral("uxterm"), true },
        { QStringLiteral("urxvt"), true },
        { QStringLiteral("rxvt"), true },
        { QStringLiteral("rxvt-unicode"), true },
        { QStringLiteral("urxvt-unicode"), true },
        { QStringLiteral("st"), true },
        { QStringLiteral("st-256color"), true },
        // CLIPBOARD with Control+Shift+V: VTE, Qt and the GPU terminals
        { QStringLiteral("gnome-terminal"), false },
        { QStringLiteral("gnome-terminal-server"), false },
        { QStringLiteral("xfce4-terminal"), false },
        { QStringLiteral("lxterminal"), false },
        { QStringLiteral("mate-terminal"), false },
        { QStringLiteral("tilix"), false },
        { QStringLiteral("terminator"), false },
        { QStringLiteral("guake"), false },
        { QStringLiteral("tilda"), false },
        { QStringLiteral("sakura"), false },
        { QStringLiteral("terminology"), false },
        { QStringLiteral("konsole"), false },
        { QStringLiteral("qterminal"), false },
        { QStringLiteral("yakuake"), false },
        { QStringLiteral("kitty"), false },
        { QStringLiteral("alacritty"), false },
        { QStringLiteral("foot"), false },
        { QStringLiteral("wezterm"), false },
        { QStringLiteral("org.wezfurlong.wezterm"), false },
        { QStringLiteral("ghostty"), false },
        { QStringLiteral("com.mitchellh.ghostty"), false },
        { QStringLiteral("cool-retro-term"), false },
    };
    // "XTerm" becomes "xterm", is found with true and gives Shift+Insert on PRIMARY; "Alacritty"
    // is found with false and gives Control+Shift+V on CLIPBOARD.
    const QString name = windowClass.toLower();
    if (const auto found = known.constFind(name); found != known.constEnd()) {
        return *found ? primary : clipboard;
    }
    // other terminals by name ("Roxterm", "Deepin-terminal", …) take the common binding
    if (name.contains(QLatin1String("terminal"))) {
        // Comes after the table, so an exact entry wins over this guess. A terminal whose class
        // lacks the word, such as "kitty", needs its own entry.
        return clipboard;
    }
    return std::nullopt;
}
