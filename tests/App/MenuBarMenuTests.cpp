// The tray menu's entries for each state of the application and the update check.
#include "App/MenuBarMenu.h"

#include <gtest/gtest.h>

namespace {

using Entry = MenuBarMenu::Entry;
using Action = MenuBarMenu::Action;

// One line per entry: "Settings... [showSettings]", "(version) Vornt Saffel v1.2", "---".
QStringList render(const QList<Entry>& entries)
{
    QStringList lines;
    for (const Entry& entry : entries) {
        switch (entry.kind) {
        case Entry::Kind::divider:
            lines << QStringLiteral("---");
            break;
        case Entry::Kind::text: {
            // The array is indexed by the numeric value of the entry's style, so its order and
            // length have to match the Style enum. A style that is added or moved there needs the
            // same change here, or the rendered line carries the wrong word.
            static const char* styles[] = { "plain", "version", "status", "progress", "error", "highlighted" };
            lines << QStringLiteral("(%1) %2").arg(QLatin1String(styles[int(entry.style)]), entry.title);
            break;
        }
        case Entry::Kind::button:
            // A highlighted button gets " !" and a non-empty shortcut is put in angle brackets, so
            // Quit with Ctrl+Q reads "Quit <Ctrl+Q>". The action is not part of the line, which is
            // why tests that care about it look at the entries themselves.
            lines << entry.title + (entry.style == Entry::Style::highlighted ? QStringLiteral(" !") : QString())
                    + (entry.shortcut.isEmpty() ? QString() : QStringLiteral(" <") + entry.shortcut + QLatin1Char('>'));
            break;
        }
    }
    return lines;
}

// Builds an expected menu to compare with render(). The texts are decoded as UTF-8 because some
// hold em dashes and bar glyphs, which a Latin-1 conversion would garble.
QStringList lines(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts) {
        list << QString::fromUtf8(text);
    }
    return list;
}

// The baseline for the tests: just the version is set, and the other inputs keep their defaults.
// Each test then changes only the fields it is about, so a difference from the seven-entry menu
// comes from those fields.
MenuBarMenu::Inputs ready()
{
    MenuBarMenu::Inputs inputs;
    inputs.version = QStringLiteral("0.1.0");
    return inputs;
}

} // namespace

TEST(MenuBarMenu, ReadyShowsTheWindowsTheVersionTheUpdateEntryAndQuit)
{
    // Comparing the whole list pins the order and the dividers as well as the texts, so an extra
    // or moved entry fails here.
    EXPECT_EQ(render(MenuBarMenu::entries(ready())),
        lines({ "Settings...", "Debug Log...", "(version) Vornt Saffel v0.1.0", "---", "Check for Updates", "---",
            "Quit <Ctrl+Q>" }));

    // the chat and meeting entries come with their settings; "Stop Meeting" only during a meeting
    MenuBarMenu::Inputs all = ready();
    // The two settings add entries in different places: the chat entry goes between Settings and
    // Debug Log, while the meetings entry comes after a divider of its own, ahead of the version.
    all.saffelChatEnabled = true;
    all.meetingTranscriptEnabled = true;
    EXPECT_EQ(render(MenuBarMenu::entries(all)),
        lines({ "Settings...", "Zazovor Orevuzo...", "Debug Log...", "---", "Meetings and Notes...",
            "(version) Vornt Saffel v0.1.0", "---", "Check for Updates", "---", "Quit <Ctrl+Q>" }));
    all.hasActiveMeeting = true;
    EXPECT_TRUE(render(MenuBarMenu::entries(all)).contains(QStringLiteral("Stop Meeting")));
    // The meeting is still active here, yet its stop entry goes: the entry needs both the
    // transcript setting and an active meeting.
    all.meetingTranscriptEnabled = false;
    EXPECT_FALSE(render(MenuBarMenu::entries(all)).contains(QStringLiteral("Stop Meeting")));

    // each button says what it does
    QList<Action> actions;
    // Texts and dividers carry Action::none, so the list has one action per entry: four buttons,
    // the version line and two dividers make seven.
    for (const Entry& entry : MenuBarMenu::entries(ready())) {
        actions << entry.action;
    }
    EXPECT_EQ(actions,
        (QList<Action> { Action::showSettings, Action::showDebugLog, Action::none, Action::none,
            Action::checkForUpdates, Action::none, Action::quit }));
}

