/*
 * Maps each settings section to its fixed texts: a title, a one-line subtitle and an icon name.
 * The three functions are independent switches over the same enum and keep no state, so a new
 * section needs a case in all three. For example, transcriptionLab gives "History", "Saved
 * recordings, reruns, and cleanup experiments." and "waveform.badge.magnifyingglass".
 */
#include "App/SettingsWindow/SettingsSection.h"

QString SettingsSections::title(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return QStringLiteral("General");
    case SettingsSection::cleanup:
        return QStringLiteral("Cleanup");
    case SettingsSection::models:
        return QStringLiteral("Models");
    case SettingsSection::modelExperiment:
        return QStringLiteral("Model Experiment");
    // The shown title differs from the enumerator here, so search for the enumerator, not the
    // title, to find the section's code.
    case SettingsSection::transcriptionLab:
        return QStringLiteral("History");
    case SettingsSection::recognizedVoices:
        return QStringLiteral("Recognized Voices");
    case SettingsSection::saffelChat:
        return QStringLiteral("Zazovor Orevuzo");
    case SettingsSection::meetingTranscript:
        return QStringLiteral("Meeting Transcript");
    }
    // Reached only by a value outside the cases above, which gets an empty string. With no default
    // label in the switch, compilers can warn when a new enumerator lacks a case.
    return {};
}

QString SettingsSections::subtitle(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return QStringLiteral("Startup behavior, shortcuts, microphone input, dictation testing, and sound feedback.");
    case SettingsSection::cleanup:
        return QStringLiteral("Prompt cleanup, correction hints, OCR context, and learning behavior.");
    case SettingsSection::models:
        return QStringLiteral("Speech and cleanup model downloads and runtime status.");
    case SettingsSection::modelExperiment:
        return QStringLiteral("Paste prompts and context to test local model behavior.");
    case SettingsSection::transcriptionLab:
        return QStringLiteral("Saved recordings, reruns, and cleanup experiments.");
    case SettingsSection::recognizedVoices:
        return QStringLiteral("Reusable speaker labels and 'this is me' voice prints.");
    case SettingsSection::saffelChat:
        return QStringLiteral("Capture screen context and send to Zo, Trello, or clipboard.");
    case SettingsSection::meetingTranscript:
        return QStringLiteral("Auto-detect calls and transcribe meetings locally.");
    }
    // As in title(), a section without a case yields an empty subtitle rather than an error.
    return {};
}

// The names follow the SF Symbols naming scheme; this returns only the name and loads no image, so
// a misspelt one goes unnoticed here.
QString SettingsSections::systemImageName(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return QStringLiteral("gearshape");
    case SettingsSection::cleanup:
        return QStringLiteral("sparkles");
    case SettingsSection::models:
        return QStringLiteral("brain");
    case SettingsSection::modelExperiment:
        return QStringLiteral("testtube.2");
    case SettingsSection::transcriptionLab:
        return QStringLiteral("waveform.badge.magnifyingglass");
    case SettingsSection::recognizedVoices:
        return QStringLiteral("person.crop.circle.badge.checkmark");
    case SettingsSection::saffelChat:
        return QStringLiteral("bubble.right");
    case SettingsSection::meetingTranscript:
        return QStringLiteral("waveform.badge.mic");
    }
    return {};
}
