// The answer view: one styled block per markdown block, and links that go only to its handler.
#include "UI/MainWindow/QAAnswerView.h"

#include "Platform/DesktopPlatform.h"
#include "support/EventLoop.h"
#include "support/FakeWorkspaceService.h"
#include "support/QtPrinters.h"
#include "support/XTestPointer.h"

#include "Screenshots.h"

#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextDocument>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace answer_view_tests {

// Named as the type so that the suite is; the widget itself is `::QAAnswerView`.
class QAAnswerView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake workspace stands in for the desktop's, so a request to open something is
        // recorded in its calls.
        DesktopPlatform::Services services;
        services.workspace = workspace;
        DesktopPlatform::install(services);
    }
    // The installed services are shared by the process, so they are emptied again after each test.
    void TearDown() override { DesktopPlatform::install({}); }

    // Reads the widgets from the layout, which gives them in the order they are shown and
    // independently of the view's own list.
    static QList<QWidget*> blocks(const ::QAAnswerView& view)
    {
        QList<QWidget*> found;
        for (int index = 0; index < view.layout()->count(); ++index) {
            found << view.layout()->itemAt(index)->widget();
        }
        return found;
    }

    // Shared with the installed services; the fixture's own reference lets a test read the
    // recorded calls.
    std::shared_ptr<FakeWorkspaceService> workspace = std::make_shared<FakeWorkspaceService>();
};

TEST_F(QAAnswerView, EachBlockKindGetsItsOwnPresentation)
{
    ::QAAnswerView view(
        QStringLiteral("# Title\n## Part\n#### Small\n- one\n007. seven\n> quoted\n```\nint x;\n```\nA paragraph"), {});
    view.resize(400, 600);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
    EXPECT_EQ(view.layout()->spacing(), 6);
    const QList<QWidget*> shown = blocks(view);
    // Three headings, a bullet, a numbered item, a quote, a code block and a paragraph: a new kind
    // of line starts a new block even without a blank line between them.
    ASSERT_EQ(shown.size(), 8);

    // Pairs of block index and point size. The fourth-level heading has the 13 points of a plain
    // paragraph, so its weight alone sets it apart.
    const std::pair<int, double> headings[] = { { 0, 18 }, { 1, 15 }, { 2, 13 } };
    for (const auto& [index, size] : headings) {
        auto* label = qobject_cast<QLabel*>(shown[index]);
        ASSERT_NE(label, nullptr) << index;
        EXPECT_EQ(label->font().pointSizeF(), size) << index;
        EXPECT_EQ(label->font().weight(), QFont::DemiBold) << index;
    }
    const auto markers = [](QWidget* row) {
        QLabel* marker = row->findChild<QLabel*>(QStringLiteral("qaItemMarker"));
        return marker;
    };
    ASSERT_NE(markers(shown[3]), nullptr);
    EXPECT_EQ(markers(shown[3])->text(), QStringLiteral("\u2022"));
    QLabel* number = markers(shown[4]);
    ASSERT_NE(number, nullptr);
    // The number is shown by its value, so the leading zeros of "007." are dropped.
    EXPECT_EQ(number->text(), QStringLiteral("7."));
    // A minimum width together with right alignment lets the dots of short numbers line up.
    EXPECT_GE(number->width(), 16);
    EXPECT_TRUE(number->alignment() & Qt::AlignRight);

    QWidget* bar = shown[5]->findChild<QWidget*>(QStringLiteral("qaQuoteBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->width(), 3);
    EXPECT_EQ(shown[5]->findChildren<QLabel*>().first()->font().italic(), true);

    EXPECT_EQ(shown[6]->objectName(), QStringLiteral("qaCodeBlock"));
    QLabel* code = shown[6]->findChild<QLabel*>();
    ASSERT_NE(code, nullptr);
    // The fence lines are markup and do not become part of the text.
    EXPECT_EQ(code->text(), QStringLiteral("int x;"));
    EXPECT_TRUE(code->font().fixedPitch());
    EXPECT_EQ(code->font().styleHint(), QFont::TypeWriter);
    EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByMouse);

    auto* paragraph = qobject_cast<QLabel*>(shown[7]);
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->font().pointSizeF(), 13);
    EXPECT_TRUE(paragraph->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(QAAnswerView, AnActivatedCitationGoesToTheHandlerAndOpensNothingElse)
{
    // Collects what the handler receives; declared before the view, so it outlives the callback
    // that refers to it.
    QList<QUrl> links;
    ::QAAnswerView view(QStringLiteral("2024-05-14/standup.md:12"), [&](const QUrl& url) { links << url; });
    view.resize(400, 60);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(
        spinUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed() && view.isActiveWindow(); }));
    xtestpointer::pumpEvents(100);
    // value(0) gives null for an empty list, which the ASSERT then reports, where an index would
    // be out of range.
    QLabel* label = view.textLabels().value(0);
    ASSERT_NE(label, nullptr);
    // the label's own link, activated as a click on it would
    const QRegularExpressionMatch href = QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).match(label->text());
    ASSERT_TRUE(href.hasMatch()) << label->text().toStdString();
    // Emitting the signal makes the test independent of where the link's text lies within the
    // label.
    Q_EMIT label->linkActivated(href.captured(1));
    ASSERT_TRUE(spinUntil([&] { return !links.isEmpty(); }));
    // The path and line of "2024-05-14/standup.md:12" become the path and the query of an internal
    // address.
    EXPECT_EQ(links, QList<QUrl> { QUrl(QStringLiteral("vq://meeting/2024-05-14/standup.md?line=12")) });
    // Leaves time for a stray request to the workspace before its calls are checked.
    xtestpointer::pumpEvents(50);
    EXPECT_TRUE(workspace->calls.isEmpty());
}

