#pragma once
#include <QWidget>

#include <memory>

class MeetingWindowState;
class OpenMeetingTab;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The centre of a meeting tab whose note is not in the editor (`OpenMeetingTab::opening`): while
// it is read, a busy bar under "Opening “name.md” (100 MB)…"; shown read-only, the notice above
// the part read, in a read-only text view; when it could not be opened, why, and for text in
// another encoding a button that shows it read-only in that encoding. It draws the opening it was
// made with: the root view makes a new one when the opening changes. Main thread.
class NoteOpeningView : public QWidget {
    Q_OBJECT

public:
    NoteOpeningView(std::shared_ptr<OpenMeetingTab> tab, MeetingWindowState& state, QWidget* parent = nullptr);

    QLabel* notice() const { return notice_; }
    QProgressBar* progress() const { return progress_; }
    QPushButton* readOnlyButton() const { return readOnlyButton_; }
    QPlainTextEdit* text() const { return text_; }

private:
    std::shared_ptr<OpenMeetingTab> tab_;
    QLabel* notice_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* readOnlyButton_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};
