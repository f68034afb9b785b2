/*
 * Turns a snapshot of the application's state into the ordered entries of the tray menu. Both list
 * builders make their entries through the Entry factories, and the full menu takes its changing
 * labels from statusLine, versionText and downloadText. Entries are appended from top to bottom,
 * so moving a statement moves the entry in the menu. Optional blocks add their entries only when
 * their input asks for them.
 */
#include "App/MenuBarMenu.h"

#include "Platform/PermissionChecker.h"

#include <algorithm>
#include <cmath>

using Entry = MenuBarMenu::Entry;
using Action = MenuBarMenu::Action;

MenuBarMenu::Entry MenuBarMenu::Entry::button(QString title, Action action, Style style)
{
    Entry entry;
    entry.kind = Kind::button;
    entry.title = std::move(title);
    entry.action = action;
    entry.style = style;
    return entry;
}

MenuBarMenu::Entry MenuBarMenu::Entry::text(QString title, Style style)
{
    // The action keeps its default, none, so a text line can be shown but starts nothing.
    Entry entry;
    entry.kind = Kind::text;
    entry.title = std::move(title);
    entry.style = style;
    return entry;
}

MenuBarMenu::Entry MenuBarMenu::Entry::divider()
{
    Entry entry;
    entry.kind = Kind::divider;
    return entry;
}

std::optional<QString> MenuBarMenu::statusLine(AppStatus status)
{
    // The switch has no default label, so a compiler that checks enum switches can point out a
    // status added later without a line here. The return after it covers values outside the
    // enumerators.
    switch (status) {
    case AppStatus::ready:
    case AppStatus::error:
        return std::nullopt;
    case AppStatus::loading:
        return QStringLiteral("Loading...");
    case AppStatus::recording:
        return QStringLiteral("Recording...");
    case AppStatus::transcribing:
        return QStringLiteral("Transcribing...");
    case AppStatus::cleaningUp:
        return QStringLiteral("Cleaning up...");
    }
    return std::nullopt;
}

QString MenuBarMenu::versionText(const QString& version)
{
    return QStringLiteral("Vornt Saffel v") + (version.isEmpty() ? QStringLiteral("1.0") : version);
}

QString MenuBarMenu::downloadText(double progress)
{
    // NaN is tested first because std::clamp would hand it through, and converting NaN to int is
    // undefined. Values outside the range are pulled in: -0.5 counts as 0 and 1.7 as 1.
    const double fraction = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    // Truncation keeps 100% for a finished download: 0.999 gives 99. The small addition makes up
    // for binary rounding, as 0.29 * 100 comes out just below 29 and would otherwise show 28.
    const int percent = int(std::trunc(fraction * 100.0 + 1e-9));
    constexpr int cells = 10;
    // The bar truncates too: 0.42 gives 4 filled and 6 empty cells. The clamp keeps both repeat
    // counts from going negative.
    const int filled = std::clamp(int(std::trunc(fraction * cells + 1e-9)), 0, cells);
    return QStringLiteral("Downloading model ") + QString(filled, QChar(0x25B0))
        + QString(cells - filled, QChar(0x25B1)) + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%');
}

QList<MenuBarMenu::Entry> MenuBarMenu::entries(const Inputs& inputs)
{
    QList<Entry> menu;
    menu << Entry::button(QStringLiteral("Settings..."), Action::showSettings);
    if (inputs.saffelChatEnabled) {
        menu << Entry::button(QStringLiteral("Zazovor Orevuzo..."), Action::showSaffelChat);
    }
    menu << Entry::button(QStringLiteral("Debug Log..."), Action::showDebugLog);
    if (inputs.meetingTranscriptEnabled) {
        // This divider belongs to the meeting block, so no stray line is left when meetings are
        // switched off. "Stop Meeting" sits inside the same block and needs both the preference
        // and an active meeting.
        menu << Entry::divider() << Entry::button(QStringLiteral("Meetings and Notes..."), Action::showMeetingWindow);
        if (inputs.hasActiveMeeting) {
            menu << Entry::button(QStringLiteral("Stop Meeting"), Action::stopMeeting);
        }
    }
    menu << Entry::text(versionText(inputs.version), Entry::Style::version);
    // Ready and error yield no line, so the version is then followed directly by the download or
    // error entries, if there are any.
    if (const auto line = statusLine(inputs.status)) {
        menu << Entry::text(*line, Entry::Style::status);
    }
    if (inputs.cleanupModelState.isDownloading()) {
        // A download without a known fraction shows as 0%. The entry stores the fraction as it
        // came, while the text uses its own clamped copy.
        const double progress = inputs.cleanupModelState.progress().value_or(0.0);
        Entry download = Entry::text(downloadText(progress), Entry::Style::progress);
        download.progress = progress;
        menu << download;
    }
    if (inputs.errorMessage) {
        // Refers into inputs, which outlives the loop of appends below; the entry gets its own
        // copy of the text.
        const QString& message = *inputs.errorMessage;
        menu << Entry::text(message, Entry::Style::error);
        if (inputs.canReloadAudioInput) {
            menu << Entry::button(QStringLiteral("Reload Audio Input"), Action::reloadAudioInput);
        }
        // independent, case-sensitive tests on the whole message, by the names the desktop gives
        // the services
        const QString globalKeys = PermissionChecker::capabilityName(PermissionChecker::Pane::inputMonitoring);
        const QString windowText = PermissionChecker::capabilityName(PermissionChecker::Pane::accessibility);
        // The tests are not exclusive: a message that names both services gets both "Check"
        // entries, each followed by its own "Retry" with the same action.
        if (message.contains(globalKeys)) {
            menu << Entry::button(
                QStringLiteral("Check ") + globalKeys + QStringLiteral("..."), Action::openInputMonitoringSettings)
                 << Entry::button(QStringLiteral("Retry"), Action::retryHotkeyMonitor);
        }
        if (message.contains(windowText)) {
            menu << Entry::button(
                QStringLiteral("Check ") + windowText + QStringLiteral("..."), Action::openAccessibilitySettings)
                 << Entry::button(QStringLiteral("Retry"), Action::retryHotkeyMonitor);
        }
        if (message.contains(QLatin1String("Microphone"))) {
            menu << Entry::button(QStringLiteral("Open Microphone Settings"), Action::openMicrophoneSettings);
        }
    }
    menu << Entry::divider();
    if (inputs.updateAvailable) {
        // Both variants start the same action; only the title and the style tell the user that an
        // update exists.
        menu << Entry::button(updateAvailableTitle(), Action::checkForUpdates, Entry::Style::highlighted);
    } else {
        menu << Entry::button(checkForUpdatesTitle(), Action::checkForUpdates);
    }
    menu << Entry::divider();
    Entry quit = Entry::button(QStringLiteral("Quit"), Action::quit);
    quit.shortcut = QStringLiteral("Ctrl+Q");
    menu << quit;
    return menu;
}

QList<MenuBarMenu::Entry> MenuBarMenu::pendingEntries()
{
    // Settings and the debug log are there during setup too: a model that does not arrive is
    // looked into and chosen there
    return { Entry::button(QStringLiteral("Show Setup Window"), Action::showSetupWindow),
        Entry::button(QStringLiteral("Settings..."), Action::showSettings),
        Entry::button(QStringLiteral("Debug Log..."), Action::showDebugLog), Entry::divider(),
        Entry::button(QStringLiteral("Quit"), Action::quit) };
}
