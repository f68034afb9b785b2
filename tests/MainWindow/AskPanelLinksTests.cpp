// Links of answers (opened as tabs, handed to the desktop or discarded), errors written into the
// thread, and the merge of an answer into a dossier file.
#include "AskPanelTestSupport.h"

#include "Indexing/IndexEntryFile.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Support/Notifications.h"
#include "support/EventLoop.h"
#include "support/FakeWorkspaceService.h"
#include "support/FileContents.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace askpaneltest;

namespace {

// Checks what happens to an answer after it has arrived: its links are followed, errors are added
// to its thread, and its text is merged into a dossier. ApplyRig writes a real dossier into a
// temporary archive and wires window, question road, fake builder and panel together, so an apply
// runs from the answer through the builder to the file, the open tabs and a notice. The dossier
// target has to be set before the question starts, since an answer counts for the dossier only
// then. LinkWarnings listens through the process-wide message handler to check which refused links
// are logged.
const QDateTime kMergeTime(QDate(2025, 2, 3), QTime(10, 0), Qt::UTC);

// A panel over a temporary archive holding one dossier, "people/sam-example", asked from that
// dossier's page; its builder answers merges at once unless told to hold them.
struct ApplyRig {
    // Declared first and so destroyed last: the directory is removed only after the panel, window
    // and builder that work with its path are gone.
    QTemporaryDir archive;
    std::shared_ptr<StubWindow> window = std::make_shared<StubWindow>();
    std::shared_ptr<FakeIndexBuilder> builder = std::make_shared<FakeIndexBuilder>();
    FakeQuestionRoad road;
    // Built in the constructor body, once the window has its root, question closure and builder
    // factory.
    std::unique_ptr<AskPanelModel> panel;
    AskPanelWindow::PendingDossierApply pending { IndexKind::people(), QStringLiteral("sam-example"),
        QStringLiteral("Sam Example") };
    // The entry as first written to the file. Tests compare it with reread() and put it into tabs
    // as the outdated copy.
    IndexEntry stored;
    QString file;
    int notices = 0;
    QList<QVariant> noticeObjects;

    ApplyRig()
    {
        window->root = archive.path();
        window->ask = road.closure();
        // Every kind gets the rig's one builder, so a test can change its answer or read its
        // merges at any time. The lambda captures this and holds only while the rig stays where it
        // is.
        window->builders = [this](const IndexKind&) -> std::shared_ptr<IndexBuilding> { return builder; };
        panel = std::make_unique<AskPanelModel>(window, AskPanelModel::Options { nullptr, [] { return kMergeTime; } });
        stored.kind = IndexKind::people();
        stored.canonicalName = QStringLiteral("Sam Example");
        // The newest meeting comes first on purpose for the tests: this order tells a list left
        // alone from one that was sorted after new sources came in.
        stored.sourceMeetings = { QStringLiteral("2024-05-01/standup.md"), QStringLiteral("2024-04-01/kickoff.md") };
        stored.lastUpdated = QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
        stored.body = QStringLiteral("Old body.");
        file = MarkdownArchivePaths::entryURL(archive.path(), IndexKind::people(), pending.slug);
        // EXPECT is used because the ASSERT macros return from the function on failure, which a
        // constructor does not allow.
        EXPECT_TRUE(IndexEntryFile::write(stored, file).has_value());
        builder->answer = MergeDossierResult { QStringLiteral("Merged body."), mergeStamp() };
        // The panel serves as the context object, so the connection ends with it. Without that,
        // the Notifications instance, which outlives the rig, would go on calling a lambda whose
        // this is gone.
        QObject::connect(
            &Notifications::instance(), &Notifications::indexUpdated, panel.get(), [this](const QVariant& object) {
                ++notices;
                noticeObjects << object;
            });
    }

