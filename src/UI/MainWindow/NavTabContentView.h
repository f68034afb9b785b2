#pragma once
#include <QWidget>

#include <memory>

class BrowserBackEventBridge;
class MeetingWindowState;
class OpenIndexTab;
class QGraphicsOpacityEffect;
class QToolButton;
class QVBoxLayout;
class TextCleanupManager;

// The content of one index tab: the hosted view for its current content (a dossier, a dossier
// list, a generated page, a table, the dashboard or a meeting), changed as the tab navigates.
// A header with Back sits above it; a rightward two-finger scroll also goes back. A meeting's
// document view takes `cleanupManager`, the running local-model service its summary model choice
// goes to. Main thread.
class NavTabContentView : public QWidget {
public:
    NavTabContentView(std::shared_ptr<OpenIndexTab> tab, MeetingWindowState& state,
        std::shared_ptr<TextCleanupManager> cleanupManager = nullptr, QWidget* parent = nullptr);

    const std::shared_ptr<OpenIndexTab>& tab() const { return tab_; }
    // The hosted view for the current content.
    QWidget* content() const { return content_; }
    QToolButton* backButton() const { return back_; }
    BrowserBackEventBridge* bridge() const { return bridge_; }

private:
    void showContent();
    void updateBack();

    std::shared_ptr<OpenIndexTab> tab_;
    MeetingWindowState* state_;
    std::shared_ptr<TextCleanupManager> cleanupManager_;
    QWidget* content_ = nullptr;
    QToolButton* back_ = nullptr;
    QGraphicsOpacityEffect* backOpacity_ = nullptr;
    BrowserBackEventBridge* bridge_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
};
