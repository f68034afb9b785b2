#pragma once
#include "Platform/ChordDecodingError.h"
#include "Support/RawValue.h"

#include <QJsonValue>

#include <array>
#include <expected>
#include <string_view>
#include <utility>

// What a key chord triggers. The raw value is the action's persistent name: it ends the
// preference key of the stored binding and appears in the hotkey monitor's log lines.
enum class ChordAction {
    // Dictation records while the chord stays down.
    pushToTalk,
    // Pressing the full chord starts a dictation, pressing it again stops it.
    toggleToTalk,
    // The voice chat records a spoken request while the chord stays down.
    saffelChat,
};

template <> struct RawValues<ChordAction> {
    static constexpr std::array table {
        std::pair { ChordAction::pushToTalk, std::u16string_view { u"pushToTalk" } },
        std::pair { ChordAction::toggleToTalk, std::u16string_view { u"toggleToTalk" } },
        std::pair { ChordAction::saffelChat, std::u16string_view { u"saffelChat" } },
    };
};

// The JSON form: the raw value as a string. Any other value fails to decode.
QJsonValue toJson(ChordAction action);
std::expected<ChordAction, ChordDecodingError> chordActionFromJson(const QJsonValue& value);
