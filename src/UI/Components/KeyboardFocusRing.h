#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>

class QApplication;
class QWidget;

// A ring around the control that has the keyboard's focus, drawn over its window whatever the
// control's style or style sheet (a flat tool button, a coloured button, a borderless field): two
// pixels in the palette's highlight colour, brought to 3:1 against the window's background. It
// shows when the focus came by the keyboard (Tab, Shift+Tab, a shortcut), stays while the focus
// moves on without the pointer, follows the control when it moves or scrolls, and goes once the
// pointer moves the focus. One per application (`install`). Main thread.
class KeyboardFocusRing : public QObject {
public:
    // Installs the ring on the application (once; a second call answers the first ring).
    static KeyboardFocusRing* install(QApplication* application);

    // The control the ring is around; none while it shows no ring.
    QWidget* target() const { return target_; }
    // The ring itself, a child of the control's window (none before the first ring).
    QWidget* ring() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyboardFocusRing(QApplication* application);
    void showAround(QWidget* control);
    void hideRing();
    void follow();

    QPointer<QWidget> target_;
    QPointer<QWidget> ring_;
    QTimer follower_;
};
