#pragma once
#include "App/SettingsSection.h"
#include "UI/SettingsWindow/SettingsView.h"

#include <QObject>
#include <QPointer>

#include <optional>

class AppState;
class QWidget;

// The app's one settings window, "Vornt Saffel Settings": made on the first show around one
// SettingsView opened at the asked page (General when none), 960 by 720 and fixed, without a
// minimise button, centred. Closing it only hides it, so the view and everything typed into it
// stay for the run; a later show brings the same window to the front at the page last shown and,
// when a page is asked for, posts the "showSettingsSection" notice, which switches the view there.
// The application object is used only when the window is made. Main thread.
class SettingsWindowController : public QObject {
    Q_OBJECT

public:
    static QString title() { return QStringLiteral("Vornt Saffel Settings"); }
    static constexpr int contentWidth = 960;
    static constexpr int contentHeight = 720;

    explicit SettingsWindowController(QObject* parent = nullptr);
    ~SettingsWindowController() override;

    void show(AppState& appState, std::optional<SettingsSection> section = std::nullopt);

    // Absent until the first show, then the window for the rest of the run.
    QWidget* window() const { return window_; }
    SettingsView* view() const { return view_; }

private:
    void bringToFront();

    QPointer<QWidget> window_;
    QPointer<SettingsView> view_;
};
