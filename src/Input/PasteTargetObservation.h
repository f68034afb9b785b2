#pragma once
#include <QtGlobal>

#include <optional>

// What the last focus change in the observed application said about the focused element, with
// the process and its frontmost window at that moment.
struct PasteTargetObservation {
    enum class Status {
        editable,
        nonEditable,
    };

    qint64 processID = 0;
    std::optional<quint32> windowID;
    Status status = Status::nonEditable;

    friend bool operator==(const PasteTargetObservation&, const PasteTargetObservation&) = default;
};
