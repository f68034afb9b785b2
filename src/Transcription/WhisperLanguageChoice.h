#pragma once
#include <QString>

#include <optional>
#include <string>

// The language a whisper.cpp call runs with. An English-only model (its file says it is not
// multilingual) always runs in English: asking it to detect the language would only cost a
// second pass over the audio and could pick nothing else. A multilingual model runs in the
// requested language, or detects it ("auto") when none is requested.
struct WhisperLanguageChoice {
    static std::string language(bool multilingualModel, const std::optional<QString>& requested)
    {
        if (!multilingualModel) {
            return "en";
        }
        return requested && !requested->isEmpty() ? requested->toStdString() : std::string("auto");
    }
};
