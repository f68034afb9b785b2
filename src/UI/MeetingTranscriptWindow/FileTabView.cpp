/*
 * Shows an open meeting as a tab chip with its name and a recording dot. Changes of the tab and of
 * its transcript both lead to follow, which reads the two values afresh.
 */
#include "UI/MeetingTranscriptWindow/FileTabView.h"

#include "App/OpenMeetingTab.h"
#include "Meeting/MeetingTranscript.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// The recording dot: a red circle 6 by 6.
class RecordingDot : public QWidget {
public:
    RecordingDot()
    {
        setObjectName(QStringLiteral("recordingDot"));
        setAccessibleName(QStringLiteral("Recording"));
        setFixedSize(6, 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeColors::systemRed());
        painter.drawEllipse(rect());
    }
};

}  // namespace

FileTabView::FileTabView(std::shared_ptr<OpenMeetingTab> tab, QWidget* parent)
    : TabChip(QStringLiteral("meetingTab"), true, parent)
    , tab_(std::move(tab))
    , dot_(new RecordingDot)
{
    // Must come before follow(): showing the dot while it has no parent would open it as a window
    // of its own.
    row()->insertWidget(0, dot_);
    connect(tab_.get(), &OpenMeetingTab::isRecordingChanged, this, &FileTabView::follow);
    // Queued, so follow reads the name after the emitting code has returned.
    connect(tab_->transcript().get(), &MeetingTranscript::objectWillChange, this, &FileTabView::follow, Qt::QueuedConnection);
    follow();
}

bool FileTabView::showsRecordingDot() const
{
    // isHidden() reflects the dot's own setting, whereas isVisible() would also be false while the
    // chip is off screen.
    return !dot_->isHidden();
}

void FileTabView::follow()
{
    dot_->setVisible(tab_->isRecording());
    setTitle(tab_->transcript()->meetingName());
}
