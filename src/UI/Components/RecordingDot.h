#pragma once
#include <QWidget>

// The red filled circle that marks a recording (a meeting tab's chip, a document's badge), as
// wide as it is high. Main thread.
class RecordingDot : public QWidget {
public:
    explicit RecordingDot(int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
