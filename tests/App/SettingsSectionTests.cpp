/*
 * Pins the identity and the texts of the settings pages: their raw value strings, the order in
 * which allCases yields them, and each page's title, subtitle and symbol. The first test goes from
 * section to raw value and back, the second feeds near misses to the reverse lookup, and the third
 * compares a table with the SettingsSections functions. The tests share no state and need no
 * application object.
 */
#include "App/SettingsWindow/SettingsSection.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(SettingsSection, RawValuesAreTheCaseNamesInSidebarOrder)
{
    // Compared as a whole list, so a section that is added, removed or moved fails here as well as
    // a renamed one.
    const QStringList expected { QStringLiteral("general"), QStringLiteral("cleanup"), QStringLiteral("models"),
        QStringLiteral("modelExperiment"), QStringLiteral("transcriptionLab"), QStringLiteral("recognizedVoices"),
        QStringLiteral("saffelChat"), QStringLiteral("meetingTranscript") };
    QStringList raw;
    for (SettingsSection section : allCases<SettingsSection>()) {
        raw << rawValue(section);
        EXPECT_EQ(fromRawValue<SettingsSection>(rawValue(section)), section);
    }
    EXPECT_EQ(raw, expected);
}

TEST(SettingsSection, OnlyTheExactRawValuesNameAPage)
{
    // The lookup neither trims nor folds case. "history" fails too: it resembles the title of
    // transcriptionLab, not its raw value.
    for (const char* text : { "General", "general ", " general", "GENERAL", "", "history", "Models", "transcriptionlab",
             "settings", "modelExperiment2" }) {
        EXPECT_FALSE(fromRawValue<SettingsSection>(QString::fromLatin1(text)).has_value()) << text;
    }
}

TEST(SettingsSection, TitlesSubtitlesAndSymbols)
{
    const struct {
        SettingsSection section;
        const char* title;
        const char* subtitle;
        const char* symbol;
    } rows[] = {
        { SettingsSection::general, "General",
            "Startup behavior, shortcuts, microphone input, dictation testing, and sound feedback.", "gearshape" },
        { SettingsSection::cleanup, "Cleanup", "Prompt cleanup, correction hints, OCR context, and learning behavior.",
            "sparkles" },
        { SettingsSection::models, "Models", "Speech and cleanup model downloads and runtime status.", "brain" },
        { SettingsSection::modelExperiment, "Model Experiment",
            "Paste prompts and context to test local model behavior.", "testtube.2" },
        { SettingsSection::transcriptionLab, "History", "Saved recordings, reruns, and cleanup experiments.",
            "waveform.badge.magnifyingglass" },
        { SettingsSection::recognizedVoices, "Recognized Voices",
            "Reusable speaker labels and 'this is me' voice prints.", "person.crop.circle.badge.checkmark" },
        { SettingsSection::saffelChat, "Zazovor Orevuzo",
            "Capture screen context and send to Zo, Trello, or clipboard.", "bubble.right" },
        { SettingsSection::meetingTranscript, "Meeting Transcript",
            "Auto-detect calls and transcribe meetings locally.", "waveform.badge.mic" },
    };
    // Only sections with a row are compared, so a new section needs its own row here.
    for (const auto& row : rows) {
        EXPECT_EQ(SettingsSections::title(row.section), QString::fromUtf8(row.title));
        EXPECT_EQ(SettingsSections::subtitle(row.section), QString::fromUtf8(row.subtitle));
        EXPECT_EQ(SettingsSections::systemImageName(row.section), QString::fromUtf8(row.symbol));
    }
}
