#pragma once
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>

class LiveDurationView;
class OpenMeetingTab;
class QPushButton;

// The recording badge of a meeting document: a red dot, the time since the recording started
// and "Stop recording". It shows only while the tab records and has a session, and hides the
// moment the tab's recording flag falls (the session's `isActive`), before the note is saved.
// "Stop recording" calls `onStop` and waits for nothing. Main thread.
class ActiveTabRecordingIndicator : public QWidget {
public:
    // `clock` feeds the live duration (the system clock when empty).
    ActiveTabRecordingIndicator(std::shared_ptr<OpenMeetingTab> tab, std::function<void()> onStop,
        std::function<QDateTime()> clock = {}, QWidget* parent = nullptr);

    // Whether the tab is in the state that shows the badge.
    static bool showsFor(const OpenMeetingTab& tab);

    QPushButton* stopButton() const { return stop_; }
    LiveDurationView* duration() const { return duration_; }

private:
    void follow();

    std::shared_ptr<OpenMeetingTab> tab_;
    std::function<void()> onStop_;
    LiveDurationView* duration_;
    QPushButton* stop_;
};
