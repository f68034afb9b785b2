#pragma once
#include "Input/ChordEngine.h"
#include "Input/KeyChord.h"
#include "Input/ShortcutCaptureState.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;

// The settings row with which the user records a new chord for one action: a title, a button
// showing the chord, and while recording a live preview of the keys pressed so far and a caption.
// The user presses the keys of the chord in any order and releases them; the chord (every key
// pressed during the attempt) is handed on the moment the last key comes up. Escape before any
// other key, the button, and the row being hidden cancel the attempt.
//
// While recording, every key event of the application goes to the recorder and nowhere else (an
// application event filter). Left and right keys are told apart by the native scan code. Qt
// reports a modifier as an ordinary key press and release, so a modifier that was already held
// when recording began changes nothing when it is released (it was never seen going down).
class ShortcutRecorderView : public QWidget {
    Q_OBJECT

public:
    ShortcutRecorderView(QString title, KeyChord chord, std::function<void(bool)> onRecordingStateChange,
        std::function<void(const KeyChord&)> onChange, QWidget* parent = nullptr);
    ~ShortcutRecorderView() override;

    // The host's current chord, shown while not recording.
    void setChord(const KeyChord& chord);
    const KeyChord& chord() const { return chord_; }

    bool isRecording() const { return isRecording_; }
    const ShortcutCaptureState& captureState() const { return captureState_; }
    QString buttonLabel() const;
    // The idle button's text and border: the recorder's orange in the shade that reads (4.5:1) on
    // `background`, the colour behind the button.
    static QColor idleColor(const QColor& background);

    QPushButton* button() const { return button_; }
    QLabel* caption() const { return caption_; }

    // The button's action: cancels a running attempt, or starts one.
    void toggleRecording();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // A new palette (a skin, a dark desktop) keeps the idle text readable on it.
    void changeEvent(QEvent* event) override;

private:
    void startRecording();
    void stopRecording(bool commit, std::optional<KeyChord> capturedChord = std::nullopt);
    // True when the event was consumed.
    bool handle(QEvent* event);
    void refresh();
    // The stored key code of a Qt key event, from its native scan code.
    static PhysicalKey physicalKey(const QKeyEvent& event);

    QString title_;
    KeyChord chord_;
    std::function<void(bool)> onRecordingStateChange_;
    std::function<void(const KeyChord&)> onChange_;

    // while true the application event filter is installed
    bool isRecording_ = false;
    ShortcutCaptureState captureState_;

    QLabel* titleLabel_ = nullptr;
    QPushButton* button_ = nullptr;
    QLabel* caption_ = nullptr;
};
