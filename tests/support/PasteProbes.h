#pragma once
// TextPaster's asynchronous probes made from plain functions that answer at once, and waits for
// the answers of the real ones.
#include "Input/FocusedElementLocator.h"
#include "Input/TextPaster.h"

#include "support/EventLoop.h"

#include <chrono>
#include <memory>
#include <optional>

namespace pasteprobes {

inline TextPaster::Probe answering(std::function<bool()> probe)
{
    return [probe = std::move(probe)](std::function<void(bool)> answer) { answer(probe()); };
}

inline TextPaster::SessionProvider sessions(
    std::function<std::optional<PasteSession>(const QString&, const QDateTime&)> provider)
{
    return [provider = std::move(provider)](const QString& text, const QDateTime& at,
               std::function<void(std::optional<PasteSession>)> answer) { answer(provider(text, at)); };
}

inline TextPaster::SessionProvider noSession()
{
    return sessions([](const QString&, const QDateTime&) { return std::optional<PasteSession>(); });
}

// A paste keystroke that runs `note` while `owner` lives. The paster sends a keystroke it has
// scheduled even when it is gone by then (the user still wants the text in the field), so one
// still pending when a test ends comes in a later test of the same process: `note`, which
// touches the fixture that made it, must not run then.
inline std::function<std::function<void()>()> keystrokeWhile(
    std::weak_ptr<const void> owner, std::function<void()> note)
{
    return [owner = std::move(owner), note = std::move(note)] {
        return std::function<void()>([owner, note] {
            if (owner.lock()) {
                note();
            }
        });
    };
}

// The result of a paste request once its probes have answered (the event loop runs meanwhile);
// nullopt when none came within `bound`.
inline std::optional<PasteResult> pasteAndWait(
    TextPaster& paster, const QString& text, std::chrono::milliseconds bound = defaultWaitLimit)
{
    auto result = std::make_shared<std::optional<PasteResult>>();
    paster.paste(text, [result](PasteResult r) { *result = r; });
    spinUntil([&] { return result->has_value(); }, bound);
    return *result;
}

// Whether the focused element of the frontmost application takes a paste (probe 1), once answered.
inline std::optional<bool> canPasteIntoFocusedElement(
    FocusedElementLocator locator = {}, std::chrono::milliseconds bound = defaultWaitLimit)
{
    auto result = std::make_shared<std::optional<bool>>();
    locator.canPasteIntoFocusedElement([result](bool answer) { *result = answer; });
    spinUntil([&] { return result->has_value(); }, bound);
    return *result;
}

} // namespace pasteprobes
