#pragma once
#include <QColor>
#include <QIcon>

// The busy indicator of a button: an arc that turns one step per frame, drawn in the button's
// text colour. A view shows `frame(step)` every `intervalMs`, step running over `steps`.
struct SpinnerIcon {
    static constexpr int steps = 12;
    static constexpr int intervalMs = 80;

    static QIcon frame(int step, const QColor& color);
};
