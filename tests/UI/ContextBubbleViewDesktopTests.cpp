// The chat bubble in a shown window under real X keys and clicks: the review's keys and buttons,
// its chips, a meeting prompt, the recording texts, the review drawn in each theme, and every text
// of every state read on the bubble's picture in each theme and on a dark desktop palette.
#include "Support/BackgroundWork.h"
#include "UI/SaffelChat/ContextBubbleView.h"

#include "SaffelChat/SaffelChatSession.h"
#include "Support/UserDefaults.h"
#include "UI/Components/AppArtwork.h"
#include "UI/Components/SaffelLogo.h"
#include "UI/ThemeColors.h"

#include "ArtworkProbe.h"
#include "DarkPalette.h"
#include "PictureContrast.h"
#include "Screenshots.h"
#include "support/ClickArrival.h"
#include "support/ContextBubbleTestSupport.h"
#include "support/EventLoop.h"
#include "support/FakeWindowList.h"
#include "support/QtPrinters.h"
#include "support/XTestPointer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QStyleHints>
#include <QTextDocument>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bubbletest::Hooks;

// Gives screen coordinates, because the test clicks are sent to a place on the screen and not to a
// widget.
QPoint middleOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// Returns false if the window isn't both exposed and active in time. Both are needed: X keys go to
// the window that has the focus, and clicks need a window that is really on the screen. The handle
// is tested first since it is null before the native window exists.
bool showAndActivate(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
    return spinUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed() && window.isActiveWindow(); });
}

} // namespace

