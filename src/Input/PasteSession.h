#pragma once
#include <QDateTime>
#include <QRectF>
#include <QString>

#include <optional>

// The report of one synthetic paste: what was pasted, when, and where focus was at that time.
// Rectangles are root-relative screen coordinates.
struct PasteSession {
    QString pastedText;
    QDateTime pastedAt;
    std::optional<QString> frontmostAppBundleIdentifier;
    std::optional<quint32> frontmostWindowID;
    std::optional<QRectF> frontmostWindowFrame;
    std::optional<QRectF> focusedElementFrame;
    std::optional<QString> focusedElementText;

    friend bool operator==(const PasteSession&, const PasteSession&) = default;
};