TEST_F(QAAnswerView, ANewSourceReplacesTheBlocks)
{
    ::QAAnswerView view(QStringLiteral("first\n\nsecond"), {});
    // The blank line separates two paragraphs, each with a text label of its own.
    ASSERT_EQ(view.textLabels().size(), 2);
    view.setSource(QStringLiteral("- only"));
    // The bullet itself is not counted among the text labels, so one item gives one.
    ASSERT_EQ(view.textLabels().size(), 1);
    EXPECT_TRUE(view.textLabels().first()->text().contains(QStringLiteral("only")));
    EXPECT_FALSE(view.textLabels().first()->text().contains(QStringLiteral("first")));
}

TEST_F(QAAnswerView, AChangedSourceTouchesOnlyTheBlocksThatChanged)
{
    // each step: the new source, and for each of its blocks whether the widget of the step
    // before is still the one shown (kept as it was or given its new text in place)
    struct Step {
        const char* source;
        QList<bool> kept;
        QStringList texts;
    };
    // A longer text in a block of the same kind keeps its widget. A changed heading level, or a
    // bullet turned into a quote, needs a new one, and its neighbours stay untouched. The last
    // step drops two blocks and keeps the first.
    const Step steps[] = {
        { "# Title\n\nSam leads", {}, { "Title", "Sam leads" } },
        { "# Title\n\nSam leads the rollout", { true, true }, { "Title", "Sam leads the rollout" } },
        { "# Title\n\nSam leads the rollout\n- one", { true, true, false },
            { "Title", "Sam leads the rollout", "one" } },
        { "# Title\n\nSam leads the rollout\n- one more", { true, true, true },
            { "Title", "Sam leads the rollout", "one more" } },
        { "## Title\n\nSam leads the rollout\n- one more", { false, true, true },
            { "Title", "Sam leads the rollout", "one more" } },
        { "## Title\n\nSam leads the rollout\n> one more", { true, true, false },
            { "Title", "Sam leads the rollout", "one more" } },
        { "## Title", { true }, { "Title" } },
    };
    ::QAAnswerView view(QString(), {});
    QList<QWidget*> before;
    for (const Step& step : steps) {
        const QString source = QString::fromUtf8(step.source);
        view.setSource(source);
        const QList<QWidget*> after = view.blockViews();
        ASSERT_EQ(after.size(), step.texts.size()) << step.source;
        // A block that did not exist before is compared with null, as value() gives null past the
        // end. In the third step, index 2 is such a block, and its expected answer is false.
        for (qsizetype index = 0; index < step.kept.size(); ++index) {
            EXPECT_EQ(after[index] == before.value(index), step.kept[index]) << step.source << " block " << index;
        }
        const QList<QLabel*> labels = view.textLabels();
        for (qsizetype index = 0; index < step.texts.size(); ++index) {
            EXPECT_TRUE(labels[index]->text().contains(step.texts[index])) << step.source << " block " << index;
        }
        // Also catches a replaced or dropped widget left behind in the layout, which the view's
        // own list would not reveal.
        EXPECT_EQ(view.layout()->count(), after.size()) << step.source;
        for (qsizetype index = 0; index < after.size(); ++index) {
            EXPECT_EQ(view.layout()->itemAt(int(index))->widget(), after[index]) << step.source << " block " << index;
        }
        before = after;
    }
}

TEST_F(QAAnswerView, ANumberedItemTakesItsNewNumberInPlace)
{
    ::QAAnswerView view(QStringLiteral("1. first"), {});
    QWidget* item = view.blockViews().value(0);
    view.setSource(QStringLiteral("12. first step"));
    // The item is still of the same kind, so both its number and its text change within the
    // existing widget.
    ASSERT_EQ(view.blockViews().value(0), item);
    auto* marker = item->findChild<QLabel*>(QStringLiteral("qaItemMarker"));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->text(), QStringLiteral("12."));
    EXPECT_TRUE(view.textLabels().value(0)->text().contains(QStringLiteral("first step")));
}