    // A fixed stamp, so the one read back from the file can be compared with the one the builder
    // gave. Its time is 9:59 and the panel's clock says 10:00, which shows that lastUpdated comes
    // from the clock and not from the builder.
    static GenerationMetadata mergeStamp()
    {
        return GenerationMetadata { QStringLiteral("local-model"), QStringLiteral("merge-dossier-body"),
            QStringLiteral("abc123"), QDateTime(QDate(2025, 2, 3), QTime(9, 59), Qt::UTC) };
    }

    // The dossier page's ask: the target, then the question, answered at once.
    void askFromDossier(const QString& answer)
    {
        // The target goes first because an idle panel asks the prompt the moment it is set; the
        // other way round the run would start without a target.
        window->setPendingDossierApply(pending);
        window->setPendingQAPrompt(QStringLiteral("Tell me about Sam Example"));
        road.last().yield(QAEvent::text(answer));
        road.last().finish();
    }
    // Reads the file anew on each call, so it shows what was really written. The file must exist
    // and parse, as the result is dereferenced at once.
    IndexEntry reread() const { return *IndexEntryFile::read(file); }
    // Needs at least one turn in the thread, since last() must not be called on an empty list.
    QString lastAnswer() const { return panel->qaThread().last().answer; }
};

// The warnings of the answer-link category while it lives.
class LinkWarnings {
public:
    LinkWarnings()
    {
        // The list is static and outlives each object, so lines from an earlier case have to go
        // before the handler is put in.
        lines().clear();
        // Qt takes a plain function pointer with no room for an object, which is why the handler
        // and its list are static.
        previous_ = qInstallMessageHandler(&LinkWarnings::handle);
    }
    // Puts back the handler found at construction. Objects that overlap must therefore end in the
    // reverse order of their making.
    ~LinkWarnings() { qInstallMessageHandler(previous_); }
    // A copy would put the old handler back a second time when it is destroyed.
    LinkWarnings(const LinkWarnings&) = delete;
    LinkWarnings& operator=(const LinkWarnings&) = delete;
    static QStringList& lines()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // The category pointer is tested before use, and QByteArray makes the comparison one of
        // text and not of two addresses. Messages that do not match are not passed on to the
        // previous handler.
        if (type == QtWarningMsg && context.category && QByteArray(context.category) == "vorntsaffel.askpanel.links") {
            lines() << message;
        }
    }
    QtMessageHandler previous_ = nullptr;
};

} // namespace

