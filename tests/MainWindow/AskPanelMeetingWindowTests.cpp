// The ask panel over the real window state: its pending requests, open operations, tabs and
// dossier target reach the panel through the adapter.
#include "MainWindow/AskPanelMeetingWindow.h"

#include "App/MeetingWindowStateTestSupport.h"
#include "AskPanelTestSupport.h"
#include "Indexing/IndexEntryFile.h"
#include "support/EventLoop.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

namespace adapterwiring {

// An archive of the test's own, named by the archive setting (the suite is named after the adapter).
class AskPanelMeetingWindow : public windowstatetest::ArchiveFixture { };

// With a preset merge answer, every step runs to its end inside the call that starts it, so this
// test checks results without turning the event loop.
TEST_F(AskPanelMeetingWindow, TheStatesPendingQuestionIsAskedAndTheAnswerMergesIntoItsDossierTab)
{
    const QString dossier
        = writeDossier(QStringLiteral("people"), QStringLiteral("sam-example"), QStringLiteral("Sam Example"));
    MeetingWindowState state;
    askpaneltest::FakeQuestionRoad road;
    auto builder = std::make_shared<askpaneltest::FakeIndexBuilder>();
    // Set before the merge starts: with an answer present, mergeDossierBody returns a finished
    // future instead of holding a promise.
    builder->answer
        = MergeDossierResult { QStringLiteral("Merged."), GenerationMetadata { "m", "merge-dossier-body", "h", {} } };
    // The closure captures the road's address, so the road must stay alive and in place for as
    // long as questions may be asked.
    state.onAskQuestion = road.closure();
    state.onMakeIndexBuilder = [builder](const IndexKind&) -> std::shared_ptr<IndexBuilding> { return builder; };
    // The leading :: picks the adapter; inside this namespace the plain name means the fixture.
    AskPanelModel panel(std::make_shared<::AskPanelMeetingWindow>(state));
    // Opened before the merge so that there is a tab still holding the old body, which the merge
    // then has to refresh as well as the file.
    state.openIndexEntry(IndexKind::people(), QStringLiteral("sam-example"));
    ASSERT_EQ(state.indexTabs().size(), 1);

    const MeetingWindowState::PendingDossierApply target { IndexKind::people(), QStringLiteral("sam-example"),
        QStringLiteral("Sam Example") };
    // The target goes in before the prompt, because setting the prompt asks the question within
    // the same call.
    state.setPendingDossierApply(target);
    state.setPendingQAPrompt(QStringLiteral("Tell me about Sam Example"));
    // The panel takes the prompt out of the state as it asks, so the same question is not left
    // pending.
    EXPECT_FALSE(state.pendingQAPrompt().has_value());
    ASSERT_EQ(road.questions.size(), 1);
    EXPECT_EQ(road.questions.first().text, QStringLiteral("Tell me about Sam Example"));
    road.last().yield(QAEvent::text(QStringLiteral("Sam leads the roadmap.")));
    road.last().finish();

    // The offer needs both the finished answer and the target set above.
    ASSERT_TRUE(panel.canOfferDossierApply());
    panel.applyDossier(target);
    EXPECT_EQ(IndexEntryFile::read(dossier)->body, QStringLiteral("Merged."));
    // The tab keeps its own copy of the entry, so a correct file alone would not prove that the
    // open tab shows the merged body.
    EXPECT_EQ(state.indexTabs().first()->content().as<NavTabContent::IndexEntryContent>()->entry.body,
        QStringLiteral("Merged."));
    EXPECT_FALSE(state.pendingDossierApply().has_value());
}

// The dossier saved in another program while the answer is being merged into it: the merge is
// not written over that save, and the turn says why.
TEST_F(AskPanelMeetingWindow, ADossierEditedElsewhereDuringTheMergeIsLeftAsItIs)
{
    const QString dossier
        = writeDossier(QStringLiteral("people"), QStringLiteral("sam-example"), QStringLiteral("Sam Example"));
    MeetingWindowState state;
    askpaneltest::FakeQuestionRoad road;
    // No answer is set here, so the merge stays open until settle() and leaves room for an edit in
    // between.
    auto builder = std::make_shared<askpaneltest::FakeIndexBuilder>();
    state.onAskQuestion = road.closure();
    state.onMakeIndexBuilder = [builder](const IndexKind&) -> std::shared_ptr<IndexBuilding> { return builder; };
    AskPanelModel panel(std::make_shared<::AskPanelMeetingWindow>(state));
    const MeetingWindowState::PendingDossierApply target { IndexKind::people(), QStringLiteral("sam-example"),
        QStringLiteral("Sam Example") };
    state.setPendingDossierApply(target);
    state.setPendingQAPrompt(QStringLiteral("Tell me about Sam Example"));
    ASSERT_EQ(road.questions.size(), 1);
    road.last().yield(QAEvent::text(QStringLiteral("Sam leads the roadmap.")));
    road.last().finish();
    ASSERT_TRUE(panel.canOfferDossierApply());
    panel.applyDossier(target);
    // Stops the test if no merge was started, since settle() dereferences this pointer.
    ASSERT_NE(builder->held, nullptr);

    // The edit must fall between applyDossier and settle: made earlier, it would simply be the
    // text the merge starts from.
    IndexEntry edited = *IndexEntryFile::read(dossier);
    edited.body = QStringLiteral("# Sam Example\n\nWritten in an editor.\n");
    ASSERT_TRUE(IndexEntryFile::write(edited, dossier));
    // Whole file bytes are kept, not just the body, so a rewrite that touched only the metadata
    // would be noticed too.
    const QByteArray theirs = fileContents(dossier);
    builder->settle(
        MergeDossierResult { QStringLiteral("Merged."), GenerationMetadata { "m", "merge-dossier-body", "h", {} } });
    // The held result may arrive through the event loop. The flag drops whether the merge was
    // written or refused, so the checks below must tell which.
    ASSERT_TRUE(spinUntil([&] { return !panel.isApplyingDossier(); }));

    EXPECT_EQ(fileContents(dossier), theirs);
    // Guards the calls to last() below, which need a non-empty list.
    ASSERT_FALSE(panel.qaThread().isEmpty());
    EXPECT_TRUE(panel.qaThread().last().answer.contains(
        QStringLiteral("apply failed: the dossier was changed in another program")))
        << panel.qaThread().last().answer.toStdString();
}

TEST_F(AskPanelMeetingWindow, ADossierLinkOpensTheDossierAndANoteLinkItsMeetingTab)
{
    writeDossier(QStringLiteral("people"), QStringLiteral("sam-example"), QStringLiteral("Sam Example"));
    const QString note = writeNote(QStringLiteral("2024-05-01/standup.md"), QStringLiteral("Standup"));
    MeetingWindowState state;
    AskPanelModel panel(std::make_shared<::AskPanelMeetingWindow>(state));

    // The folder under .indexes gives the kind and the file name without .md the slug; the line
    // query does not keep the link from being handled.
    EXPECT_EQ(panel.handleAnswerLink(QUrl(QStringLiteral("vq://meeting/.indexes/people/sam-example.md?line=2"))),
        AskPanelModel::LinkResult::handled);
    ASSERT_EQ(state.indexTabs().size(), 1);
    // The typed access gives null for a tab with other content, hence the check before it is used.
    const auto* shown = state.indexTabs().first()->content().as<NavTabContent::IndexEntryContent>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->entry.canonicalName, QStringLiteral("Sam Example"));
    EXPECT_TRUE(state.tabs().isEmpty()) << "a dossier never opens as a meeting note";

    EXPECT_EQ(panel.handleAnswerLink(QUrl(QStringLiteral("vq://meeting/2024-05-01/standup.md?line=12"))),
        AskPanelModel::LinkResult::handled);
    ASSERT_EQ(state.tabs().size(), 1);
    // The link holds a path relative to the archive, while the tab must carry the full path that
    // writeNote returned.
    EXPECT_EQ(state.tabs().first()->fileURL(), note);
}

} // namespace adapterwiring