// Named as the suite; the view under test is `::ContextBubbleView`.
class ContextBubbleViewDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Swapped in before any bubble is made, so the theme and the hidden chips of a test go to
        // a store of its own.
        UserDefaults::setStandard(defaults);
        windows->active = FakeWindowList::application(31, QStringLiteral("firefox"), QStringLiteral("Firefox"));
    }
    // Destroys the host, and with it the bubble, before the earlier defaults come back, so the
    // bubble doesn't outlive the store it was tested with.
    void TearDown() override
    {
        host.reset();
        UserDefaults::setStandard(savedDefaults);
    }

    // The bubble over a dark window with a text field below it, shown and active.
    void showBubble()
    {
        host = std::make_unique<QWidget>();
        host->setObjectName(QStringLiteral("bubbleHost"));
        host->setStyleSheet(QStringLiteral("#bubbleHost { background: #3a3f47; }"));
        auto* column = new QVBoxLayout(host.get());
        column->setContentsMargins(40, 30, 40, 50);
        column->setSpacing(30);
        // The layout makes the bubble and the field children of the host, which then owns them.
        // The session is passed by address and belongs to the fixture, so it outlives the bubble.
        bubble = new ::ContextBubbleView(&session, hooks.callbacks(), nullptr, windows);
        column->addWidget(bubble, 0, Qt::AlignHCenter);
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("field"));
        column->addWidget(field);
        column->addStretch(1);
        host->resize(460, 560);
        // A failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(showAndActivate(*host));
        // With the focus in the field, the tests can tell keys the bubble takes for itself from
        // keys that reach the focused widget.
        field->setFocus();
        settle();
        // what the bubble did when it came up (the empty state asks to be minimized)
        callsWhenShown = hooks.calls;
        // Cleared after the copy above, so hooks.calls holds only what happens from here on and
        // the tests can compare whole lists.
        hooks.calls.clear();
    }

    // Lets queued work (the frontmost read, the deferred show) and the window's layout finish.
    void settle()
    {
        // The first pass runs events that may hand work to the pool, the wait lets that work end,
        // and the second pass delivers what it posted back. Without the second pass a result could
        // still be in the queue when a test looks.
        drainEvents();
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        // Gives short timers and the layout 80 ms, which draining the queue alone doesn't wait
        // for.
        xtestpointer::pumpEvents(80);
    }

    // Sends a real X key press to whatever window has the focus, so a test must have activated the
    // right window first.
    void tap(unsigned long keysym)
    {
        keyboard.tapKeysym(keysym);
        xtestpointer::pumpEvents(80);
    }

    void click(QWidget* widget)
    {
        // As in showBubble(), a failed ASSERT ends this helper and not the test that called it.
        ASSERT_NE(widget, nullptr);
        // one double-click interval apart, so that two clicks of a test stay two clicks
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        // Set up before the click is sent, so that a quick arrival can't be missed.
        ClickArrival arrival(widget);
        clickAt(middleOf(widget));
        // on a busy machine the click reaches the widget well after XTest sent it
        ASSERT_TRUE(arrival.wait()) << "the click never reached the widget";
        settle();
    }

    // Looks the child up afresh on each call, because pieces come and go with the state and the
    // theme. It gives nullptr when there is none, and the tests use that to check that a piece is
    // gone.
    template <class T = QWidget> T* named(const QString& name) const { return bubble->findChild<T*>(name); }
    // The highlight is read from the buttons' "selected" property. A button without that property
    // counts as not selected, and nullptr means none is highlighted.
    QAbstractButton* selectedButton() const
    {
        for (QAbstractButton* button : bubble->actionButtons()) {
            if (button->property("selected").toBool()) {
                return button;
            }
        }
        return nullptr;
    }
    // The object name of the state's widget serves as the name of the state; it is empty when no
    // state widget is shown.
    QString shownState() const
    {
        return bubble->stateWidget() != nullptr ? bubble->stateWidget()->objectName() : QString();
    }

    // Opens a review without screenshots or app names. An empty optional as the context means that
    // nothing was captured.
    void review(const QString& command, const std::optional<QString>& context)
    {
        bubbletest::openReview(session, command, context);
        settle();
    }

    // Draws the bubble in `theme` (its pieces made again in the theme's colours).
    void useTheme(const QString& theme)
    {
        defaults->set(QStringLiteral("appTheme"), theme);
        // update() only asks for a repaint, so the theme is taken as applied once the bubble
        // reports it as the one it has drawn.
        bubble->update();
        ASSERT_TRUE(spinUntil([&] { return rawValue(bubble->drawnTheme().id) == theme; })) << theme.toStdString();
        settle();
    }

    // Every shown text of the bubble (a label, the context preview) whose WCAG contrast on the
    // host's picture is under AA (4.5:1), and every cross under 3:1, with what it measured; the
    // picture is saved as `picture`.
    QStringList lowContrastTexts(const QString& picture)
    {
        settle();
        // One picture serves all measurements below, so each text is judged on the same frame that
        // is saved.
        const QImage shot = host->grab().toImage();
        EXPECT_TRUE(saveScreenshot(QPixmap::fromImage(shot), picture));
        // The picture is in device pixels and the widgets are in logical ones. A host 460 wide
        // grabbed at 920 gives a scale of 2.
        const double scale = shot.width() / double(host->width());
        QStringList low;
        for (QWidget* widget : bubble->findChildren<QWidget*>()) {
            if (!widget->isVisible()) {
                continue;
            }
            QString text;
            double wanted = 4.5;
            if (widget->objectName() == QStringLiteral("contextChipIcon")) {
                // an emoji, in its own colours; the chip's text beside it says what it is
                continue;
            }
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                // A label that holds a picture has no text to measure; the empty string makes the
                // loop pass over it further down.
                text = label->pixmap().isNull() ? label->text() : QString();
            } else if (widget->objectName() == QStringLiteral("bodyPreview")) {
                // The preview is no QLabel, so its text is taken from the accessible name, which
                // carries the lines it shows.
                text = widget->accessibleName();
            } else if (qobject_cast<QAbstractButton*>(widget) != nullptr && widget->findChildren<QLabel*>().isEmpty()) {
                // a cross: a symbol with meaning
                text = widget->accessibleName();
                // Buttons without a label inside are held to the lower bound for symbols. Buttons
                // that do hold labels are covered by those labels, which come up in this loop
                // themselves.
                wanted = 3.0;
            }
            if (text.trimmed().isEmpty()) {
                continue;
            }
            // Only the part that isn't clipped is measured, since the rest has no pixels in the
            // picture.
            const QRect visible = widget->visibleRegion().boundingRect();
            // Maps the visible part into the host and then into the picture. At scale 2, a piece
            // of 100 by 20 at (40, 30) becomes 200 by 40 at (80, 60).
            const QRect area(widget->mapTo(host.get(), visible.topLeft()) * scale, visible.size() * scale);
            // An area under 4 pixels in either direction, or one reaching outside the picture,
            // can't be measured. It is reported as a failure and not skipped, so a clipped text
            // can't pass unnoticed.
            if (area.width() < 4 || area.height() < 4 || !shot.rect().contains(area)) {
                // every text of these states is meant to be seen whole
                low << widget->objectName() + QStringLiteral(" \"") + text.left(40) + QStringLiteral("\": not shown");
                continue;
            }
            const double measured = picturecontrast::strongestOnCommonest(shot, area);
            if (measured < wanted) {
                // Up to 40 characters of the text and the ratio with two decimals are enough to
                // find the place in the saved picture.
                low << widget->objectName() + QStringLiteral(" \"") + text.left(40) + QStringLiteral("\": ")
                        + QString::number(measured, 'f', 2);
            }
        }
        return low;
    }

    // Goes through every state the bubble shows (recording, transcribing, the review with all it
    // can hold, "Chatting with Zo...", the chat, a failed request, a meeting prompt) in every theme
    // and gives the texts under AA, by picture.
    QStringList lowContrastInEveryState(const QString& pictures)
    {
        // Set before the bubble is made, so the review has its third button and that text is
        // measured too.
        hooks.trello = true;
        showBubble();
        QImage window(320, 200, QImage::Format_RGB32);
        window.fill(QColor(70, 120, 200));
        QStringList promptLog;
        // The order of this list matters: a step first ends what the step before it began and then
        // sets its own state. A step that is moved or run alone would start from other flags than
        // it expects.
        const QList<std::pair<QString, std::function<void()>>> states {
            { QStringLiteral("recording"), [&] { session.setRecording(true); } },
            { QStringLiteral("recording-captured"), [&] { session.setCapturedScreenshots({ window }); } },
            { QStringLiteral("transcribing"),
                [&] {
                    session.setRecording(false);
                    session.setTranscribing(true);
                } },
            { QStringLiteral("review"),
                [&] {
                    session.setTranscribing(false);
                    bubbletest::openReview(session, QStringLiteral("file a bug"),
                        QStringLiteral("Issue tracker\n  https://bugs.example.org/view/1234\nCrash on start\n\nSteps"),
                        { window, window }, { QStringLiteral("Firefox") });
                } },
            { QStringLiteral("processing"),
                [&] {
                    session.setReviewingContext(false);
                    session.setProcessing(true);
                } },
            // a reply arrives while "Chatting with Zo..." shows
            { QStringLiteral("answer"),
                [&] {
                    // The reply is set while processing is still on, and processing ends after it,
                    // as when an answer comes in.
                    session.setMessages({ bubbletest::userMessage(QStringLiteral("what changed?")),
                        bubbletest::reply(
                            QStringLiteral("The **build** passes; see [the log](https://ci.example.org).")) });
                    session.setProcessing(false);
                } },
            // a reply that is a link alone: the strongest pixel of its row is the link's
            { QStringLiteral("answer-link"),
                [&] {
                    session.setProcessing(true);
                    // Lets the bubble really enter the processing state. Without this pause the
                    // flag would go on and off again with no events run in between.
                    settle();
                    session.setMessages({ bubbletest::userMessage(QStringLiteral("where is the log?")),
                        bubbletest::reply(QStringLiteral("[ci.example.org/log](https://ci.example.org/log)")) });
                    session.setProcessing(false);
                } },
            // a failed request: its error is the reply
            { QStringLiteral("error"),
                [&] {
                    session.setProcessing(true);
                    settle();
                    session.setMessages({ bubbletest::userMessage(QStringLiteral("hello")),
                        bubbletest::reply(SaffelChatSession::missingKeyMessage()) });
                    session.setProcessing(false);
                } },
            { QStringLiteral("meeting-prompt"),
                [&] {
                    // setMessages replaces the whole list, so the prompt stands alone without the
                    // error reply before it.
                    session.setMessages({ bubbletest::prompt(
                        QStringLiteral("Looks like you're on a **Zoom** call. Want me to transcribe it?"),
                        &promptLog) });
                } },
        };
        QStringList low;
        for (const QString& theme :
            { QStringLiteral("current"), QStringLiteral("windows95"), QStringLiteral("space") }) {
            useTheme(theme);
            // The round of the theme before ended on a meeting prompt. Clearing it lets each theme
            // begin from the same empty chat.
            session.setMessages({});
            for (const auto& [name, enter] : states) {
                enter();
                settle();
                // The pictures are named by theme and state, for example
                // "ContextBubbleView-contrast-space-review", so no round overwrites another's.
                for (const QString& text : lowContrastTexts(pictures + u'-' + theme + u'-' + name)) {
                    low << theme + u' ' + name + QStringLiteral(": ") + text;
                }
            }
        }
        return low;
    }

    // Read when the fixture is built, which is before SetUp() swaps the store, so this is the one
    // TearDown() has to put back.
    std::shared_ptr<UserDefaults> savedDefaults = UserDefaults::standard();
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    std::shared_ptr<FakeWindowList> windows = std::make_shared<FakeWindowList>();
    Hooks hooks;
    QStringList callsWhenShown;
    SaffelChatSession session;
    // Owns the window and, through it, the bubble and the field. The two raw pointers below are
    // valid only between showBubble() and the reset of this one. It is declared after the session
    // and the hooks, so it would be destroyed before them in any case.
    std::unique_ptr<QWidget> host;
    ::ContextBubbleView* bubble = nullptr;
    QLineEdit* field = nullptr;
    XTestKeyboard keyboard;
};

