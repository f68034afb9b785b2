#pragma once
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// One permission line: a green check when granted or a red cross when not, the permission's name,
// and while it is missing an orange "Grant" button that runs the action.
class PermissionStatusRow : public QWidget {
    Q_OBJECT

public:
    PermissionStatusRow(const QString& title, bool isGranted, std::function<void()> action, QWidget* parent = nullptr);

    bool isGranted() const { return isGranted_; }
    void setGranted(bool granted);
    QLabel* statusIcon() const { return status_; }
    QPushButton* grantButton() const { return grant_; }

private:
    void showStatus();

    bool isGranted_ = false;
    std::function<void()> action_;
    QLabel* status_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* grant_ = nullptr;
};