TEST_F(QAAnswerView, AGrowingLongParagraphShowsInPiecesOfWhichOnlyTheLastChanges)
{
    // in a scrolling column, as the ask panel shows answers
    QScrollArea area;
    // The area gives the view its width, so the text has to wrap and the height follows from that.
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Allocated without a parent because setWidget() hands it over to the scroll area, which
    // deletes it.
    auto* shown = new ::QAAnswerView(QString(), {});
    ::QAAnswerView& view = *shown;
    area.setWidget(shown);
    area.resize(440, 600);
    area.show();
    ASSERT_TRUE(spinUntil([&] { return area.windowHandle() && area.windowHandle()->isExposed(); }));
    // Turns the labels' rich text back into plain text and joins it without a separator, so a
    // space lost or doubled at a cut would show up in the comparison at the end.
    const auto plainText = [](const QList<QLabel*>& labels) {
        QString text;
        for (QLabel* label : labels) {
            QTextDocument document;
            document.setHtml(label->text());
            text += document.toPlainText();
        }
        return text;
    };

    // one paragraph streamed word by word, a styled word now and then
    QString source;
    QList<QLabel*> before;
    QStringList beforeTexts;
    // Grows past three piece lengths by 200 characters, so that at least three pieces must exist
    // afterwards.
    for (int word = 0; source.size() < 3 * ::QAAnswerView::paragraphPieceLength + 200; ++word) {
        // Words 0, 25, 50 and so on are bold, which makes cuts deal with markup as well as with
        // plain words.
        source += word % 25 == 0 ? QStringLiteral("**step %1** ").arg(word) : QStringLiteral("word%1 ").arg(word);
        view.setSource(source);
        if (word % 20 == 0) {
            // laid out now and then on the way, as the panel does
            drainEvents();
        }
        const QList<QLabel*> labels = view.textLabels();
        // However many pieces it has, the paragraph remains a single block for the view.
        ASSERT_EQ(view.blockViews().size(), 1) << word;
        ASSERT_GE(labels.size(), before.size()) << word;
        // a piece that is not the last keeps its label and its text
        for (qsizetype index = 0; index + 1 < before.size(); ++index) {
            ASSERT_EQ(labels[index], before[index]) << word << ", piece " << index;
            ASSERT_EQ(labels[index]->text(), beforeTexts[index]) << word << ", piece " << index;
        }
        // With a single label the check is skipped, as the first cut may replace the plain label
        // by a column of pieces.
        if (before.size() > 1) {
            // several pieces from the first cut on keep their column (the block is not replaced)
            ASSERT_EQ(labels.first(), before.first()) << word;
        }
        before = labels;
        beforeTexts.clear();
        // The texts are stored too, because the labels stay the same objects and could not reveal
        // a change of their wording.
        for (QLabel* label : labels) {
            beforeTexts << label->text();
        }
    }
    ASSERT_GE(before.size(), 3);
    // Brings the layout up to date with the last words before positions and heights are measured.
    drainEvents();
    xtestpointer::pumpEvents(50);

    // read top to bottom the pieces are the paragraph, one under the other, as wide as the view
    EXPECT_EQ(plainText(before), source.remove(QStringLiteral("**")).trimmed());
    for (qsizetype index = 0; index < before.size(); ++index) {
        QLabel* piece = before[index];
        EXPECT_TRUE(piece->isVisible()) << index;
        EXPECT_EQ(piece->font().pointSizeF(), 13) << index;
        EXPECT_EQ(piece->mapTo(&view, QPoint(0, 0)).x(), 0) << index;
        EXPECT_EQ(piece->width(), view.width()) << index;
        if (index + 1 < before.size()) {
            // A finished piece is at least three lines high, so a cut does not leave a sliver in
            // the middle of the text; the last piece may be shorter.
            EXPECT_GE(piece->height(), piece->fontMetrics().lineSpacing() * 3) << index;
        }
        // all of its lines (as a plain label measures them, without the kept heights)
        EXPECT_EQ(piece->height(), piece->QLabel::heightForWidth(piece->width())) << index;
        if (index > 0) {
            // The top of a piece meets the bottom of the one before it, so no gap betrays where
            // the paragraph was cut.
            EXPECT_EQ(piece->mapTo(&view, QPoint(0, 0)).y(),
                before[index - 1]->mapTo(&view, QPoint(0, before[index - 1]->height())).y())
                << index;
        }
    }
    EXPECT_TRUE(saveScreenshot(view.grab(), QStringLiteral("QAAnswerView-long-paragraph")));
}

} // namespace answer_view_tests