TEST(AskPanelLinks, EachLinkOpensItsTabGoesToTheDesktopOrIsDiscarded)
{
    struct Case {
        const char* url;
        AskPanelModel::LinkResult result;
        const char* opened; // the window's call, or the desktop's
    };
    using R = AskPanelModel::LinkResult;
    const Case cases[] = {
        { "vq://meeting/2024-05-01/standup.md", R::handled, "openFile /archive/2024-05-01/standup.md" },
        { "vq://meeting/2024-05-01/standup.md?line=12", R::handled, "openFile /archive/2024-05-01/standup.md" },
        { "vq://meeting/Reads/2024-05-01/my%20article.md", R::handled,
            "openFile /archive/Reads/2024-05-01/my article.md" },
        { "vq://wiki/wikis/people/sam.md?line=3", R::handled, "openGeneratedWikiPage /archive/wikis/people/sam.md" },
        { "vq://person/people/some-person", R::handled, "openIndexEntry people some-person" },
        { "vq://person/people", R::discarded, "" },
        { "vq://person/", R::discarded, "" },
        { "vq://elsewhere/2024-05-01/standup.md", R::discarded, "" },
        { "https://example.com/a?b=c", R::systemAction, "openURL https://example.com/a?b=c" },
        { "file:///tmp/report.pdf", R::systemAction, "openURL file:///tmp/report.pdf" },
        { "mailto:sam@example.com?subject=Standup", R::systemAction, "openURL mailto:sam@example.com?subject=Standup" },
        { "MAILTO:sam@example.com", R::systemAction, "openURL mailto:sam@example.com" },
        { "javascript:alert(1)", R::discarded, "" },
        { "steam://run/1", R::discarded, "" },
        { "ssh://host.example.com", R::discarded, "" },
        { "notes/standup.md", R::discarded, "" },
    };
    for (const Case& c : cases) {
        Rig rig;
        // With a slash at the end of the root, the expected paths also show that joining does not
        // double it.
        rig.window->root = QStringLiteral("/archive/");
        auto workspace = std::make_shared<FakeWorkspaceService>();
        // A second panel on the same window, because this test needs a workspace service among the
        // options. The rig's own panel is not asked to open anything.
        AskPanelModel panel(rig.window, AskPanelModel::Options { workspace, nullptr });
        LinkWarnings warnings;
        EXPECT_EQ(panel.handleAnswerLink(QUrl(QString::fromUtf8(c.url))), c.result) << c.url;
        // Calls to the window and to the desktop go into one list, so each case also shows that
        // the other side was left alone.
        const QStringList calls = rig.window->opened + workspace->calls;
        EXPECT_EQ(
            calls, QString::fromUtf8(c.opened).isEmpty() ? QStringList() : QStringList { QString::fromUtf8(c.opened) })
            << c.url;
        // a link refused for its scheme says so in the log; none that was followed does
        const bool foreignScheme
            = c.result == R::discarded && !QString::fromUtf8(c.url).startsWith(QStringLiteral("vq:"));
        EXPECT_EQ(warnings.lines().size(), foreignScheme ? 1 : 0) << c.url;
        if (foreignScheme && !warnings.lines().isEmpty()) {
            EXPECT_TRUE(warnings.lines().first().contains(QUrl(QString::fromUtf8(c.url)).scheme() + u'"'))
                << warnings.lines().first().toStdString();
        }
    }
}

TEST(AskPanelLinks, ArchiveLinksStayInsideTheArchiveAndDossierFilesOpenAsDossiers)
{
    struct Case {
        const char* url;
        AskPanelModel::LinkResult result;
        const char* opened;
    };
    using R = AskPanelModel::LinkResult;
    // A path under .indexes opens as a dossier, by kind and by file name without .md. A second
    // slash after the host makes the path absolute, which is refused. Dots are resolved before the
    // check: 2024-05-01/../../../etc/x.md goes one folder down and three up and so leaves the
    // archive, while 2024-05-01/../2024-05-02/x.md ends inside it and opens under the shortened
    // path.
    const Case cases[] = {
        { "vq://meeting/.indexes/people/sam-example.md?line=4", R::handled, "openIndexEntry people sam-example" },
        { "vq://meeting/.indexes/research-topics/q3.md", R::handled, "openIndexEntry research-topics q3" },
        { "vq://meeting//etc/passwd.md", R::discarded, "" },
        { "vq://wiki//home/user/wikis/x.md", R::discarded, "" },
        { "vq://meeting/2024-05-01/../../../etc/x.md", R::discarded, "" },
        { "vq://wiki/wikis/../../x.md", R::discarded, "" },
        { "vq://meeting/2024-05-01/../2024-05-02/x.md", R::handled, "openFile /archive/2024-05-02/x.md" },
    };
    for (const Case& c : cases) {
        Rig rig;
        EXPECT_EQ(rig.panel->handleAnswerLink(QUrl(QString::fromUtf8(c.url))), c.result) << c.url;
        EXPECT_EQ(rig.window->opened,
            QString::fromUtf8(c.opened).isEmpty() ? QStringList() : QStringList { QString::fromUtf8(c.opened) })
            << c.url;
    }
}

