#pragma once
#include "UI/MainWindow/TabChip.h"

#include <memory>

class OpenMeetingTab;

// A meeting tab's chip: a red 6-px dot while the tab records, the meeting's name and a close
// button; it follows the tab's recording flag. Main thread.
class FileTabView : public TabChip {
public:
    explicit FileTabView(std::shared_ptr<OpenMeetingTab> tab, QWidget* parent = nullptr);

    const std::shared_ptr<OpenMeetingTab>& tab() const { return tab_; }
    bool showsRecordingDot() const;

private:
    void follow();

    std::shared_ptr<OpenMeetingTab> tab_;
    QWidget* dot_;
};