TEST_F(ContextBubbleViewDesktop, RightThenReturnWithTrelloSendsTheCardAndMinimizesLeavingTheReview)
{
    hooks.trello = true;
    showBubble();
    review(QStringLiteral("remember the milk"), QStringLiteral("Groceries\nhttps://shop.example/list"));
    ASSERT_EQ(shownState(), QStringLiteral("contextReview"));
    ASSERT_EQ(bubble->actionButtons().size(), 3);
    EXPECT_EQ(selectedButton()->text(), QStringLiteral("Send to Zo"));
    tap(XK_Right);
    EXPECT_EQ(selectedButton()->text(), QStringLiteral("Add to Trello"));
    tap(XK_Return);
    // The fake hook logs the command and the context joined by a bar. The bubble asks to be
    // minimized only after the card was sent.
    EXPECT_EQ(hooks.calls,
        (QStringList { QStringLiteral("trello:remember the milk|Groceries\nhttps://shop.example/list"),
            QStringLiteral("minimize") }));
    // Unlike Copy and Send to Zo, this action doesn't end the review, so the command is still
    // there.
    EXPECT_TRUE(session.isReviewingContext());
    EXPECT_EQ(session.capturedCommand(), QStringLiteral("remember the milk"));
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(ContextBubbleViewDesktop, RightThenReturnWithoutTrelloCopiesTheBundleAndEndsTheReview)
{
    showBubble();
    review(QStringLiteral("summarize this"), QStringLiteral("Quarterly plan\nRevenue up"));
    // Without Trello there are two buttons and Copy sits at index 1, so a single Right reaches it.
    ASSERT_EQ(bubble->actionButtons().size(), 2);
    EXPECT_EQ(bubble->actionButtons().at(1)->text(), QStringLiteral("Copy"));
    tap(XK_Right);
    tap(XK_Return);
    // with nothing else to show the empty state then asks the host to minimize
    EXPECT_EQ(hooks.calls,
        (QStringList { QStringLiteral("copy:**Command:** summarize this\n\n**Context:**\nQuarterly plan\nRevenue up"),
            QStringLiteral("minimize") }));
    EXPECT_FALSE(session.isReviewingContext());
    // Ending the review also drops the captured command and context from the session.
    EXPECT_EQ(session.capturedCommand(), std::nullopt);
    EXPECT_EQ(session.capturedScreenContext(), std::nullopt);
    EXPECT_NE(shownState(), QStringLiteral("contextReview"));
}

TEST_F(ContextBubbleViewDesktop, RightStopsAtCopyLeftStopsAtSendToZoAndKeypadEnterConfirms)
{
    hooks.trello = true;
    showBubble();
    review(QStringLiteral("hello"), std::nullopt);
    tap(XK_Left);
    EXPECT_EQ(bubble->state().selectedActionIndex(), 0);
    EXPECT_EQ(selectedButton()->text(), QStringLiteral("Send to Zo"));
    // One press more than there are steps: from index 0 the highlight goes to 1, then 2, and the
    // third press leaves it at 2.
    for (int i = 0; i < 3; ++i) {
        tap(XK_Right);
    }
    EXPECT_EQ(bubble->state().selectedActionIndex(), 2);
    EXPECT_EQ(selectedButton()->text(), QStringLiteral("Copy"));
    // Moving the highlight runs no action; that takes a confirming key or a click.
    EXPECT_TRUE(hooks.calls.isEmpty());
    // the keypad's Enter confirms as Return does
    tap(XK_KP_Enter);
    ASSERT_FALSE(hooks.calls.isEmpty());
    // With no context the copied text is the command line alone, without a heading for an empty
    // part.
    EXPECT_EQ(hooks.calls.first(), QStringLiteral("copy:**Command:** hello"));
    EXPECT_FALSE(session.isReviewingContext());
}

TEST_F(ContextBubbleViewDesktop, EscapeMinimizesAndALetterReachesTheFocusedField)
{
    showBubble();
    review(QStringLiteral("hello"), std::nullopt);
    // The review takes only its own keys, so this letter goes on to the field that has the focus.
    keyboard.typeText("a");
    ASSERT_TRUE(spinUntil([&] { return field->text() == QStringLiteral("a"); }));
    EXPECT_TRUE(hooks.calls.isEmpty());
    tap(XK_Escape);
    EXPECT_EQ(hooks.calls, QStringList { QStringLiteral("minimize") });
    // Still just the one letter after Escape, and the review's key left the field as it was.
    EXPECT_EQ(field->text(), QStringLiteral("a"));
}

TEST_F(ContextBubbleViewDesktop, ClickingCopyCopiesWhileSendToZoIsHighlighted)
{
    showBubble();
    review(QStringLiteral("what is this"), QStringLiteral("Some window"));
    ASSERT_EQ(selectedButton()->text(), QStringLiteral("Send to Zo"));
    // Index 1 is Copy here, as Trello is off. The click acts on the button under the pointer and
    // leaves the highlight out of it.
    click(bubble->actionButtons().at(1));
    EXPECT_EQ(hooks.calls,
        (QStringList { QStringLiteral("copy:**Command:** what is this\n\n**Context:**\nSome window"),
            QStringLiteral("minimize") }));
    EXPECT_FALSE(session.isReviewingContext());
}

TEST_F(ContextBubbleViewDesktop, TheReviewShowsWhatWasCapturedAndAChipsCrossHidesItInTheNextReview)
{
    showBubble();
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(70, 120, 200));
    bubbletest::openReview(session, QStringLiteral("file a bug"),
        QStringLiteral("Issue tracker\n  https://bugs.example.org/view/1234\nCrash on start\n\nSteps"),
        { picture, picture }, { QStringLiteral("Firefox") });
    settle();
    EXPECT_EQ(named<QLabel>(QStringLiteral("reviewCommand"))->text(), QStringLiteral("file a bug"));
    EXPECT_EQ(named<QLabel>(QStringLiteral("capturedHeading"))->text(), QStringLiteral("WHAT I CAPTURED"));
    // Each of the two pictures gets a thumbnail, but only one app name was given, so there is one
    // caption below.
    EXPECT_EQ(bubble->findChildren<QWidget*>(QStringLiteral("contextThumbnail")).size(), 2);
    const auto captions = bubble->findChildren<QLabel*>(QStringLiteral("contextThumbnailCaption"));
    ASSERT_EQ(captions.size(), 1);
    EXPECT_EQ(captions.at(0)->text(), QStringLiteral("Firefox"));
    // Of the five captured lines, the address line has become a chip and the blank one is dropped,
    // which leaves three.
    EXPECT_EQ(
        named(QStringLiteral("bodyPreview"))->accessibleName(), QStringLiteral("Issue tracker\nCrash on start\nSteps"));
    QWidget* url = named(QStringLiteral("contextChip_url"));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->accessibleName(), QStringLiteral("https://bugs.example.org/view/1234"));
    ASSERT_NE(named(QStringLiteral("contextChip_app")), nullptr);
    EXPECT_EQ(named(QStringLiteral("contextChip_app"))->accessibleName(), QStringLiteral("Firefox"));
    saveScreenshot(host->grab(), QStringLiteral("ContextBubbleView-review-chips"));

    // The cross hides this kind of chip and not just this one address; the second review below
    // shows that.
    click(named(QStringLiteral("removeChipButton_url")));
    EXPECT_EQ(named(QStringLiteral("contextChip_url")), nullptr);
    EXPECT_NE(named(QStringLiteral("contextChip_app")), nullptr);

    // Send to Zo is highlighted, so Return ends this review and makes room for the next.
    tap(XK_Return);
    ASSERT_FALSE(session.isReviewingContext());
    review(QStringLiteral("another"), QStringLiteral("https://other.example.org\ntext"));
    ASSERT_EQ(shownState(), QStringLiteral("contextReview"));
    // The address in this review is a different one, yet its chip stays hidden, while the app chip
    // still shows.
    EXPECT_EQ(named(QStringLiteral("contextChip_url")), nullptr);
    EXPECT_NE(named(QStringLiteral("contextChip_app")), nullptr);
}

