#pragma once
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppSettings;
class ModelManager;
class QPushButton;
class QVBoxLayout;
class TextCleanupManager;
class TextCleanupManagerReportService;
class UsageStatsStore;

// The panel at the right edge of the main window: a "Models" / "Usage report" switch over the
// models sidebar or the usage report, made afresh on each switch. It starts on "Models" every
// time it is created; the choice is not kept. Draws on the theme's control background with the
// theme's accent as tint ("appTheme"). Main thread.
class RightSidebarView : public QWidget {
    Q_OBJECT

public:
    enum class Tab { models, usage };

    RightSidebarView(std::shared_ptr<TextCleanupManager> cleanupManager, std::shared_ptr<ModelManager> modelManager,
        UsageStatsStore* usageStats, std::function<void(const QString&)> onDownloadSpeechModel, AppSettings* settings,
        QWidget* parent = nullptr);
    ~RightSidebarView() override;

    Tab selectedTab() const { return selectedTab_; }
    void selectTab(Tab tab);
    // The models sidebar or the usage report now shown.
    QWidget* currentTabView() const { return tabView_; }
    // "models" → "Models", "usage" → "Usage report".
    static QString title(Tab tab);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyTheme();

    std::shared_ptr<TextCleanupManager> cleanupManager_;
    std::shared_ptr<ModelManager> modelManager_;
    UsageStatsStore* usageStats_ = nullptr;
    std::function<void(const QString&)> onDownloadSpeechModel_;
    QPointer<AppSettings> settings_;
    std::unique_ptr<TextCleanupManagerReportService> reportService_;
    Tab selectedTab_ = Tab::models;
    QPushButton* modelsButton_;
    QPushButton* usageButton_;
    QVBoxLayout* stack_;
    QPointer<QWidget> tabView_;
};
