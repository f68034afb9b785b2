// The root view's part of the ask panel: the panel docked in its spot, and the texts it shows.
#include "MainWindow/AskPanelMeetingWindow.h"
#include "MainWindow/AskPanelModel.h"
#include "QA/QAUsage.h"
#include "UI/MainWindow/AskPanelView.h"
#include "UI/MainWindow/MeetingRootView.h"

#include <QLocale>
#include <QVBoxLayout>

namespace {

// The panel's window without the pending-question observers: the root view takes pending
// questions itself (its hosted features may answer them) and hands them to the panel.
class RootViewAskPanelWindow : public AskPanelMeetingWindow {
public:
    using AskPanelMeetingWindow::AskPanelMeetingWindow;
    void setObservers(Observers observers) override
    {
        observers.pendingQAPromptChanged = {};
        observers.pendingScopedQAPromptChanged = {};
        AskPanelMeetingWindow::setObservers(std::move(observers));
    }
};

} // namespace

QString MeetingRootView::runningCostText(const QAUsage& usage)
{
    if (usage.isLocal) {
        const QLocale locale;
        const auto grouped = [&locale](qint64 count) {
            const QString text = locale.toString(count);
            return text.isEmpty() ? QString::number(count) : text;
        };
        return QStringLiteral("~") + grouped(usage.inputTokens) + QStringLiteral(" in / ~")
            + grouped(usage.outputTokens) + QStringLiteral(" out \u00B7 free");
    }
    return QString::asprintf("~$%.4f", usage.estimatedCostUSD);
}

void MeetingRootView::installAskPanel()
{
    auto window = std::make_shared<RootViewAskPanelWindow>(*state_);
    askPanelModel_ = new AskPanelModel(window, {}, this);
    askPanel_ = new AskPanelView(*askPanelModel_, window);
    askPanelSpot_->layout()->addWidget(askPanel_);
    // an "@" typed at the end of the question presents the quick search in attach mode
    connect(askPanelModel_, &AskPanelModel::showQAMentionSheetChanged, this, &MeetingRootView::presentSheets);
}

bool MeetingRootView::qaIsLoading() const
{
    return qaIsLoading_ || (askPanelModel_ && askPanelModel_->qaIsLoading());
}

bool MeetingRootView::hasQAResponseContent() const
{
    return AskPanelView::hasResponseContent(askPanelModel_->qaIsLoading(),
        askPanelModel_->qaTranscript().events().size(), askPanelModel_->qaThread().size());
}

QString MeetingRootView::fullThreadDebugText() const
{
    return AskPanelView::fullThreadDebugText(askPanelModel_->qaThread(), askPanelModel_->qaTranscript().events());
}