TEST(AskPanelLinks, AnErrorGoesIntoTheLastTurnInBrackets)
{
    Rig rig;
    // With no turn in the thread the message is dropped; it must not start a turn of its own.
    rig.panel->appendErrorToActiveTurn(QStringLiteral("dropped"));
    EXPECT_TRUE(rig.panel->qaThread().isEmpty());

    rig.answered(QStringLiteral("One"), QStringLiteral("First"));
    // The second run is left open, so the errors land in a turn that is still streaming and empty.
    // The first turn is there to show that only the last one is written to.
    rig.ask(QStringLiteral("Two"));
    rig.panel->appendErrorToActiveTurn(QStringLiteral("apply failed: x"));
    EXPECT_EQ(rig.panel->qaThread().last().answer, QStringLiteral("[apply failed: x]"));
    rig.panel->appendErrorToActiveTurn(QStringLiteral("again"));
    // The blank line goes between parts only, so the first note had none in front of it.
    EXPECT_EQ(rig.panel->qaThread().last().answer, QStringLiteral("[apply failed: x]\n\n[again]"));
    EXPECT_EQ(rig.panel->qaThread().first().answer, QStringLiteral("First"));
}

TEST(AskPanelLinks, ApplyingMergesTheAnswerIntoTheDossierItsTabsAndTheIndex)
{
    ApplyRig rig;
    auto same1
        = std::make_shared<OpenIndexTab>(NavTabContent::indexEntry(IndexKind::people(), "sam-example", rig.stored));
    // This tab reaches the dossier from a list and so has one step of back history. Swapping in
    // the merged entry must not count as a further step.
    auto same2 = std::make_shared<OpenIndexTab>(NavTabContent::indexList(IndexKind::people()));
    same2->navigate(NavTabContent::indexEntry(IndexKind::people(), "sam-example", rig.stored));
    // Same slug under another kind: a tab is matched on both, so this one keeps the old body.
    auto otherKind
        = std::make_shared<OpenIndexTab>(NavTabContent::indexEntry(IndexKind("projects"), "sam-example", rig.stored));
    rig.window->tabs = { same1, same2, otherKind };

    rig.askFromDossier(QStringLiteral("  Sam leads the roadmap (2024-05-01/standup.md), see 2024-05-03/review.md.  "));
    ASSERT_TRUE(rig.panel->canOfferDossierApply());
    // The merged body cites a file that neither the stored list nor the answer names, to show that
    // sources are gathered from the body as well.
    rig.builder->answer
        = MergeDossierResult { QStringLiteral("Merged body, per 2024-03-09/intro.md."), ApplyRig::mergeStamp() };
    // The builder already has its answer, so the merge, the file, the tabs and the notice must all
    // be done when this returns.
    rig.panel->applyDossier(rig.pending);

    ASSERT_EQ(rig.builder->merges.size(), 1);
    EXPECT_EQ(rig.builder->merges.first().slug, QStringLiteral("sam-example"));
    EXPECT_EQ(rig.builder->merges.first().canonicalName, QStringLiteral("Sam Example"));
    EXPECT_EQ(rig.builder->merges.first().newContent,
        QStringLiteral("Sam leads the roadmap (2024-05-01/standup.md), see 2024-05-03/review.md."));

    const IndexEntry written = rig.reread();
    EXPECT_EQ(written.body, QStringLiteral("Merged body, per 2024-03-09/intro.md."));
    EXPECT_EQ(written.lastUpdated, kMergeTime);
    EXPECT_EQ(written.generation, ApplyRig::mergeStamp());
    // Two stored sources, review.md from the answer and intro.md from the merged body make four;
    // standup.md is cited again but listed once. With new sources the list comes out sorted by
    // path, so the oldest date is first.
    EXPECT_EQ(written.sourceMeetings,
        (QStringList {
            "2024-03-09/intro.md", "2024-04-01/kickoff.md", "2024-05-01/standup.md", "2024-05-03/review.md" }));
    EXPECT_EQ(written.canonicalName, QStringLiteral("Sam Example"));

    // Each tab holds its own copy of the entry, so writing the file is not enough to bring it up
    // to date.
    for (const auto& tab : { same1, same2 }) {
        ASSERT_NE(tab->content().as<NavTabContent::IndexEntryContent>(), nullptr);
        EXPECT_EQ(tab->content().as<NavTabContent::IndexEntryContent>()->entry.body, written.body);
    }
    EXPECT_EQ(same2->history().size(), 1) << "the tab's back history is left alone";
    EXPECT_EQ(otherKind->content().as<NavTabContent::IndexEntryContent>()->entry.body, QStringLiteral("Old body."));

    // Success uses up the target, and with it the offer to apply goes.
    EXPECT_FALSE(rig.window->dossier.has_value());
    EXPECT_FALSE(rig.panel->isApplyingDossier());
    EXPECT_FALSE(rig.panel->canOfferDossierApply());
    ASSERT_EQ(rig.notices, 1);
    EXPECT_EQ(rig.noticeObjects.first().value<IndexKind>(), IndexKind::people());
    EXPECT_FALSE(rig.lastAnswer().contains(u'[')) << "a merge that worked writes nothing into the thread";
}

