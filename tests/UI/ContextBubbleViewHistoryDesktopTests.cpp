// The chat history of the bubble in a shown window: its rows and their text, the header's and the
// copy bar's buttons under real clicks, following new messages, and its colours in windows95.
#include "Support/BackgroundWork.h"
#include "UI/SaffelChat/ContextBubbleView.h"

#include "Meeting/MeetingTranscriptSettings.h"
#include "SaffelChat/SaffelChatSession.h"
#include "UI/ThemeColors.h"

#include "Screenshots.h"
#include "support/ContextBubbleTestSupport.h"
#include "support/EventLoop.h"
#include "support/FakeWindowList.h"
#include "support/ScopedHome.h"
#include "support/XTestPointer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bubbletest::Hooks;
using bubbletest::reply;
using bubbletest::userMessage;

// The text of a body label as shown: its rich text read back, line breaks as "\n".
QString shownText(const QLabel* label)
{
    // A plain label goes back untouched, because reading it as HTML would swallow its line breaks
    // and any markup typed into it.
    if (label->textFormat() == Qt::PlainText) {
        return label->text();
    }
    // HTML collapses runs of ordinary spaces, so several spaces in a row come back from here only
    // if the label's rich text protects them. The tests lean on that to check that spacing
    // survives.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText().replace(QChar::LineSeparator, u'\n').replace(QChar::Nbsp, u' ');
}

// Position counts characters of the shown text, not of the HTML. A cursor reports the format of
// the character before it, hence the + 1: for the x at 5 in "Yes, x is bold." the cursor stands at
// 6. The position must lie inside the text.
bool boldAt(const QLabel* label, int position)
{
    QTextDocument document;
    document.setHtml(label->text());
    QTextCursor cursor(&document);
    cursor.setPosition(position + 1);
    return cursor.charFormat().fontWeight() >= QFont::Bold;
}

} // namespace

// A test fills the session and settings first, then calls showBubble(), and only then uses the
// lookups or click(), since bubble is null until that call. Messages set before it belong to the
// first showing; those set after it reach a bubble already on screen.
class ContextBubbleViewHistory : public ::testing::Test {
protected:
    // The folder is created and stored as the save directory before a bubble exists, so the save
    // button has a real place under the scoped home.
    void SetUp() override
    {
        QDir().mkpath(home.path() + QStringLiteral("/Archive"));
        MeetingTranscriptSettings::saveSaveDirectory(home.path() + QStringLiteral("/Archive"));
    }
    // The host owns the bubble, which was given a pointer to the session and callbacks from hooks,
    // so it goes while both still live. The bubble pointer dangles afterwards.
    void TearDown() override { host.reset(); }

    // A failed ASSERT in here leaves only this method; the calling test runs on.
    void showBubble()
    {
        host = std::make_unique<QWidget>();
        host->setObjectName(QStringLiteral("bubbleHost"));
        // The selector names the host alone; a bare background rule would be inherited by the
        // bubble's widgets and change the colours under test.
        host->setStyleSheet(QStringLiteral("#bubbleHost { background: #3a3f47; }"));
        auto* column = new QVBoxLayout(host.get());
        column->setContentsMargins(40, 30, 40, 30);
        // Created without a parent; adding it to the column below makes the host its owner.
        bubble = new ::ContextBubbleView(&session, hooks.callbacks(), nullptr, std::make_shared<FakeWindowList>());
        column->addWidget(bubble, 0, Qt::AlignHCenter);
        column->addStretch(1);
        host->resize(460, 720);
        host->show();
        host->raise();
        host->activateWindow();
        // Clicks go to screen coordinates, so the window has to be really on screen before a test
        // goes on.
        ASSERT_TRUE(spinUntil([&] { return host->windowHandle()->isExposed(); }));
        settle();
    }

    // The first drain lets queued events start their background jobs, the wait finishes those
    // jobs, and the second drain delivers what they posted back. The wait blocks this thread
    // without running events, so a job that itself waits for this thread would hang here.
    void settle()
    {
        drainEvents();
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        xtestpointer::pumpEvents(80);
    }

