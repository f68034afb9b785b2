#pragma once
#include <QWidget>

class MeetingWindowState;
class QLabel;
class QPushButton;
class WikiGenerationFlows;

// The home tab's 2vo Vorez build row: the "brain.head.profile" symbol, then by the flows' build
// status nothing (no status yet), what to do first (an empty archive), "Build 2vo Vorez" with the number of
// meetings available, or "Update 2vo Vorez" with the number of pages. The orange capsule button
// opens the 2vo Vorez tab and asks the root view for the next batch; it is disabled while a
// generation runs. It follows the status and the generating flag while it lives; the row itself
// counts and generates nothing. Main thread.
class BrainBuildRow : public QWidget {
public:
    BrainBuildRow(MeetingWindowState& state, WikiGenerationFlows& flows, QWidget* parent = nullptr);

    QPushButton* button() const { return button_; }
    QLabel* countLabel() const { return count_; }
    // What the row says while the archive has no meeting or note.
    static QString emptyArchiveText();

private:
    void refresh();

    MeetingWindowState* state_;
    WikiGenerationFlows* flows_;
    QLabel* symbol_;
    QPushButton* button_;
    QLabel* count_;
};