TEST_F(ContextBubbleViewDesktop, AReturnTypedIntoAnotherWindowOfTheAppDoesNothing)
{
    showBubble();
    review(QStringLiteral("hello"), QStringLiteral("context"));
    QWidget other;
    other.setObjectName(QStringLiteral("otherWindow"));
    auto* otherField = new QLineEdit(&other);
    otherField->setObjectName(QStringLiteral("otherField"));
    int returns = 0;
    // Counts the Returns that the other window gets, as proof that the keys were really delivered.
    QObject::connect(otherField, &QLineEdit::returnPressed, [&] { ++returns; });
    other.resize(300, 80);
    // Placed to the right of the host so that neither window covers the other.
    other.move(host->geometry().right() + 20, host->y());
    ASSERT_TRUE(showAndActivate(other));
    otherField->setFocus();
    xtestpointer::pumpEvents(80);

    keyboard.typeText("x");
    tap(XK_Return);
    tap(XK_Escape);
    // Waiting for the Return to arrive gives the checks below their meaning: the hooks are empty
    // although the keys came through.
    ASSERT_TRUE(spinUntil([&] { return returns == 1; }));
    EXPECT_EQ(otherField->text(), QStringLiteral("x"));
    EXPECT_TRUE(hooks.calls.isEmpty());
    EXPECT_TRUE(session.isReviewingContext());
    EXPECT_EQ(shownState(), QStringLiteral("contextReview"));

    // back in the bubble's window the review takes its keys again
    ASSERT_TRUE(showAndActivate(*host));
    tap(XK_Return);
    ASSERT_FALSE(hooks.calls.isEmpty());
    // The first button is still highlighted, so Return sends the command and the context to Zo.
    EXPECT_EQ(hooks.calls.first(), QStringLiteral("zo:hello|context"));
}

