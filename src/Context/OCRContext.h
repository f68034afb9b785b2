#pragma once
#include <QString>

// The recognised text of the frontmost window, which a dictation's cleanup prompt carries as
// context. Never empty when the window-text service produces it.
struct OCRContext {
    QString windowContents;

    friend bool operator==(const OCRContext&, const OCRContext&) = default;
};