TEST(AskPanelLinks, AnAnswerCitingOnlyKnownSourcesLeavesTheirListAsItWas)
{
    ApplyRig rig;
    rig.askFromDossier(QStringLiteral("Sam ran 2024-05-01/standup.md and 2024-04-01/kickoff.md."));
    rig.panel->applyDossier(rig.pending);
    // The stored list is not in sorted order, so equality shows that it is not even sorted again
    // when nothing new is cited.
    EXPECT_EQ(rig.reread().sourceMeetings, rig.stored.sourceMeetings);
    EXPECT_EQ(rig.reread().body, QStringLiteral("Merged body."));
}

TEST(AskPanelLinks, AFailedApplySaysWhyInTheThreadAndLeavesTheDossierAndTarget)
{
    struct Case {
        const char* name;
        // Run once the answer is in and before the apply, so that the merge is the only step that
        // goes wrong.
        std::function<void(ApplyRig&)> arrange;
        const char* message;
    };
    const Case cases[] = {
        { "empty merge",
            [](ApplyRig& rig) {
                rig.builder->answer = MergeDossierResult { QString(), ApplyRig::mergeStamp() };
            },
            "apply failed: merge produced empty body" },
        { "merge refused",
            [](ApplyRig& rig) { rig.builder->answer = std::unexpected(QStringLiteral("the model is busy")); },
            "apply failed: the model is busy" },
        { "no builder", [](ApplyRig& rig) { rig.window->builders = nullptr; },
            "apply failed: no index builder available" },
        { "builder factory gives none",
            [](ApplyRig& rig) {
                // Here a factory exists but hands back an empty pointer; it must end in the same
                // message as having no factory.
                rig.window->builders = [](const IndexKind&) -> std::shared_ptr<IndexBuilding> { return nullptr; };
            },
            "apply failed: no index builder available" },
    };
    for (const Case& c : cases) {
        ApplyRig rig;
        rig.askFromDossier(QStringLiteral("An answer."));
        c.arrange(rig);
        // Raw bytes are compared because even a rewrite with the old body would show, through a
        // new time or stamp.
        const QByteArray before = fileContents(rig.file);
        rig.panel->applyDossier(rig.pending);
        EXPECT_EQ(rig.lastAnswer().toStdString(), "An answer.\n\n[" + std::string(c.message) + "]") << c.name;
        EXPECT_EQ(fileContents(rig.file), before) << c.name;
        // The target stays set, unlike after a merge that worked, so the apply can be tried again.
        EXPECT_EQ(rig.window->dossier, rig.pending) << c.name;
        EXPECT_EQ(rig.notices, 0) << c.name;
        EXPECT_FALSE(rig.panel->isApplyingDossier()) << c.name;
    }
}

TEST(AskPanelLinks, AMissingDossierFileFailsTheApply)
{
    ApplyRig rig;
    rig.askFromDossier(QStringLiteral("An answer."));
    // The file goes only after the question was answered, so the apply is what runs into its
    // absence.
    ASSERT_TRUE(QFile::remove(rig.file));
    rig.panel->applyDossier(rig.pending);
    EXPECT_TRUE(rig.lastAnswer().startsWith(QStringLiteral("An answer.\n\n[apply failed: ")))
        << rig.lastAnswer().toStdString();
    // A failed apply must not put a new file in the place of the lost one.
    EXPECT_FALSE(QFile::exists(rig.file));
    EXPECT_EQ(rig.window->dossier, rig.pending);
}

