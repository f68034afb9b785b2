/*
 * Builds a settings card from the state of the platform services and keeps it current.
 * serviceLines() and assignedShortcutLines() turn that state into text; the constructor makes one
 * label per service line, the buttons and the command rows, then calls refresh(). Later signals
 * from the shortcuts service and the portal keyboard run refresh() again, which reads everything
 * anew and changes only texts and visibility. Labels and lines are matched by position, so the
 * order in serviceLines() matters.
 */
#include "UI/Components/WaylandBindingsCard.h"

#include "App/AppRemoteControl.h"
#include "Platform/GlobalShortcutsService.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Platform/Linux/RemoteDesktopPortalKeyboard.h"
#include "UI/Components/SettingsControls.h"
#include "UI/Components/SettingsFonts.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Adds the lines in a fixed order: shortcuts, paste, clipboard, window in front and, only where
// window text is read through AT-SPI, a fifth one. Keeping the optional line last leaves the
// positions of the others unchanged, which refresh() relies on when it writes the texts back by
// index.
QStringList WaylandBindingsCard::serviceLines()
{
    const auto& services = DesktopPlatform::services();
    const auto ways = LinuxDesktopPlatform::describe(services);
    QStringList lines;
    const GlobalShortcutsService* shortcuts = services.globalShortcuts.get();
    using ShortcutsState = GlobalShortcutsService::State;
    // A session without a shortcuts service is treated as unavailable. The failed case can
    // therefore call shortcuts->failure() without a check: it is reached only when the service
    // exists and reported that state.
    switch (shortcuts ? shortcuts->state() : ShortcutsState::unavailable) {
    case ShortcutsState::idle:
    case ShortcutsState::binding:
        lines << QStringLiteral("Shortcuts: asking your desktop's shortcuts portal. Until it answers, the commands "
                                "below work when bound in its keyboard settings.");
        break;
    case ShortcutsState::bound:
        lines << QStringLiteral("Shortcuts: by the desktop's portal. The commands below work too.");
        break;
    case ShortcutsState::unavailable:
        lines << QStringLiteral(
            "Shortcuts: by your desktop's own key bindings. Bind the commands below in its keyboard settings.");
        break;
    case ShortcutsState::failed:
        lines << QStringLiteral("Shortcuts: the desktop's portal did not bind them (%1). Bind the commands below "
                                "in its keyboard settings.")
                     .arg(shortcuts->failure());
        break;
    }
    // The virtual keyboard counts as a way to paste only together with some way to see windows.
    // When ways.windows is "none" the test fails, and unless the key poster is a portal keyboard
    // the last branch reports paste as not available. The cast also gives null when there is no
    // key poster at all, which ends in the same branch.
    if (ways.keyPoster == QLatin1String("wayland-virtual-keyboard") && ways.windows != QLatin1String("none")) {
        lines << QStringLiteral("Paste: by the compositor's virtual keyboard, allowed.");
    } else if (const auto* portal = dynamic_cast<const RemoteDesktopPortalKeyboard*>(services.keyPoster.get())) {
        using PasteState = RemoteDesktopPortalKeyboard::State;
        switch (portal->state()) {
        case PasteState::idle:
        case PasteState::starting:
            lines << QStringLiteral("Paste: remote-desktop portal, waiting for your answer in the desktop's dialog. "
                                    "Until then the text stays on the clipboard: paste it with Ctrl+V.");
            break;
        case PasteState::started:
            lines << QStringLiteral("Paste: remote-desktop portal, allowed.");
            break;
        case PasteState::unavailable:
            lines << QStringLiteral(
                "Paste: not available in this session. The text stays on the clipboard: paste it with Ctrl+V.");
            break;
        case PasteState::refused:
            lines << QStringLiteral("Paste: remote-desktop portal, not allowed (%1). The text stays on the "
                                    "clipboard: paste it with Ctrl+V, or click Ask Again.")
                         .arg(portal->failure());
            break;
        }
    } else {
        lines << QStringLiteral(
            "Paste: not available in this session. The text stays on the clipboard: paste it with Ctrl+V.");
    }
    lines << (ways.pasteboard == QLatin1String("wayland-data-control")
            ? QStringLiteral("Clipboard: by the compositor's clipboard control, restored after each paste.")
            : QStringLiteral(
                "Clipboard: through the app's own windows. This desktop has no clipboard control for apps: "
                "it may take the app's clipboard only while one of the app's windows has the focus."));
    // Two ways of listing windows share the first text; AT-SPI has its own because it misses apps
    // without accessibility support. Whatever else ways.windows holds, "none" included, is shown
    // as unknown.
    lines << (ways.windows == QLatin1String("sway-ipc") || ways.windows == QLatin1String("wayland-foreign-toplevel")
            ? QStringLiteral("Window in front: from the compositor's window list.")
            : ways.windows == QLatin1String("at-spi")
            ? QStringLiteral("Window in front: from the accessibility interface (AT-SPI); apps that do not support it "
                             "are not seen.")
            : QStringLiteral("Window in front: unknown in this session, so meetings are not offered for recording."));
    if (ways.windowText == QLatin1String("at-spi")) {
        lines << QStringLiteral("Window text: read through the accessibility interface (AT-SPI) from apps that "
                                "support it; terminals and many Electron apps do not.");
    }
    return lines;
}