TEST_F(ContextBubbleViewDesktop, AcceptOnAMeetingPromptRunsItsHookAndMarksItAnswered)
{
    showBubble();
    QStringList log;
    const SaffelChatMessage offer
        = bubbletest::prompt(QStringLiteral("Looks like you're on a **Zoom** call. Want me to transcribe it?"), &log);
    session.setMessages({ offer });
    settle();
    ASSERT_EQ(shownState(), QStringLiteral("meetingPromptView"));
    auto* text = named<QLabel>(QStringLiteral("promptText"));
    // Either tag is accepted, since both show the word in bold; what counts is that the asterisks
    // became markup.
    EXPECT_TRUE(text->text().contains(QStringLiteral("<b>Zoom</b>"))
        || text->text().contains(QStringLiteral("<strong>Zoom</strong>")))
        << text->text().toStdString();
    EXPECT_FALSE(text->text().contains(QStringLiteral("**")));
    ASSERT_NE(named(QStringLiteral("declineButton")), nullptr);
    EXPECT_EQ(named<QAbstractButton>(QStringLiteral("acceptButton"))->text(), QStringLiteral("Yes, transcribe"));
    saveScreenshot(host->grab(), QStringLiteral("ContextBubbleView-meeting-prompt"));

    click(named(QStringLiteral("acceptButton")));
    // The hook ran once and got the text of the offer.
    EXPECT_EQ(log, QStringList { QStringLiteral("accept:") + offer.text });
    EXPECT_TRUE(session.messages().at(0).action->responded);
    // nothing else to show: the empty state asks the host to minimize
    EXPECT_EQ(shownState(), QStringLiteral("emptyState"));
    EXPECT_EQ(hooks.calls, QStringList { QStringLiteral("minimize") });
}