TEST(AskPanelLinks, ASecondApplyWhileOneRunsIsRefusedAndAnEmptyAnswerIsNotApplied)
{
    ApplyRig rig;
    rig.window->setPendingDossierApply(rig.pending);
    rig.window->setPendingQAPrompt(QStringLiteral("Tell me about Sam Example"));
    rig.road.last().finish(); // no text: the answer stays empty
    // The question did run for this dossier, so the empty answer alone holds the apply back. It
    // ends silently, with no note in the thread.
    rig.panel->applyDossier(rig.pending);
    EXPECT_TRUE(rig.builder->merges.isEmpty());
    EXPECT_TRUE(rig.lastAnswer().isEmpty());

    // The target is still set, so this second question answers for the dossier too.
    rig.panel->setQaQuestion(QStringLiteral("And now?"));
    rig.panel->askAcrossMeetings();
    rig.road.last().yield(QAEvent::text(QStringLiteral("Now an answer.")));
    rig.road.last().finish();
    // With no answer ready the builder holds the merge, which keeps the first apply running while
    // the second is tried.
    rig.builder->answer.reset();
    rig.panel->applyDossier(rig.pending);
    EXPECT_TRUE(rig.panel->isApplyingDossier());
    // The second call must not reach the builder: two merges of one dossier would both write the
    // same file.
    rig.panel->applyDossier(rig.pending);
    EXPECT_EQ(rig.builder->merges.size(), 1);

    rig.builder->settle(MergeDossierResult { QStringLiteral("Merged."), ApplyRig::mergeStamp() });
    // The held result may come through only when the event loop turns, so this test waits where
    // the others check at once.
    ASSERT_TRUE(spinUntil([&] { return !rig.panel->isApplyingDossier(); }));
    EXPECT_EQ(rig.reread().body, QStringLiteral("Merged."));
    EXPECT_EQ(rig.notices, 1);
}

TEST(AskPanelLinks, AnAnswerOnScreenBeforeTheDossiersQuestionRanIsNotOffered)
{
    ApplyRig rig;
    rig.panel->setQaQuestion(QStringLiteral("Something else"));
    // This run starts before any target is set, so its answer must not count for the dossier that
    // is chosen while it runs.
    rig.panel->askAcrossMeetings();
    // The dossier page asks while that run is busy: its question stays pending.
    rig.window->setPendingDossierApply(rig.pending);
    rig.window->setPendingQAPrompt(QStringLiteral("Tell me about Sam Example"));
    rig.road.last().yield(QAEvent::text(QStringLiteral("An answer about something else.")));
    rig.road.last().finish();

    EXPECT_FALSE(rig.panel->canOfferDossierApply());
    // Called although it was not offered, to show that applyDossier refuses by itself and does not
    // rely on the offer being hidden.
    rig.panel->applyDossier(rig.pending);
    EXPECT_TRUE(rig.builder->merges.isEmpty());
    EXPECT_EQ(rig.reread().body, QStringLiteral("Old body."));

    // A question asked afterwards answers for the dossier, and so does a follow-up.
    rig.panel->setQaQuestion(QStringLiteral("Tell me about Sam Example"));
    // The prompt left pending is not what runs here; the text was entered in the field. What
    // counts is that the target is already set when this run starts.
    rig.panel->askAcrossMeetings();
    rig.road.last().yield(QAEvent::text(QStringLiteral("Sam leads.")));
    rig.road.last().finish();
    EXPECT_TRUE(rig.panel->canOfferDossierApply());
    rig.panel->applyDossier(rig.pending);
    EXPECT_EQ(rig.reread().body, QStringLiteral("Merged body."));
}
