#pragma once
#include "MainWindow/ModelLocation.h"
#include "MainWindow/ModelsSidebarModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppSettings;
class ModelManager;
class QComboBox;
class QLabel;
class QVBoxLayout;
class TextCleanupManager;

// One model row: status dot, title with the "active" badge or "not downloaded", the subtitle
// cut in the middle, the capability line, the progress line and one trailing control.
class LocalModelRow : public QWidget {
    Q_OBJECT

public:
    LocalModelRow(const ModelRowData& data, std::function<void()> onDownload, std::function<void()> onDelete,
                  std::function<void()> onCancel, QWidget* parent = nullptr);

    const ModelRowData& data() const { return data_; }
    // The trailing control the row shows.
    ModelRowAction action() const { return action_; }

private:
    QWidget* makeProgressLine(const RowProgress& progress);
    QWidget* makeActionControl(std::function<void()> onDownload, std::function<void()> onDelete, std::function<void()> onCancel);

    ModelRowData data_;
    ModelRowAction action_ = ModelRowAction::none;
};

// One function of the app with the model that serves it and where it runs; the picker form
// holds a menu to change that model and builds it only when there is something to pick.
class FunctionRow : public QWidget {
    Q_OBJECT

public:
    FunctionRow(const QString& icon, const QString& title, const QString& modelLabel, ModelLocation location, bool available,
                QWidget* parent = nullptr);
    FunctionRow(const QString& icon, const QString& title, ModelLocation location, bool isEmpty, const QString& emptyMessage,
                const std::function<QWidget*()>& picker, QWidget* parent = nullptr);

    static QWidget* makeLocationBadge(ModelLocation location);
};

// The "Models" tab of the right sidebar: which model serves each function, the local models
// with their download, remove and cancel controls, and the cloud models. Rebuilt from the
// services' states and the settings on every change they announce. The secret store is read on
// a worker each time the view shows, on "Re-check status" and whenever the cloud key is stored or
// removed anywhere (`Notifications::secretChanged`). The speech picker writes "speechModel" through the settings, and every new value of
// it while the view is shown, from the picker or from anywhere else (the settings window), goes
// to `onDownloadSpeechModel` once. Main thread.
class ModelsSidebarView : public QWidget {
    Q_OBJECT

public:
    ModelsSidebarView(std::shared_ptr<TextCleanupManager> cleanupManager, std::shared_ptr<ModelManager> modelManager,
                      std::function<void(const QString&)> onDownloadSpeechModel, AppSettings* settings, QWidget* parent = nullptr);

    // The derivations as the view last drew them.
    ModelsSidebarModel currentModel() const;
    int refreshTick() const { return refreshTick_; }
    bool hasClaudeKey() const { return hasClaudeKey_; }

    // "Re-check status": rebuilds every row and reads the key again.
    void recheckStatus();

Q_SIGNALS:
    // After the latest key read posted back and the rows were rebuilt (tests wait for it).
    void claudeKeyChecked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void scheduleRebuild();
    void readClaudeKey();
    void speechModelSettingChanged();
    void requestSpeechModel(const QString& name);
    QWidget* makeFunctionsSection(const ModelsSidebarModel& model);
    QWidget* makeLocalModelsSection(const ModelsSidebarModel& model);
    QWidget* makeCloudModelsSection(const ModelsSidebarModel& model);
    static QWidget* makeSection(const QString& title, QWidget* content);

    std::shared_ptr<TextCleanupManager> cleanupManager_;
    std::shared_ptr<ModelManager> modelManager_;
    std::function<void(const QString&)> onDownloadSpeechModel_;
    QPointer<AppSettings> settings_;
    // the "speechModel" value last seen, so that only a new value asks for a download
    QString lastSpeechModel_;
    QVBoxLayout* contentHolder_ = nullptr;
    QPointer<QWidget> content_;
    int refreshTick_ = 0;
    bool hasClaudeKey_ = false;
    // the number of key reads started; only the latest one's answer is shown
    int keyReads_ = 0;
    bool rebuildPending_ = false;
};
