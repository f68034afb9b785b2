#pragma once
#include <QPushButton>

#include <functional>

class QTimer;

// The prominent rerun button of a lab stage: while running a turning busy arc and the running
// title, otherwise the "arrow.trianglehead.clockwise" symbol and the title; greyed out while
// disabled. A click calls `action`.
class TranscriptionLabRerunButton : public QPushButton {
    Q_OBJECT

public:
    TranscriptionLabRerunButton(const QString& objectName, QString title, QString runningTitle,
        std::function<void()> action, QWidget* parent = nullptr);

    // Shows the stage's state: running (busy arc and running title) and enabled.
    void showState(bool isRunning, bool disabled);
    bool isRunning() const { return isRunning_; }

private:
    void showFrame();

    QString title_;
    QString runningTitle_;
    std::function<void()> action_;
    bool isRunning_ = false;
    int spinnerStep_ = 0;
    QTimer* spinnerTimer_ = nullptr;
};
