#pragma once
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>

// The app's own pictures, drawn as SVG (resources/artwork/) and compiled into the program:
// - the app icon: every window's icon (`QGuiApplication::setWindowIcon` in main), the home tab's
//   header, and the launcher's icon "vorntsaffel" in the hicolor theme of an install;
// - the mascot "vornt-saffel-character": the chat bubble (`SaffelLogo`), "Send to Zo", the
//   generation console and its minimised strip (`SaffelCharacterView`).
// Rendered by Qt's SVG renderer at the size asked for, so both stay sharp at every size and pixel
// ratio. Main thread (pixmaps).
struct AppArtwork {
    // The icon's name in the icon theme, the launcher's Icon key and the installed files' name.
    static inline const QString iconName = QStringLiteral("vorntsaffel");
    static inline const QString iconResource = QStringLiteral(":/artwork/vorntsaffel.svg");
    static inline const QString mascotName = QStringLiteral("vornt-saffel-character");
    static inline const QString mascotResource = QStringLiteral(":/artwork/vornt-saffel-character.svg");

    // The sizes in pixels the window icon carries, those of the hicolor theme (16 to 256).
    static const QList<int>& iconSizes();
    // The app icon at those sizes; the icon theme's "vorntsaffel" when the program carries none.
    static QIcon applicationIcon();
    // The mascot fitted into a square of `size` device-independent pixels at the pixel ratio, its
    // aspect ratio kept and centred; null when there is no mascot (callers draw their fallback).
    static QPixmap mascot(int size, qreal devicePixelRatio);
    // An SVG file fitted into a square of `pixelSize` pixels with its aspect ratio kept, centred on a
    // transparent ground; null when the file is missing or no SVG.
    static QImage render(const QString& svgPath, int pixelSize);

    struct Testing {
        // While one lives, the mascot is missing: every place shows its fallback.
        class WithoutMascot {
        public:
            WithoutMascot();
            ~WithoutMascot();
            WithoutMascot(const WithoutMascot&) = delete;
            WithoutMascot& operator=(const WithoutMascot&) = delete;
        };
    };
};