// Gives lines only in the bound state; with no service, or while it is still asking or has failed,
// the list is empty and refresh() hides the label.
QStringList WaylandBindingsCard::assignedShortcutLines()
{
    const auto shortcuts = DesktopPlatform::services().globalShortcuts;
    if (!shortcuts || shortcuts->state() != GlobalShortcutsService::State::bound) {
        return {};
    }
    QStringList lines;
    for (const auto& shortcut : shortcuts->assigned()) {
        // The id stands in for an empty description, and a shortcut without keys still gets its
        // line, such as "Hold to Record: no keys assigned". Both values go into one arg() call, so
        // a "%2" inside a description is not replaced by the keys.
        lines << QStringLiteral("%1: %2").arg(shortcut.description.isEmpty() ? shortcut.id : shortcut.description,
            shortcut.trigger.isEmpty() ? QStringLiteral("no keys assigned") : shortcut.trigger);
    }
    return lines;
}

// Hold to Record needs two bindings, start on the press and stop on the release. The toggle entry
// does with a single press, for desktops that cannot bind a release. The position of an entry also
// becomes the number in the object names of its row.
QList<std::pair<QString, QString>> WaylandBindingsCard::commands(const QString& executable)
{
    return {
        { QStringLiteral("Hold to Record, on the key's press"),
            AppRemoteControl::commandLine(executable, QStringLiteral("--dictation start")) },
        { QStringLiteral("Hold to Record, on the key's release"),
            AppRemoteControl::commandLine(executable, QStringLiteral("--dictation stop")) },
        { QStringLiteral("Toggle Recording"),
            AppRemoteControl::commandLine(executable, QStringLiteral("--dictation toggle")) },
        { QStringLiteral("Zazovor Orevuzo"),
            AppRemoteControl::commandLine(executable, QStringLiteral("--chat toggle")) },
    };
}

