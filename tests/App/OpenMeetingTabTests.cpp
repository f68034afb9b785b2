// A meeting tab that follows its recording session: the recording flag, the file the session
// reports (kept once known), and subscriptions that end with the tab.
#include "App/MainWindow/OpenMeetingTab.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "support/FakeMeetingAudioCapture.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Makes a session whose audio capture and timers are fakes and whose console output is dropped.
// The tests never start it; they drive it through its setters and signals.
std::shared_ptr<MeetingSession> sessionOnFakes()
{
    MeetingSession::Options options;
    options.capture = std::make_shared<FakeMeetingAudioCapture>();
    options.timers = std::make_shared<FakeMeetingTimerSource>();
    options.consoleLine = [](const QString&) {};
    return std::make_shared<MeetingSession>(
        QStringLiteral("Sync"), nullptr, QStringLiteral("/nonexistent-archive"), std::move(options));
}

} // namespace

TEST(OpenMeetingTab, ASessionsFileIsTakenWhenReportedAndNeverCleared)
{
    const auto session = sessionOnFakes();
    OpenMeetingTab tab(session->sharedTranscript(), session->fileURL(), session);
    EXPECT_FALSE(tab.fileURL().has_value()) << "no file before the session's first save";

    int fileChanges = 0;
    // Connected after construction, so the count covers later reports alone.
    QObject::connect(&tab, &OpenMeetingTab::fileURLChanged, [&fileChanges] { ++fileChanges; });
    session->setFileURL(QStringLiteral("/archive/2026-01-05/sync.md"));
    EXPECT_EQ(tab.fileURL(), QStringLiteral("/archive/2026-01-05/sync.md"));
    EXPECT_EQ(fileChanges, 1);

    // Neither the value nor the signal count may move here, so a session that loses its file
    // leaves the tab with the last known one.
    session->setFileURL(std::nullopt);
    EXPECT_EQ(tab.fileURL(), QStringLiteral("/archive/2026-01-05/sync.md")) << "an absent file is ignored";
    EXPECT_EQ(fileChanges, 1);

    session->setFileURL(QStringLiteral("/archive/2026-01-05/renamed.md"));
    EXPECT_EQ(tab.fileURL(), QStringLiteral("/archive/2026-01-05/renamed.md"));
}

TEST(OpenMeetingTab, ASessionThatAlreadyHasAFileGivesItAtOnce)
{
    const auto session = sessionOnFakes();
    session->setFileURL(QStringLiteral("/archive/2026-01-05/sync.md"));
    // The tab is given no file of its own, so the path can only come from the session, read during
    // construction without waiting for a signal.
    OpenMeetingTab tab(session->sharedTranscript(), std::nullopt, session);
    EXPECT_EQ(tab.fileURL(), QStringLiteral("/archive/2026-01-05/sync.md"));
}

TEST(OpenMeetingTab, TheRecordingFlagMirrorsTheSessionAndReportsEveryValue)
{
    const auto session = sessionOnFakes();
    int calls = 0;
    bool flagAtCall = true;
    // Declared before the tab is made so that the callback can capture it by reference. The first
    // call comes from inside the constructor, when this pointer is still null, hence the check in
    // the lambda.
    std::shared_ptr<OpenMeetingTab> tab;
    tab = std::make_shared<OpenMeetingTab>(session->sharedTranscript(), std::nullopt, session, [&] {
        ++calls;
        flagAtCall = tab ? tab->isRecording() : false;
    });
    EXPECT_EQ(calls, 1) << "once at creation, with the session's current value";
    EXPECT_FALSE(tab->isRecording());

    // The signal is emitted by hand and the session itself is not started, so the tab has to take
    // the value the signal carries.
    Q_EMIT session->isActiveChanged(true);
    EXPECT_TRUE(tab->isRecording());
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(flagAtCall) << "the flag is set before the callback runs";

    Q_EMIT session->isActiveChanged(false);
    EXPECT_FALSE(tab->isRecording());
    EXPECT_EQ(calls, 3);
}

TEST(OpenMeetingTab, AClosedTabHearsNothingMore)
{
    const auto session = sessionOnFakes();
    int calls = 0;
    auto tab
        = std::make_shared<OpenMeetingTab>(session->sharedTranscript(), std::nullopt, session, [&calls] { ++calls; });
    ASSERT_EQ(calls, 1);
    // Destroys the tab while the session lives on. A subscription left behind would be reached by
    // the two changes below and raise the count above the one call made at creation.
    tab.reset();
    Q_EMIT session->isActiveChanged(true);
    session->setFileURL(QStringLiteral("/archive/x.md"));
    EXPECT_EQ(calls, 1);
}

TEST(OpenMeetingTab, ANoteTabHasNoSessionAndDoesNotRecord)
{
    int calls = 0;
    OpenMeetingTab tab(std::make_shared<MeetingTranscript>(QStringLiteral("Note"), QDateTime::currentDateTimeUtc()),
        QStringLiteral("/archive/note.md"), nullptr, [&calls] { ++calls; });
    EXPECT_EQ(tab.session(), nullptr);
    EXPECT_FALSE(tab.isRecording());
    EXPECT_EQ(tab.fileURL(), QStringLiteral("/archive/note.md"));
    // With no session there is no initial value to report, so the callback is not run even once,
    // unlike for a tab with a session.
    EXPECT_EQ(calls, 0);
    // The temporary tab shares this tab's transcript, so an id derived from the transcript would
    // be equal.
    EXPECT_NE(tab.id(), OpenMeetingTab(tab.transcript(), std::nullopt).id()) << "every tab draws its own id";
}

TEST(OpenMeetingTab, AnyAnnouncedChangeMarksTheTabEditedUntilItIsSaved)
{
    auto transcript = std::make_shared<MeetingTranscript>(QStringLiteral("Sync"), QDateTime::currentDateTimeUtc());
    // Set before the tab exists, as when a file is read and then opened.
    transcript->setNotes(QStringLiteral("read from the file"));
    OpenMeetingTab tab(transcript, QStringLiteral("/archive/2026-01-05/sync.md"));
    EXPECT_FALSE(tab.isEdited()) << "what came before the tab is not an edit";

    transcript->setNotes(QStringLiteral("typed in the tab"));
    EXPECT_TRUE(tab.isEdited());
    tab.markSaved();
    EXPECT_FALSE(tab.isEdited());
    // The edit function changes no segment, yet the tab counts as edited: the flag follows the
    // announcement and does not compare contents.
    transcript->editSegments([](QList<TranscriptSegment>&) {});
    EXPECT_TRUE(tab.isEdited());
}