TEST_F(ContextBubbleViewDesktop, APromptKeepsBlockMarkersAndSpacesAndDeclineWithoutAHookOnlyAnswersIt)
{
    showBubble();
    QStringList log;
    // With false as the last argument the prompt carries no hook, so the log has to stay empty
    // even though the button works.
    const SaffelChatMessage offer
        = bubbletest::prompt(QStringLiteral("# Stand-up\n- with  **Ana**  <i>now</i>"), &log, false);
    session.setMessages({ offer });
    settle();
    ASSERT_EQ(shownState(), QStringLiteral("meetingPromptView"));
    // inline markup only: the heading and list markers, the double spaces and the tag stay as typed
    QTextDocument shown;
    // The label's HTML is read through a document to get the text as a person sees it, with tags
    // applied and escaped characters turned back.
    shown.setHtml(named<QLabel>(QStringLiteral("promptText"))->text());
    // Line breaks and repeated blanks can be kept as special characters in HTML text, so they are
    // folded to plain ones before comparing.
    EXPECT_EQ(shown.toPlainText().replace(QChar::LineSeparator, u'\n').replace(QChar::Nbsp, u' '),
        QStringLiteral("# Stand-up\n- with  Ana  <i>now</i>"));

    click(named(QStringLiteral("declineButton")));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(session.messages().at(0).action->responded);
    EXPECT_EQ(shownState(), QStringLiteral("emptyState"));
}

TEST_F(ContextBubbleViewDesktop, TheRecordingStateCountsCapturesAndTheStopHintShowsOnlyWhileRecording)
{
    showBubble();
    // the bubble came up empty and asked to be minimized once
    EXPECT_EQ(callsWhenShown, QStringList { QStringLiteral("minimize") });
    session.setRecording(true);
    settle();
    ASSERT_EQ(shownState(), QStringLiteral("recordingState"));
    EXPECT_EQ(named<QLabel>(QStringLiteral("recordingTitle"))->text(), QStringLiteral("Recording..."));
    EXPECT_EQ(named<QLabel>(QStringLiteral("capturedCount"))->text(), QStringLiteral("Click windows to add context"));
    EXPECT_EQ(named<QLabel>(QStringLiteral("stopHint"))->text(),
        QStringLiteral("Press hotkey again to stop \u00B7 click windows to capture context"));
    // Its content plays no part here, only the number of pictures does.
    QImage picture(10, 10, QImage::Format_RGB32);
    session.setCapturedScreenshots({ picture });
    settle();
    // One capture takes the singular and two take the plural, so both wordings are checked.
    EXPECT_EQ(named<QLabel>(QStringLiteral("capturedCount"))->text(), QStringLiteral("1 context captured"));
    session.setCapturedScreenshots({ picture, picture });
    settle();
    EXPECT_EQ(named<QLabel>(QStringLiteral("capturedCount"))->text(), QStringLiteral("2 contexts captured"));
    EXPECT_TRUE(bubble->state().isPulsing());
    saveScreenshot(host->grab(), QStringLiteral("ContextBubbleView-recording"));

    session.setRecording(false);
    session.setTranscribing(true);
    settle();
    EXPECT_EQ(named<QLabel>(QStringLiteral("recordingTitle"))->text(), QStringLiteral("Transcribing..."));
    // The count and the hint are gone, not just hidden: the lookup finds no such child while
    // transcribing.
    EXPECT_EQ(named(QStringLiteral("capturedCount")), nullptr);
    EXPECT_EQ(named(QStringLiteral("stopHint")), nullptr);
    click(named(QStringLiteral("minimizeButton")));
    // The list was empty since the bubble was shown, so this one entry comes from the click.
    EXPECT_EQ(hooks.calls, QStringList { QStringLiteral("minimize") });

    session.setTranscribing(false);
    session.setProcessing(true);
    settle();
    ASSERT_EQ(shownState(), QStringLiteral("processingState"));
    EXPECT_EQ(named<QLabel>(QStringLiteral("processingText"))->text(), QStringLiteral("Chatting with Zo..."));
}