TEST(MenuBarMenu, TheActivityLineUsesTheMenusOwnTexts)
{
    const std::pair<AppStatus, const char*> cases[] = {
        { AppStatus::loading, "Loading..." },
        { AppStatus::recording, "Recording..." },
        { AppStatus::transcribing, "Transcribing..." },
        { AppStatus::cleaningUp, "Cleaning up..." },
    };
    for (const auto& [status, text] : cases) {
        MenuBarMenu::Inputs inputs = ready();
        inputs.status = status;
        const QStringList menu = render(MenuBarMenu::entries(inputs));
        // Index 3 is the place right after Settings, Debug Log and the version. The seven entries
        // of the ready menu plus this line give the size of 8.
        EXPECT_EQ(menu.at(3), QStringLiteral("(status) ") + QString::fromLatin1(text)) << text;
        EXPECT_EQ(menu.size(), 8);
    }
    MenuBarMenu::Inputs error = ready();
    error.status = AppStatus::error;
    // The error status alone adds no line, so the size stays at 7; an error line needs a message.
    EXPECT_EQ(render(MenuBarMenu::entries(error)).size(), 7);
}

// The words in the message decide which buttons follow it, so rewording an error message elsewhere
// can silently remove its buttons. Each row gives a message and the block it should bring, with
// the message itself as the first line.
TEST(MenuBarMenu, EachErrorMessageBringsItsActions)
{
    const struct {
        const char* message;
        // Passed on as canReloadAudioInput. The reload button is expected in the single row that
        // sets this.
        bool canReload;
        QStringList block;
    } cases[] = {
        { "Microphone access required", false,
            lines({ "(error) Microphone access required", "Open Microphone Settings" }) },
        { "Window Text (AT-SPI) unavailable — turn it on, then click Retry", false,
            lines({ "(error) Window Text (AT-SPI) unavailable — turn it on, then click Retry",
                "Check Window Text (AT-SPI)...", "Retry" }) },
        { "Global Keys (X Server) unavailable — log in to an X11 session, then click Retry", false,
            lines({ "(error) Global Keys (X Server) unavailable — log in to an X11 session, then click Retry",
                "Check Global Keys (X Server)...", "Retry" }) },
        { "Failed to start recording: No audio input device available.", true,
            lines({ "(error) Failed to start recording: No audio input device available.", "Reload Audio Input" }) },
        // two words, both groups, in the menu's order
        { "Microphone and Window Text (AT-SPI) both missing", false,
            lines({ "(error) Microphone and Window Text (AT-SPI) both missing", "Check Window Text (AT-SPI)...",
                "Retry", "Open Microphone Settings" }) },
        // the session is the cause: no settings page or Retry that would not help
        { "Key chords cannot reach Vornt Saffel in this Wayland session: it has no session bus (D-Bus) \u2014 quit, "
          "then start it from your desktop's menu",
            false,
            lines({ "(error) Key chords cannot reach Vornt Saffel in this Wayland session: it has no session bus "
                    "(D-Bus) \u2014 quit, then start it from your desktop's menu" }) },
        // the tests are case-sensitive
        { "microphone gone", false, lines({ "(error) microphone gone" }) },
    };
    for (const auto& c : cases) {
        MenuBarMenu::Inputs inputs = ready();
        inputs.status = AppStatus::error;
        inputs.errorMessage = QString::fromUtf8(c.message);
        inputs.canReloadAudioInput = c.canReload;
        const QStringList menu = render(MenuBarMenu::entries(inputs));
        QStringList expected = lines({ "Settings...", "Debug Log...", "(version) Vornt Saffel v0.1.0" });
        // The block sits between the version and the first divider, and the rest equals the ready
        // menu. Rows without buttons therefore also prove that none were added.
        expected << c.block << lines({ "---", "Check for Updates", "---", "Quit <Ctrl+Q>" });
        EXPECT_EQ(menu, expected) << c.message;
    }

    // the buttons of the error block do what they say
    MenuBarMenu::Inputs accessibility = ready();
    // The status is left as ready() gives it, and the block still appears: it is the message that
    // brings it, not AppStatus::error.
    accessibility.errorMessage = QStringLiteral("Window Text (AT-SPI) unavailable — turn it on, then click Retry");
    const QList<Entry> menu = MenuBarMenu::entries(accessibility);
    // Positions 0 to 2 are Settings, Debug Log and the version, 3 is the error text, and the two
    // buttons follow at 4 and 5.
    EXPECT_EQ(menu.at(4).action, Action::openAccessibilitySettings);
    EXPECT_EQ(menu.at(5).action, Action::retryHotkeyMonitor);
    EXPECT_EQ(menu.at(3).kind, Entry::Kind::text);
}

