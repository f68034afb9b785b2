/*
 * Keeps one meeting tab's chip in step with the tab: both signals lead to follow(), which reads
 * the recording flag and the name afresh.
 */
#include "UI/MainWindow/FileTabView.h"

#include "App/MainWindow/OpenMeetingTab.h"
#include "Meeting/MeetingTranscript.h"
#include "UI/Components/RecordingDot.h"

#include <QHBoxLayout>

FileTabView::FileTabView(std::shared_ptr<OpenMeetingTab> tab, QWidget* parent)
    : TabChip(QStringLiteral("meetingTab"), true, parent)
    , tab_(std::move(tab))
    , dot_(new RecordingDot(6))
{
    row()->insertWidget(0, dot_);
    connect(tab_.get(), &OpenMeetingTab::isRecordingChanged, this, &FileTabView::follow);
    // Queued, so follow() runs from the event loop after the emitting code has returned, not
    // inside it.
    connect(tab_->transcript().get(), &MeetingTranscript::objectWillChange, this, &FileTabView::follow,
        Qt::QueuedConnection);
    follow();
}

bool FileTabView::showsRecordingDot() const
{
    return !dot_->isHidden();
}

void FileTabView::follow()
{
    dot_->setVisible(tab_->isRecording());
    setTitle(tab_->transcript()->meetingName());
}