// Between "Transcribing..." and the review the spoken command is cleaned up (seconds with the local
// model): the bubble keeps its working state meanwhile and never asks to be minimized.
TEST_F(ContextBubbleViewDesktop, TheBubbleKeepsTranscribingThroughTheCommandsCleanup)
{
    showBubble();
    // Answers at once with a finished future, so the only wait left in this test is the cleanup.
    session.transcriber = [](std::vector<float>) {
        return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("take a note")));
    };
    // Shared, because the provider hands out its future while the test decides when to finish it.
    auto cleanup = std::make_shared<QPromise<QString>>();
    session.updateCleanupProvider([cleanup](const QString&) {
        // Marks the future as started, which the test waits for below. As it isn't finished here,
        // the cleanup stays open as long as the test wants.
        cleanup->start();
        return cleanup->future();
    });
    session.setRecording(true);
    settle();
    session.setRecording(false);
    QFuture<void> done = session.processRecording({ 0.1F, 0.2F });
    // Once this holds, the transcription is over and the cleanup has been called, which is the gap
    // this test is about.
    ASSERT_TRUE(spinUntil([&] { return cleanup->future().isStarted(); }));
    settle();
    // Extra time for a late request to minimize, which would otherwise come after the checks.
    xtestpointer::pumpEvents(300);
    EXPECT_EQ(shownState(), QStringLiteral("recordingState"));
    ASSERT_NE(named<QLabel>(QStringLiteral("recordingTitle")), nullptr);
    EXPECT_EQ(named<QLabel>(QStringLiteral("recordingTitle"))->text(), QStringLiteral("Transcribing..."));
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_TRUE(hooks.calls.isEmpty()) << hooks.calls.join(u',').toStdString();

    // The result has to be added before finish(), as a finished promise takes no more results.
    cleanup->addResult(QStringLiteral("Take a note."));
    cleanup->finish();
    ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));
    settle();
    EXPECT_EQ(shownState(), QStringLiteral("contextReview"));
    EXPECT_TRUE(hooks.calls.isEmpty()) << "the review followed the working state directly";
}

TEST_F(ContextBubbleViewDesktop, TheReviewIsDrawnInEachTheme)
{
    hooks.trello = true;
    showBubble();
    review(QStringLiteral("Copy the meeting link for tomorrow"),
        QStringLiteral("Calendar\nhttps://meet.example.org/abc-defg\nStand-up 9:30"));
    // No key was pressed: for this command the review opens with Copy highlighted, at index 2 of
    // the three buttons.
    ASSERT_EQ(bubble->state().selectedActionIndex(), 2);
    for (const QString& theme : { QStringLiteral("current"), QStringLiteral("windows95"), QStringLiteral("space") }) {
        defaults->set(QStringLiteral("appTheme"), theme);
        bubble->update();
        ASSERT_TRUE(spinUntil([&] { return rawValue(bubble->drawnTheme().id) == theme; })) << theme.toStdString();
        settle();
        const ContextBubbleView::Palette palette = ContextBubbleView::paletteFor(AppTheme::resolve(theme));
        // Looked up again for each theme, because the buttons are made anew when the theme changes
        // and an older pointer would no longer be valid.
        auto* selected = selectedButton();
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->text(), QStringLiteral("Copy"));
        // the picture of the selected button: its fill is the accent
        const QImage drawn = selected->grab().toImage();
        // The pixel is in the middle across but only 3 down from the top, so it hits the fill
        // above the button's text.
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, 3).rgb(), ThemeColors::color(palette.accent).rgb())
            << theme.toStdString();
        EXPECT_TRUE(saveScreenshot(host->grab(), QStringLiteral("ContextBubbleView-review-") + theme));
    }
    // a value no theme has is drawn as the current theme
    defaults->set(QStringLiteral("appTheme"), QStringLiteral("bogus"));
    bubble->update();
    ASSERT_TRUE(spinUntil([&] { return bubble->drawnTheme().id == AppThemeID::current; }));
}

