#include "UI/Components/WaylandBindingsCard.h"

#include "App/AppRemoteControl.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "UI/Components/SettingsControls.h"
#include "UI/Components/SettingsFonts.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QStringList WaylandBindingsCard::serviceLines()
{
    const auto ways = LinuxDesktopPlatform::describe(DesktopPlatform::services());
    QStringList lines;
    lines << QStringLiteral(
        "Shortcuts: by your desktop's own key bindings. Bind the commands below in its keyboard settings.");
    if (ways.keyPoster == QLatin1String("wayland-virtual-keyboard") && ways.windows != QLatin1String("none")) {
        lines << QStringLiteral("Paste: by the compositor's virtual keyboard, allowed.");
    } else {
        lines << QStringLiteral(
            "Paste: not available in this session. The text stays on the clipboard: paste it with Ctrl+V.");
    }
    lines << (ways.pasteboard == QLatin1String("wayland-data-control")
            ? QStringLiteral("Clipboard: by the compositor's clipboard control, restored after each paste.")
            : QStringLiteral("Clipboard: through the app's own windows."));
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
    for (const QString& line : serviceLines()) {
        contentLayout()->addWidget(SettingsControls::note(
            line, SettingsFonts::callout(), this, QStringLiteral("waylandServiceLine%1").arg(index++)));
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
        connect(copy, &QPushButton::clicked, this, [command] { QGuiApplication::clipboard()->setText(command); });
        grid->addWidget(name, row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(copy, row, 2);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    contentLayout()->addLayout(grid);
    contentLayout()->addWidget(SettingsControls::note(
        QStringLiteral(
            "Where the desktop runs a binding on the key's release too (sway: bindsym --release), Hold to Record "
            "works as with the chord; elsewhere bind Toggle Recording."),
        SettingsFonts::caption(), this, QStringLiteral("waylandBindingsCaption")));
}
