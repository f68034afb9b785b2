#pragma once
#include <QObject>
#include <QPointer>

class QWidget;

// A window owner of the cleanup subsystem that the application keeps; it has no window of its
// own (the cleanup prompt is edited in the settings window). A window given to it is only ever
// hidden, never closed.
class PromptEditorController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    QWidget* window() const { return window_; }

    // Hides the window and answers false: it is never closed or released.
    bool windowShouldClose(QWidget* window);

private:
    QPointer<QWidget> window_;
};
