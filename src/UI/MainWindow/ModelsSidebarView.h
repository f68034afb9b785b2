#pragma once
#include "MainWindow/ModelLocation.h"
#include "MainWindow/ModelsSidebarModel.h"

#include <QList>
#include <QPointer>
#include <QStringList>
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

    // Whether `next` is this row with another step of the same progress (only the fraction
    // differs), which the row can show in place.
    bool showsInPlace(const ModelRowData& next) const;
    // Shows the new step: the bar and its text move, the rest of the row (and its control, hover
    // and focus) stays. Only for data that `showsInPlace` accepts.
    void showProgressStep(const ModelRowData& next);

private:
    QWidget* makeProgressLine(const RowProgress& progress);
    QWidget* makeActionControl(
        std::function<void()> onDownload, std::function<void()> onDelete, std::function<void()> onCancel);

    ModelRowData data_;
    ModelRowAction action_ = ModelRowAction::none;
    QVBoxLayout* column_ = nullptr;
    QWidget* progressLine_ = nullptr;
};

// One function of the app with the model that serves it and where it runs; the picker form
// holds a menu to change that model and builds it only when there is something to pick.
class FunctionRow : public QWidget {
    Q_OBJECT

public:
    FunctionRow(const QString& icon, const QString& title, const QString& modelLabel, ModelLocation location,
        bool available, QWidget* parent = nullptr);
    FunctionRow(const QString& icon, const QString& title, ModelLocation location, bool isEmpty,
        const QString& emptyMessage, const std::function<QWidget*()>& picker, QWidget* parent = nullptr);

    static QWidget* makeLocationBadge(ModelLocation location);
};

// The "Models" tab of the right sidebar: which model serves each function, the local models
// with their download, remove and cancel controls, and the cloud models. Drawn again from the
// services' states and the settings on every change they announce, a section at a time: a
// section whose rows show the same is kept (an open picker, hover and focus with it), a download's
// or load's next step moves its row's bar in place, and only a section whose set of rows or
// their kind changed is built anew. The secret store is read on
// a worker each time the view shows, on "Re-check status" and whenever the cloud key is stored or
// removed anywhere (`Notifications::secretChanged`). The speech picker writes "speechModel" through the settings, and
// every new value of it while the view is shown, from the picker or from anywhere else (the settings window), goes to
// `onDownloadSpeechModel` once. Main thread.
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
    // After the latest key read posted back and the rows show its answer (tests wait for it).
    void claudeKeyChecked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Every section built anew.
    void rebuild();
    // Each section brought up to date, built anew only where what it shows changed.
    void refresh();
    void scheduleRefresh();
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
    // the sections in content_, with what each was built from
    QPointer<QWidget> functionsSection_;
    QPointer<QWidget> localSection_;
    QPointer<QWidget> cloudSection_;
    QStringList functionsShown_;
    QList<QPointer<LocalModelRow>> localRows_;
    QList<ModelRowData> cloudShown_;
    int refreshTick_ = 0;
    bool hasClaudeKey_ = false;
    // the number of key reads started; only the latest one's answer is shown
    int keyReads_ = 0;
    bool refreshPending_ = false;
};