TEST(MenuBarMenu, TheDownloadShowsAsATextLine)
{
    MenuBarMenu::Inputs inputs = ready();
    inputs.status = AppStatus::loading;
    // A fraction of 0.42 should give four filled cells out of ten and "42%". The progress line
    // comes after the status line, so both show at once.
    inputs.cleanupModelState = CleanupModelState::downloading(LocalCleanupModelKind::qwen35_0_8b_q4_k_m, 0.42);
    const QList<Entry> menu = MenuBarMenu::entries(inputs);
    EXPECT_EQ(render(menu),
        lines({ "Settings...", "Debug Log...", "(version) Vornt Saffel v0.1.0", "(status) Loading...",
            "(progress) Downloading model ▰▰▰▰▱▱▱▱▱▱ 42%", "---", "Check for Updates", "---", "Quit <Ctrl+Q>" }));
    // The entry keeps the raw fraction next to the formatted title.
    EXPECT_EQ(menu.at(4).progress, 0.42);
    EXPECT_EQ(menu.at(4).kind, Entry::Kind::text);

    // loading the model is no download
    inputs.cleanupModelState = CleanupModelState::loadingModel(LocalCleanupModelKind::qwen35_0_8b_q4_k_m);
    // Seven entries plus the status line make 8, so there is no progress line.
    EXPECT_EQ(render(MenuBarMenu::entries(inputs)).size(), 8);

    EXPECT_EQ(MenuBarMenu::downloadText(0.0), QStringLiteral("Downloading model ▱▱▱▱▱▱▱▱▱▱ 0%"));
    // Both the bar and the number are rounded down: 0.999 gives nine cells and 99%. A full bar
    // with 100% is thus kept for a download that is really complete.
    EXPECT_EQ(MenuBarMenu::downloadText(0.999), QStringLiteral("Downloading model ▰▰▰▰▰▰▰▰▰▱ 99%"));
    EXPECT_EQ(MenuBarMenu::downloadText(1.0), QStringLiteral("Downloading model ▰▰▰▰▰▰▰▰▰▰ 100%"));
}

TEST(MenuBarMenu, AnAvailableUpdateChangesTheUpdateEntryButNotItsAction)
{
    MenuBarMenu::Inputs inputs = ready();
    inputs.updateAvailable = true;
    const QList<Entry> menu = MenuBarMenu::entries(inputs);
    // Without a status or error line the update entry is at index 4, after the version at 2 and a
    // divider at 3.
    EXPECT_EQ(menu.at(4).title, QStringLiteral("Update Available — Open Release Page"));
    EXPECT_EQ(menu.at(4).style, Entry::Style::highlighted);
    EXPECT_EQ(menu.at(4).action, Action::checkForUpdates);
}

TEST(MenuBarMenu, VersionFallsBackAndThePendingMenuOffersSettingsAndTheDebugLog)
{
    MenuBarMenu::Inputs inputs = ready();
    inputs.version.clear();
    // An empty version is replaced by "1.0", so the title never ends in a bare "v".
    EXPECT_EQ(MenuBarMenu::entries(inputs).at(2).title, QStringLiteral("Vornt Saffel v1.0"));

    const QList<Entry> pending = MenuBarMenu::pendingEntries();
    // Quit has no shortcut in this menu, unlike in the regular one, where it renders as "Quit
    // <Ctrl+Q>". The divider takes index 3, which puts Quit at 4.
    EXPECT_EQ(render(pending), lines({ "Show Setup Window", "Settings...", "Debug Log...", "---", "Quit" }));
    EXPECT_EQ(pending.at(0).action, Action::showSetupWindow);
    EXPECT_EQ(pending.at(1).action, Action::showSettings);
    EXPECT_EQ(pending.at(2).action, Action::showDebugLog);
    EXPECT_EQ(pending.at(4).action, Action::quit);
}
