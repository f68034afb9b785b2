#pragma once
#include <QWidget>

// The running application, for the Accessibility setup: its icon, the explanation of how to give
// it access on this desktop, and the path of the executable that is running, so the user grants
// exactly this copy. The desktop has no permission list to drag it into. Main thread.
class RunningAppDragTile : public QWidget {
    Q_OBJECT

public:
    // Empty `executablePath`: the running application's own.
    explicit RunningAppDragTile(QString executablePath = {}, QWidget* parent = nullptr);

    QString executablePath() const { return executablePath_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString executablePath_;
};
