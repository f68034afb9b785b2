#pragma once
#include "Support/RawValue.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <string_view>
#include <utility>

// The settings window's eight pages. The raw value (the case's name, matched exactly and
// case-sensitively) is how a page is asked for and is the page's identity; allCases() is the
// sidebar's order. A page travels inside the process only and is never stored.
enum class SettingsSection {
    general,
    cleanup,
    models,
    modelExperiment,
    transcriptionLab,
    recognizedVoices,
    saffelChat,
    meetingTranscript,
};

template <> struct RawValues<SettingsSection> {
    static constexpr std::array table {
        std::pair { SettingsSection::general, std::u16string_view { u"general" } },
        std::pair { SettingsSection::cleanup, std::u16string_view { u"cleanup" } },
        std::pair { SettingsSection::models, std::u16string_view { u"models" } },
        std::pair { SettingsSection::modelExperiment, std::u16string_view { u"modelExperiment" } },
        std::pair { SettingsSection::transcriptionLab, std::u16string_view { u"transcriptionLab" } },
        std::pair { SettingsSection::recognizedVoices, std::u16string_view { u"recognizedVoices" } },
        std::pair { SettingsSection::saffelChat, std::u16string_view { u"saffelChat" } },
        std::pair { SettingsSection::meetingTranscript, std::u16string_view { u"meetingTranscript" } },
    };
};

// What the sidebar and the page header show of a page.
struct SettingsSections {
    static QString title(SettingsSection section);
    static QString subtitle(SettingsSection section);
    // The symbol's name (see the UI's symbol table).
    static QString systemImageName(SettingsSection section);
};

inline size_t qHash(SettingsSection section, size_t seed = 0) noexcept
{
    return qHash(rawValue(section), seed);
}
