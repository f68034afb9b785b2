#pragma once
#include <QGraphicsView>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSizeF>

#include <memory>

class QGraphicsProxyWidget;

// The layer over the whole main window that shows a 2vo Vorez generation: the console laid out
// at 980 by 720 and scaled to the window (consoleScale) in a graphics view, or the minimised strip
// at the bottom centre. Transparent around what it shows. A console fades in when it is shown
// and out when it is dismissed (`fadeOut`; the layer lets clicks through meanwhile). Main thread.
class WikiGenerationOverlay : public QGraphicsView {
public:
    static constexpr double consoleWidth = 980;
    static constexpr double consoleHeight = 720;
    static constexpr int fadeMs = 180;

    explicit WikiGenerationOverlay(QWidget* parent = nullptr);

    // Shows the console widget scaled (taking it over), or nothing for none.
    void showConsole(QWidget* console);
    QWidget* console() const;
    double shownScale() const { return scale_; }
    void clear();
    // Fades the console out, then clears and hides the layer.
    void fadeOut();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QGraphicsProxyWidget* proxy_ = nullptr;
    QPointer<QPropertyAnimation> fade_;
    double scale_ = 1;
};
