// The recovery at launch of meetings whose app ended while they recorded.
#include "App/MeetingRoad.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "Debug/DebugLogStore.h"
#include "Meeting/InterruptedMeetingRecovery.h"
#include "Meeting/MeetingAudioSpool.h"
#include "Platform/AlertPresenter.h"
#include "Platform/DesktopPlatform.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/Notifications.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechTranscriber.h"

#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

// The meetings still to recover, one at a time.
struct MeetingRecoveryQueue {
    // Worked through from the front. An entry leaves the list before its recovery starts, so a
    // meeting that fails is not tried twice in one run.
    QList<InterruptedMeetingRecovery::Interrupted> meetings;
};

// Declared ahead because the member function below starts the chain, while the definition follows
// it in a second unnamed namespace.
void recoverNextInterruptedMeeting(QPointer<MeetingRoad> app, std::shared_ptr<MeetingRecoveryQueue> queue);

} // namespace

// Searches on the background pool, then starts a chain in which each recovery's finish callback
// starts the next. With three meetings the step function runs four times: three take a meeting,
// the fourth finds the list empty and returns.
void MeetingRoad::recoverInterruptedMeetings()
{
    // The same choice of folder as in createMeetingSession. The two must agree, or recovery would
    // search a folder that sessions do not spool to.
    const QString root = meetingAudioSpoolRoot.isEmpty() ? MeetingAudioSpool::rootDirectory() : meetingAudioSpoolRoot;
    // The folder is captured by value, so the pool's thread does not read a member of this object.
    auto found = QtConcurrent::run(BackgroundWork::pool(), [root] { return InterruptedMeetingRecovery::find(root); });
    const QPointer<MeetingRoad> weak(this);
    FutureCallback::whenFinished(
        found, this, [weak](const QFuture<QList<InterruptedMeetingRecovery::Interrupted>>& done) {
            auto queue = std::make_shared<MeetingRecoveryQueue>();
            // A search that gave no result counts as an empty list, and the chain then ends at its
            // first step.
            queue->meetings
                = FutureCallback::resultOf(done).value_or(QList<InterruptedMeetingRecovery::Interrupted> {});
            // The queue is shared because each finish callback needs it after the call that
            // started the recovery has returned.
            recoverNextInterruptedMeeting(weak, queue);
        });
}

namespace {

void recoverNextInterruptedMeeting(QPointer<MeetingRoad> app, std::shared_ptr<MeetingRecoveryQueue> queue)
{
    // Ends the chain, either because all meetings are handled or because the application object is
    // gone.
    if (!app || queue->meetings.isEmpty()) {
        return;
    }
    const auto meeting = queue->meetings.takeFirst();
    app->services().debugLogStore->record(
        DebugLogCategory::model, QStringLiteral("Recovering an interrupted meeting recording from ") + meeting.folder);
    SpeechTranscriber* transcriber = app->services().transcriber;
    // the speech engine's working memory stays from one piece to the next until the recovery ends
    auto ready = app->services().modelManager->keepReadyForTranscription();
    // The last argument answers true once the application object is gone or the app is
    // terminating. The transcribing callback holds `ready`, so that stays alive as long as the
    // callback does.
    auto run = InterruptedMeetingRecovery::recover(
        meeting,
        [transcriber, ready](
            std::vector<float> samples) { return transcriber->transcribe(std::move(samples), std::nullopt); },
        [app] { return !app || app->services().isTerminating(); });
    FutureCallback::whenFinished(run, app.data(),
        [app, queue](const QFuture<std::expected<InterruptedMeetingRecovery::Recovered, QString>>& done) {
            const auto outcome = FutureCallback::resultOf(done);
            // Two layers can fail: the future may have given no result at all, or it holds an
            // error with its own text. Only the second has a reason to log, so the first gets a
            // fixed one.
            if (!outcome || !*outcome) {
                const QString why = outcome ? outcome->error() : QStringLiteral("the recovery did not finish");
                app->services().debugLogStore->record(DebugLogCategory::model,
                    QStringLiteral(
                        "An interrupted meeting could not be recovered (its audio stays for the next launch): ")
                        + why);
                // One meeting's failure does not stop the others.
                recoverNextInterruptedMeeting(app, queue);
                return;
            }
            const InterruptedMeetingRecovery::Recovered recovered = **outcome;
            app->services().debugLogStore->record(
                DebugLogCategory::model, QStringLiteral("Recovered an interrupted meeting into ") + recovered.noteFile);
            Q_EMIT Notifications::instance().meetingRecordingStopped(QVariant(recovered.noteFile));
            // Without an alert presenter only the message is left out; the signal above has
            // already gone out and the chain still goes on.
            if (AlertPresenter* alerts = DesktopPlatform::services().alerts.get()) {
                const QPointer<MeetingRoad> weak = app;
                alerts->present(
                    { QStringLiteral("Meeting recovered"), InterruptedMeetingRecovery::recoveredMessage(recovered),
                        QStringLiteral("AppIcon"), { QStringLiteral("Open Note"), QStringLiteral("OK") } },
                    [weak, note = recovered.noteFile](int button) {
                        // Button 0 is the first in the list above, "Open Note"; any other answer
                        // does nothing.
                        if (weak && button == 0) {
                            auto controller = weak->meetingTranscriptWindowController();
                            // Showing comes before the state is asked for, because the state
                            // exists only once the window was built.
                            controller->show();
                            if (MeetingWindowState* state = controller->windowState()) {
                                state->openFile(note);
                            }
                        }
                    });
            }
            recoverNextInterruptedMeeting(app, queue);
        });
}

} // namespace
