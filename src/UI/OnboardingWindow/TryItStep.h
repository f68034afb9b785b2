#pragma once
#include <QColor>
#include <QWidget>

#include <functional>

class SpeechTranscriber;
class QLabel;
class QPushButton;
class QVariantAnimation;
class TryItController;

// One key of the chord as a key cap: its label on a rounded face, white and semibold when
// highlighted. A highlighted cap is orange, and red while active; the change of colour is eased
// over 0.2 s. A cap that is not highlighted has the control background. Main thread.
class KeyCap : public QWidget {
    Q_OBJECT

public:
    static constexpr int animationMilliseconds = 200;

    KeyCap(const QString& label, bool highlighted, bool isActive, QWidget* parent = nullptr);

    void setActive(bool isActive);
    bool isActive() const { return isActive_; }
    QString label() const { return label_; }
    // The colour the face heads for, and the colour it shows now (the animation may be under way).
    QColor targetColor() const;
    QColor shownColor() const { return shown_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    bool highlighted_;
    bool isActive_;
    QColor shown_;
    QVariantAnimation* animation_;
};

// The first run's test dictation page: the instruction with the default chord, its two key caps,
// the status of the try (waiting, recording, transcribing, the text with the success line, no
// speech, a recorder's own error, or the chord monitor that could not start) and "Skip" and
// "Continue", both of which hand over at once. Showing the page starts its controller; hiding it
// cleans the controller up. Main thread.
class TryItStep : public QWidget {
    Q_OBJECT

public:
    static QString successText()
    {
        return QStringLiteral("It works! Your words will be pasted wherever your cursor is.");
    }
    static QString monitorFailedText()
    {
        return QStringLiteral("Could not start hotkey monitor.\n"
                              "Please verify that key events can be read (an X11 session with XInput2).");
    }

    // Over the application's transcriber, with the default chord monitor and recorder.
    TryItStep(SpeechTranscriber& transcriber, std::function<void()> onContinue, QWidget* parent = nullptr);
    // Over the given controller, which the page takes.
    TryItStep(TryItController* controller, std::function<void()> onContinue, QWidget* parent = nullptr);

    TryItController& controller() const { return *controller_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render();

    TryItController* controller_;
    std::function<void()> onContinue_;
    KeyCap* superCap_;
    KeyCap* altCap_;
    QWidget* recordingRow_;
    QWidget* transcribingRow_;
    QWidget* successBox_;
    QLabel* transcribedText_;
    QLabel* monitorFailed_;
    QLabel* statusMessage_;
};
