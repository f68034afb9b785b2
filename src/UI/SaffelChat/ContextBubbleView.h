#pragma once
#include "App/AppTheme.h"
#include "SaffelChat/ContextBubbleViewState.h"

#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QGraphicsDropShadowEffect;
class QLabel;
class QVBoxLayout;
class QWindow;
class SaffelChatSession;
class WindowListService;

// The one view of the chat panel: 380 wide, as high as what it shows, on a rounded frame filled
// with the theme's bubble gradient, outlined in its accent and with a drop shadow. It shows
// exactly one state of the session at a time, as `ContextBubbleViewState` selects it: the
// recording (a pulsing dot, "Recording..." with the captured count, or "Transcribing..."), the
// review of a spoken command with what was captured and the action row ("Send to Zo", "Add to
// Trello", "Copy"), "Chatting with Zo...", the chat history, a meeting prompt with its two
// buttons, or nothing (then the host is asked to minimize).
//
// The host builds it once with the session and its hooks (`Callbacks`, named as the bubble's
// inputs) and keeps it for later chats; what the view remembers (removed chip kinds, the
// highlighted action, the pulsing dot) lasts as long as it. The theme is the stored "appTheme",
// read at every paint; a change is drawn at once and the pieces are made again in its colours.
//
// While the review is on screen, Return or Enter, Escape, Left and Right typed into the bubble's
// own window run the review's keys (an event filter on that window); other keys pass on, and keys
// of the application's other windows are never seen. Main thread.
class ContextBubbleView : public QWidget {
    Q_OBJECT

public:
    using Callbacks = ContextBubbleViewState::Callbacks;
    using ContextChip = ContextBubbleViewState::ContextChip;
    using DefaultAction = ContextBubbleViewState::DefaultAction;

    static constexpr int bubbleWidth = 380;
    static inline const QString hintText
        = QStringLiteral("\u2190 \u2192 to switch \u00B7 \u23CE to confirm \u00B7 esc to cancel");
    static inline const QString stopHintText
        = QStringLiteral("Press hotkey again to stop \u00B7 click windows to capture context");

    // The colour roles and frame values of one theme.
    struct Palette {
        ThemeColor panelText;
        ThemeColor subduedPanelText;
        ThemeColor faintPanelText;
        ThemeColor subtlePanelFill;
        int cornerRadius = 16;
        ThemeColor borderColor;
        int borderWidth = 1;
        ThemeColor shadowColor;
        int shadowRadius = 30;
        QPoint shadowOffset { 0, 15 };
        // The prompt's buttons and the action row's buttons.
        int buttonCornerRadius = 8;
        ThemeGradient background;
        ThemeColor accent;
        ThemeColor accentText;

        friend bool operator==(const Palette&, const Palette&) = default;
    };

    static Palette paletteFor(const AppTheme& theme);
    // A user's message as its row shows it: a run of more than 24 characters without a space (an
    // address, a path) gets a break opportunity (U+200B) after every 24th, so that the row wraps
    // it inside the bubble instead of running past its edge.
    static QString breakableText(const QString& text);
    // The stored "appTheme", resolved ("current" when unset or unknown).
    static AppTheme storedTheme();

    // `windows`: where the review's app chip comes from; none asks the installed service.
    ContextBubbleView(SaffelChatSession* session, Callbacks callbacks, QWidget* parent = nullptr,
        std::shared_ptr<WindowListService> windows = {});
    ~ContextBubbleView() override;

    ContextBubbleViewState& state() const { return *state_; }
    // The theme of the last paint.
    AppTheme drawnTheme() const { return drawnTheme_; }
    // The widget of the shown state (object name: the state's name).
    QWidget* stateWidget() const { return stateWidget_; }
    // The action row's buttons in index order (empty outside the review).
    QList<QAbstractButton*> actionButtons() const;

    // 380 wide, as high as what it shows at that width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuild();
    void applyThemeFrame();
    void restyleActionButtons();
    void fitActionButtons();
    void syncKeyFilter();
    QStringList contentSignature() const;

    QWidget* recordingState();
    QWidget* contextReview(const QString& command, const std::optional<QString>& screenContext);
    QWidget* capturedContextSection(const QString& context);
    QWidget* contextChip(const QString& icon, const QString& text, const QString& key);
    QWidget* actionButtonsRow(const QString& command, const std::optional<QString>& screenContext);
    QAbstractButton* actionButton(int index, QWidget* icon, const QString& label, std::function<void()> action);
    QWidget* processingState();
    QWidget* chatHistoryView();
    QWidget* meetingPromptView(const SaffelChatMessage& message);
    QWidget* emptyState();
    QAbstractButton* minimizeCross();

    ContextBubbleViewState* state_;
    QVBoxLayout* stack_;
    QWidget* stateWidget_ = nullptr;
    QStringList builtSignature_;
    AppTheme drawnTheme_;
    AppTheme builtTheme_;
    QGraphicsDropShadowEffect* shadow_;
    QLabel* countLabel_ = nullptr;
    QList<QPointer<QAbstractButton>> actionButtons_;
    QPointer<QWindow> filteredWindow_;
};
