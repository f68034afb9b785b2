#pragma once
#include <QColor>
#include <QImage>

namespace artworkprobe {

// Whether a picture holds the app's orange somewhere (opaque, red high, green between, blue low):
// the mascot's fur, the app icon's tile, the fallback symbol's tint. The mascot's emoji fallback
// and the windows' own colours hold none of it.
inline bool holdsOrange(const QImage& picture)
{
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (pixel.alpha() > 200 && pixel.red() > 220 && pixel.green() > 100 && pixel.green() < 190
                && pixel.blue() < 80) {
                return true;
            }
        }
    }
    return false;
}

} // namespace artworkprobe
