#pragma once
#include <QWidget>

class MeetingWindowState;
class QLabel;
class QVBoxLayout;

// The spot of a view that the main window hosts and that is built with its own feature: it shows
// the view's name (and a detail line, when given) and nothing else. Each hosted view has its own
// subclass, named as the view, with the callbacks the window hands it, so that the feature's
// own view replaces it one for one. Main thread.
class HostedViewPlaceholder : public QWidget {
public:
    // `state`: the window state of a view that acts on it, else none.
    HostedViewPlaceholder(const QString& viewName, QWidget* parent = nullptr, MeetingWindowState* state = nullptr);

    QString viewName() const { return objectName(); }
    MeetingWindowState* state() const { return state_; }
    // A second line under the name (what the view shows).
    void setDetail(const QString& text);
    QString detail() const;

protected:
    QVBoxLayout* stack() const { return stack_; }

private:
    MeetingWindowState* state_;
    QVBoxLayout* stack_;
    QLabel* detail_;
};
