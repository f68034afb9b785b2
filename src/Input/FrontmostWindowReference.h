#pragma once
#include <QRectF>
#include <QtGlobal>

// The frontmost window of an application: its X window id and root-relative frame.
struct FrontmostWindowReference {
    quint32 windowID = 0;
    QRectF frame;

    friend bool operator==(const FrontmostWindowReference&, const FrontmostWindowReference&) = default;
};
