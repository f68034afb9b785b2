#pragma once
#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class CompositingManager;

// Keeps a translucent top-level window (`WA_TranslucentBackground`: its clear pixels should show
// the desktop) right on a desktop without a compositing manager, where those pixels come out
// black. While no compositor runs, the window is cut to its content's shape (`setMask` of
// `shape()`, in window coordinates) and that shape is painted opaque in `fill()` before the
// content, so half-transparent fills and edges blend onto it instead of onto black. While one
// runs, the window is whole and translucent again (or keeps the cut, for a window whose shape is
// also where it takes clicks: `Cut::always`). The arrival or exit of a compositor is
// followed at once; `refresh()` after the content's shape changed (a resize of the window does it
// by itself). The compositor is `DesktopPlatform::services().compositor` unless one is given;
// none counts as running. Owned by the window (a child object). Main thread.
class TranslucentWindowBackdrop : public QObject {
public:
    enum class Cut { withoutCompositor, always };
    TranslucentWindowBackdrop(QWidget* window, std::function<QPainterPath()> shape, std::function<QColor()> fill,
        Cut cut = Cut::withoutCompositor, std::shared_ptr<CompositingManager> compositor = {});

    // No compositor runs: the window is cut to its shape and painted opaque.
    bool isOpaque() const { return opaque_; }
    // Cuts the window to its shape again (after the content moved or changed size).
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(bool compositorRunning);

    QWidget* window_;
    std::function<QPainterPath()> shape_;
    std::function<QColor()> fill_;
    Cut cut_;
    std::shared_ptr<CompositingManager> compositor_;
    bool opaque_ = false;
    // the mask this backdrop set (a window may keep a mask of its own while composited)
    bool masked_ = false;
};
