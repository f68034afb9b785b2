#pragma once
#include <QString>

// The text recognized in the frontmost window when a recording started.
struct OCRContext {
    QString windowContents;

    friend bool operator==(const OCRContext&, const OCRContext&) = default;
};