WaylandBindingsCard::WaylandBindingsCard(QWidget* parent)
    : SettingsCard(QStringLiteral("Shortcuts on Wayland"), parent)
{
    setObjectName(QStringLiteral("waylandBindingsCard"));
    int index = 0;
    // The number of labels is settled here; refresh() neither adds nor removes any.
    for (const QString& line : serviceLines()) {
        lines_ << SettingsControls::note(
            line, SettingsFonts::callout(), this, QStringLiteral("waylandServiceLine%1").arg(index++));
        contentLayout()->addWidget(lines_.back());
    }
    assigned_ = SettingsControls::note({}, SettingsFonts::callout(), this, QStringLiteral("waylandAssignedShortcuts"));
    contentLayout()->addWidget(assigned_);
    auto* buttons = new QHBoxLayout;
    configure_ = new QPushButton(QStringLiteral("Change Shortcuts…"), this);
    configure_->setObjectName(QStringLiteral("waylandConfigureShortcuts"));
    askAgain_ = new QPushButton(QStringLiteral("Ask Again"), this);
    askAgain_->setObjectName(QStringLiteral("waylandAskPasteAgain"));
    askAgain_->setAccessibleName(QStringLiteral("Ask again to allow the paste keystroke"));
    buttons->addWidget(configure_);
    buttons->addWidget(askAgain_);
    buttons->addStretch(1);
    contentLayout()->addLayout(buttons);
    const auto& services = DesktopPlatform::services();
    // Without a service the button stays unconnected, which does no harm because refresh() hides
    // it in that case. The same holds for Ask Again when the key poster is not a portal keyboard.
    if (const auto shortcuts = services.globalShortcuts) {
        connect(configure_, &QPushButton::clicked, this, [shortcuts] { shortcuts->configure(); });
        connect(shortcuts.get(), &GlobalShortcutsService::changed, this, &WaylandBindingsCard::refresh);
    }
    if (const auto portal = std::dynamic_pointer_cast<RemoteDesktopPortalKeyboard>(services.keyPoster)) {
        // The lambda holds its own shared pointer, so the portal keyboard lives at least as long
        // as this connection. Its answer comes back through stateChanged, which rewrites the paste
        // line and hides the button once the state is no longer refused.
        connect(askAgain_, &QPushButton::clicked, this, [portal] { portal->start(); });
        connect(portal.get(), &RemoteDesktopPortalKeyboard::stateChanged, this, &WaylandBindingsCard::refresh);
    }
    auto* grid = new QGridLayout;
    int row = 0;
    for (const auto& [label, command] : commands(QCoreApplication::applicationFilePath())) {
        auto* name = new QLabel(label, this);
        auto* field = new QLineEdit(command, this);
        field->setReadOnly(true);
        field->setObjectName(QStringLiteral("waylandCommand%1").arg(row));
        field->setAccessibleName(label);
        auto* copy = new QPushButton(QStringLiteral("Copy"), this);
        copy->setObjectName(QStringLiteral("waylandCommandCopy%1").arg(row));
        copy->setAccessibleName(QStringLiteral("Copy: %1").arg(label));
        // Copies the row's own command string, the same text the read-only field shows.
        connect(copy, &QPushButton::clicked, this, [command] { QGuiApplication::clipboard()->setText(command); });
        grid->addWidget(name, row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(copy, row, 2);
        ++row;
    }
    // The command column takes the spare width, leaving names and Copy buttons at their natural
    // size.
    grid->setColumnStretch(1, 1);
    contentLayout()->addLayout(grid);
    contentLayout()->addWidget(SettingsControls::note(
        QStringLiteral(
            "Where the desktop runs a binding on the key's release too (sway: bindsym --release), Hold to Record "
            "works as with the chord; elsewhere bind Toggle Recording."),
        SettingsFonts::caption(), this, QStringLiteral("waylandBindingsCaption")));
    // Has to come last: it uses the assigned label and both buttons, and it sets their first
    // visibility.
    refresh();
}

void WaylandBindingsCard::refresh()
{
    const QStringList texts = serviceLines();
    // Stops at the shorter of the two lists, so a line without a label is dropped and a label
    // without a line keeps its old text.
    for (qsizetype i = 0; i < lines_.size() && i < texts.size(); ++i) {
        lines_[i]->setText(texts[i]);
    }
    const auto& services = DesktopPlatform::services();
    const QStringList assigned = assignedShortcutLines();
    QString text = assigned.join(QLatin1Char('\n'));
    // The hint and the Change Shortcuts button exclude each other: the sentence needs
    // canConfigure() to be false, the button needs it to be true. With no keys assigned the hint
    // is left out as well, so the text stays empty and the label is hidden.
    if (!assigned.isEmpty() && !(services.globalShortcuts && services.globalShortcuts->canConfigure())) {
        // the desktop's portal has no dialog of its own to change them
        text += QStringLiteral("\nTo change these keys, open your desktop's keyboard shortcut settings.");
    }
    assigned_->setText(text);
    assigned_->setVisible(!assigned.isEmpty());
    configure_->setVisible(services.globalShortcuts && services.globalShortcuts->canConfigure());
    const auto* portal = dynamic_cast<const RemoteDesktopPortalKeyboard*>(services.keyPoster.get());
    // Asking again is offered only after a refusal; while the portal is idle, starting, started or
    // unavailable the button stays hidden.
    askAgain_->setVisible(portal && portal->state() == RemoteDesktopPortalKeyboard::State::refused);
}