    void click(const QString& name)
    {
        const QWidget* widget = named(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        // Outlasts the double-click interval, so that two clicks in a row are not taken for one
        // double click.
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        clickAt(widget->mapToGlobal(widget->rect().center()));
        xtestpointer::pumpEvents(80);
        settle();
    }

    // Searches all levels and finds hidden widgets too, so a non-null result does not mean
    // visible. Null if the name is absent or the widget is not a T.
    template <class T = QWidget> T* named(const QString& name) const { return bubble->findChild<T*>(name); }
    QList<QLabel*> bodies() const { return bubble->findChildren<QLabel*>(QStringLiteral("messageBody")); }
    // Needs the chat history to be built: the list is used without a null check.
    QScrollBar* scrollBar() const { return named<QScrollArea>(QStringLiteral("messageList"))->verticalScrollBar(); }

    // Declared first, so it is in place before the session is constructed and outlives it.
    ScopedHome home;
    Hooks hooks;
    SaffelChatSession session;
    std::unique_ptr<QWidget> host;
    ::ContextBubbleView* bubble = nullptr;
};

TEST_F(ContextBubbleViewHistory, ZosRepliesAreStyledInlineAndTheUsersTextIsShownAsTyped)
{
    const QString question = QStringLiteral("Is **this** bold?\n# Not a title");
    // Only the double asterisks should vanish; the title mark, the dash and the repeated spaces
    // must come through as text.
    const QString answer = QStringLiteral("Yes, **x** is bold.\n# Title\n- item   with  spaces");
    session.setMessages({ userMessage(question), reply(answer) });
    showBubble();
    ASSERT_EQ(bubble->stateWidget()->objectName(), QStringLiteral("chatHistoryView"));

    const QList<QLabel*> shown = bodies();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0)->textFormat(), Qt::PlainText);
    EXPECT_EQ(shownText(shown.at(0)), question) << "asterisks and markers of the user stay";
    EXPECT_EQ(shownText(shown.at(1)), QStringLiteral("Yes, x is bold.\n# Title\n- item   with  spaces"));
    EXPECT_TRUE(boldAt(shown.at(1), 5)) << "the x";
    EXPECT_FALSE(boldAt(shown.at(1), 0));
    for (QLabel* body : shown) {
        EXPECT_TRUE(body->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    QStringList speakers;
    for (QLabel* label : bubble->findChildren<QLabel*>(QStringLiteral("messageSpeaker"))) {
        speakers << label->text();
    }
    EXPECT_EQ(speakers, (QStringList { QStringLiteral("You"), QStringLiteral("Zo") }));
    saveScreenshot(host->grab(), QStringLiteral("ContextBubbleView-chat-history"));
}

TEST_F(ContextBubbleViewHistory, HeaderAndCopyBarButtonsDoTheirWork)
{
    // The thread ends with a user message, so copying has to look back past "Two" to the last
    // reply.
    session.setMessages(
        { userMessage(QStringLiteral("One")), reply(QStringLiteral("The reply")), userMessage(QStringLiteral("Two")) });
    showBubble();
    ASSERT_NE(named(QStringLiteral("copyBar")), nullptr);
    EXPECT_TRUE(named(QStringLiteral("copyBar"))->isVisible());

    click(QStringLiteral("copyLastResponseButton"));
    EXPECT_EQ(hooks.calls, QStringList { QStringLiteral("copy:The reply") });

    click(QStringLiteral("saveNoteButton"));
    // The label is looked up afresh on each turn and may be null meanwhile, so the wait holds even
    // if the button is rebuilt.
    ASSERT_TRUE(spinUntil([&] {
        const auto* label = named<QLabel>(QStringLiteral("saveNoteButtonLabel"));
        return label != nullptr && label->text() == QStringLiteral("Saved!");
    }));
    EXPECT_EQ(session.messages().size(), 3) << "saving leaves the thread";

    // Emptied so that the next check sees only what the next click caused.
    hooks.calls.clear();
    click(QStringLiteral("closeHistoryButton"));
    EXPECT_EQ(hooks.calls, QStringList { QStringLiteral("minimize") });
    EXPECT_EQ(session.messages().size(), 3);

    hooks.calls.clear();
    // Comes last because it empties the thread the earlier steps rely on.
    click(QStringLiteral("clearContextButton"));
    EXPECT_TRUE(session.messages().isEmpty());
    EXPECT_EQ(hooks.calls.first(), QStringLiteral("minimize"));
}

// Without a chat key the bubble shows the session's own message and a way to Settings; once the
// thread goes on, the way goes with it.
TEST_F(ContextBubbleViewHistory, WithoutAChatKeyTheBubbleSaysSoAndOpensSettings)
{
    session.reportMissingKey();
    showBubble();
    ASSERT_EQ(bubble->state().shown().kind, ContextBubbleViewState::Kind::chatHistory)
        << "the panel does not hide itself";
    ASSERT_EQ(bodies().size(), 1);
    EXPECT_EQ(shownText(bodies().first()), QStringLiteral("Add your Zo API key in Settings > Zazovor Orevuzo."));
    auto* openSettings = named(QStringLiteral("openSettingsButton"));
    ASSERT_NE(openSettings, nullptr);
    EXPECT_TRUE(openSettings->isVisible());
    EXPECT_EQ(openSettings->accessibleName(), QStringLiteral("Open Settings"));
    EXPECT_TRUE(saveScreenshot(host->grab(), QStringLiteral("chat-bubble-missing-key")));
    click(QStringLiteral("openSettingsButton"));
    // The order counts: settings are asked for before the bubble is minimized.
    EXPECT_EQ(hooks.calls, (QStringList { QStringLiteral("settings"), QStringLiteral("minimize") }));

    session.setMessages({ userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello")) });
    settle();
    // The button is hidden, not removed, as the lookup must still find it.
    EXPECT_FALSE(named(QStringLiteral("openSettingsButton"))->isVisible());
}

TEST_F(ContextBubbleViewHistory, ANewMessageScrollsToTheEndButTheFirstShowingDoesNot)
{
    QList<SaffelChatMessage> thread;
    for (int i = 0; i < 12; ++i) {
        thread << userMessage(
            QStringLiteral("Question %1 with enough words to wrap over a second line of the bubble").arg(i))
               << reply(QStringLiteral("Answer %1 that is long enough to wrap over two lines in the chat history list")
                            .arg(i));
    }
    session.setMessages(thread);
    showBubble();
    // Gives a late scroll time to happen, so that the 0 below means something.
    xtestpointer::pumpEvents(400);
    // Without overflow the value would be 0 whatever the bubble did.
    ASSERT_GT(scrollBar()->maximum(), 0) << "the list overflows";
    EXPECT_EQ(scrollBar()->value(), 0);
    // The host leaves 660 pixels between its margins (720 less 30 twice), so the limit of 500 is
    // not merely the window's.
    EXPECT_LE(named(QStringLiteral("messageList"))->height(), 500);

    QList<SaffelChatMessage> longer = session.messages();
    longer << userMessage(QStringLiteral("One more"));
    session.setMessages(longer);
    // Value and maximum are also equal when both are 0, hence the extra check for more than 0.
    EXPECT_TRUE(spinUntil([&] { return scrollBar()->value() > 0 && scrollBar()->value() == scrollBar()->maximum(); }))
        << scrollBar()->value() << " of " << scrollBar()->maximum();
}

// The header's white texts and its orange save button on windows95's light panel: white and
// orange there would not read, so they come darker, the save button in its orange hue, and keep
// WCAG AA against the panel; the cross keeps 3:1.
TEST_F(ContextBubbleViewHistory, HeaderColoursReadInWindows95AndTheSaveButtonStaysOrange)
{
    // Set before the bubble is built, so that it is first shown in this theme.
    home.defaults().set(QStringLiteral("appTheme"), QStringLiteral("windows95"));
    session.setMessages({ userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello")) });
    showBubble();

    const auto colourOf = [&](const QString& name) {
        QLabel* label = named<QLabel>(name);
        EXPECT_NE(label, nullptr) << name.toStdString();
        // A label's style may not be applied yet; polishing it makes the palette hold the final
        // colour.
        label->ensurePolished();
        return label->palette().color(QPalette::WindowText);
    };
    const ContextBubbleView::Palette colours
        = ContextBubbleView::paletteFor(AppTheme::resolve(QStringLiteral("windows95")));
    // The background runs between two colours, so the texts must reach 4.5 against both ends.
    for (const ThemeColor& end : { colours.background.topLeading, colours.background.bottomTrailing }) {
        const QColor panel = ThemeColors::color(end);
        EXPECT_GE(ThemeColors::contrastRatio(colourOf(QStringLiteral("clearContextButtonLabel")), panel), 4.5);
        EXPECT_GE(ThemeColors::contrastRatio(colourOf(QStringLiteral("saveNoteButtonLabel")), panel), 4.5);
    }
    // Hue is a fraction of the colour circle, so 0.02 allows about 7 degrees either way.
    EXPECT_NEAR(colourOf(QStringLiteral("saveNoteButtonLabel")).hslHueF(), ThemeColors::systemOrange().hslHueF(), 0.02)
        << "in the orange's hue";
    const QColor body = bodies().first()->palette().color(QPalette::WindowText);
    // The mask drops alpha, leaving red, green and blue, all of which must be 0.
    EXPECT_EQ(body.rgb() & 0xffffff, 0u) << "while the messages are in windows95's black";

    // the close cross is drawn darker than the light panel, its strokes at 3:1 at least
    const QWidget* cross = named(QStringLiteral("closeHistoryButton"));
    ASSERT_NE(cross, nullptr);
    // Grabbed from the host, not from the button, so that the panel behind the cross is in the
    // picture.
    const QImage drawn = host->grab(QRect(cross->mapTo(host.get(), QPoint(0, 0)), cross->size())).toImage();
    // The corner pixel stands for the panel, which holds as long as the cross does not reach the
    // corner.
    const QColor panel(drawn.pixel(0, 0));
    // Starts at 1, the ratio of two equal colours. The maximum is taken because smoothed edge
    // pixels are paler than the stroke itself.
    double strongest = 1;
    int lightest = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            strongest = std::max(strongest, ThemeColors::contrastRatio(QColor(drawn.pixel(x, y)), panel));
            lightest = std::max(lightest, QColor(drawn.pixel(x, y)).lightness());
        }
    }
    EXPECT_GE(strongest, 3.0) << "panel " << panel.name().toStdString();
    // Lightness runs from 0 to 255; the 4 leaves room for slight shading of the panel across the
    // button.
    EXPECT_LE(lightest, panel.lightness() + 4) << "nothing in it lighter than the panel";
    saveScreenshot(host->grab(), QStringLiteral("ContextBubbleView-chat-history-windows95"));
}