TEST_F(ContextBubbleViewDesktop, EveryTextOfEveryStateKeepsItsContrastInEveryTheme)
{
    // The helper shows the bubble itself, and a failure prints the low texts one per line with
    // theme and state.
    const QStringList low = lowContrastInEveryState(QStringLiteral("ContextBubbleView-contrast"));
    EXPECT_TRUE(low.isEmpty()) << low.join(u'\n').toStdString();
}

TEST_F(ContextBubbleViewDesktop, EveryTextOfEveryStateKeepsItsContrastOnADarkDesktopPalette)
{
    // Made before the helper builds the bubble, so its widgets come up under the dark palette,
    // which stays in force until the test ends.
    const darkpalette::Scoped dark;
    const QStringList low = lowContrastInEveryState(QStringLiteral("ContextBubbleView-contrast-dark-palette"));
    EXPECT_TRUE(low.isEmpty()) << low.join(u'\n').toStdString();
}

using artworkprobe::holdsOrange;

// The logos inside a widget, in layout order (SaffelLogo has no meta-object of its own: found by name).
QList<SaffelLogo*> logosIn(const QWidget* widget)
{
    QList<SaffelLogo*> logos;
    for (QWidget* found : widget->findChildren<QWidget*>(QStringLiteral("saffelLogo"))) {
        // qobject_cast would need a meta-object, so the plain C++ cast is used. A widget that has
        // the name but another type is left out.
        if (auto* logo = dynamic_cast<SaffelLogo*>(found)) {
            logos << logo;
        }
    }
    return logos;
}

TEST_F(ContextBubbleViewDesktop, EveryStateAndSendToZoShowTheMascotAtItsSize)
{
    showBubble();
    QStringList promptLog;
    struct Case {
        QString name;
        std::function<void()> enter;
        QList<int> sizes; // of the logos the state shows, in layout order
    };
    // These cases also build on each other: each one from the second on clears the flag set before
    // it, so they have to run in this order.
    const QList<Case> cases {
        { QStringLiteral("recording"), [&] { session.setRecording(true); }, { 24 } },
        { QStringLiteral("review"),
            [&] {
                session.setRecording(false);
                review(
                    QStringLiteral("Draft a reply to Anna"), QStringLiteral("Mail\nAnna: are we still on for Friday?"));
            },
            { 28, 14 } },
        { QStringLiteral("processing"),
            [&] {
                session.setReviewingContext(false);
                session.setProcessing(true);
            },
            { 64 } },
        { QStringLiteral("meeting-prompt"),
            [&] {
                session.setProcessing(false);
                session.setMessages({ bubbletest::prompt(
                    QStringLiteral("Looks like you're on a call. Want me to transcribe it?"), &promptLog) });
            },
            { 40 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        c.enter();
        settle();
        QList<int> sizes;
        // Looks only inside the state's own widget, so a logo elsewhere in the bubble wouldn't
        // count.
        for (SaffelLogo* logo : logosIn(bubble->stateWidget())) {
            sizes << logo->logoSize();
            EXPECT_TRUE(logo->drawsImage());
            EXPECT_EQ(logo->size(), QSize(logo->logoSize(), logo->logoSize()));
            EXPECT_TRUE(holdsOrange(logo->grab().toImage())) << "the mascot is drawn, not the emoji";
        }
        // Comparing the whole list checks the number of logos and their order as well as the
        // sizes.
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_TRUE(saveScreenshot(host->grab(), QStringLiteral("ContextBubbleView-mascot-") + c.name));
    }
}

TEST_F(ContextBubbleViewDesktop, WithoutTheMascotEveryLogoIsTheEmoji)
{
    // Must exist before the bubble is shown, so that its logos are made without the artwork, and
    // it has to stay alive to the end of the test.
    const AppArtwork::Testing::WithoutMascot missing;
    showBubble();
    review(QStringLiteral("Draft a reply to Anna"), std::nullopt);
    const auto logos = logosIn(bubble->stateWidget());
    // The review has two logos, a large one and the small one on "Send to Zo". The check also
    // guards the two index accesses below.
    ASSERT_EQ(logos.size(), 2);
    for (SaffelLogo* logo : logos) {
        EXPECT_FALSE(logo->drawsImage());
        EXPECT_FALSE(holdsOrange(logo->grab().toImage()));
    }
    // 0.7 × 28 and 0.7 × 14 ("Send to Zo")
    EXPECT_EQ(logos[0]->emojiPixelSize(), 20);
    // The sizes are rounded and not cut off: 19.6 becomes 20 and 9.8 becomes 10.
    EXPECT_EQ(logos[1]->emojiPixelSize(), 10);
    EXPECT_TRUE(saveScreenshot(host->grab(), QStringLiteral("ContextBubbleView-mascot-fallback")));
}
