#pragma once
#include <QWidget>

#include <functional>

// The notice shown beside an option that needs screen capture while it is refused: a red caption
// and "How to Allow Window Capture", which runs the page's action. An X11 session always lets
// the app read the screen, so the pages show it only where that is not so.
class ScreenRecordingRecoveryView : public QWidget {
    Q_OBJECT

public:
    static QString message()
    {
        return QStringLiteral(
            "Vornt Saffel cannot capture window pictures from the X server. Log in to an X11 session, then "
            "return to Vornt Saffel.");
    }

    explicit ScreenRecordingRecoveryView(std::function<void()> onOpenSettings, QWidget* parent = nullptr);

private:
    std::function<void()> onOpenSettings_;
};
