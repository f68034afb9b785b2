#pragma once
#include "App/SettingsWindow/SettingsSection.h"
#include "UI/SettingsWindow/SettingsView.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <optional>

struct SettingsWindowServices;
class QWidget;

// The app's one settings window, "Vornt Saffel Settings": made on the first show around one
// SettingsView opened at the asked page (General when none), 960 by 720 where the screen has room,
// resizable down to 480 high and to the width where every page is whole (at least 720), centred
// inside the screen's available area (never under a panel or past its edge). Escape and Ctrl+W
// close it as the window manager's close does. Closing it only hides it, so the view and
// everything typed into it stay for the run; a later show brings the same window to the front at the page last shown
// and, when a page is asked for, posts the "showSettingsSection" notice, which switches the view there. The application
// object is used only when the window is made. Main thread.
class SettingsWindowController : public QObject {
    Q_OBJECT

public:
    static QString title() { return QStringLiteral("Vornt Saffel Settings"); }
    static constexpr int contentWidth = 960;
    static constexpr int contentHeight = 720;
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 480;
    // The window's first size and place on a screen whose available area is `available`: the
    // content size where it fits with the window manager's frame, else the area less the frame,
    // never below the minimum; centred in the area.
    static QRect placement(const QRect& available);

    explicit SettingsWindowController(QObject* parent = nullptr);
    ~SettingsWindowController() override;

    void show(const SettingsWindowServices& services, std::optional<SettingsSection> section = std::nullopt);

    // Absent until the first show, then the window for the rest of the run.
    QWidget* window() const { return window_; }
    SettingsView* view() const { return view_; }

private:
    void bringToFront();

    QPointer<QWidget> window_;
    QPointer<SettingsView> view_;
};
