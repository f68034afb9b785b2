#pragma once
#include <QWidget>

#include <functional>

class QPushButton;

// The build-index sheet's notice when no index builder can be made: the cloud key is missing.
// "Cancel" calls `onClose`; "Open Settings" calls `onOpenSettings` (when set), then `onClose`.
// 400 wide. Main thread.
class MissingAPIKeyView : public QWidget {
public:
    explicit MissingAPIKeyView(QWidget* parent = nullptr);

    std::function<void()> onClose;
    std::function<void()> onOpenSettings;

    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* openSettingsButton() const { return openSettings_; }

private:
    void dismiss();

    QPushButton* cancel_;
    QPushButton* openSettings_;
};
