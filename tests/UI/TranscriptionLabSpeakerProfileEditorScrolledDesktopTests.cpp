// A speaker card inside a scrolling page, as the settings window shows it: a press on one of the
// card's buttons hands the keyboard focus to the scroll area before the button acts.
#include "UI/SettingsWindow/TranscriptionLabSpeakerProfileEditor.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "UI/LabViewTestWindow.h"
#include "support/EventLoop.h"
#include "support/XTestPointer.h"

using namespace std::chrono_literals;

namespace {

class ScrolledSpeakerCardRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        TranscriptionLabSpeakerProfile profile;
        profile.entryID = QUuid(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
        profile.speakerID = QStringLiteral("S1");
        profile.displayName = QStringLiteral("Ann");
        profile.recognizedVoiceID = QUuid(QStringLiteral("11111111-1111-4111-8111-111111111111"));
        card = new ::TranscriptionLabSpeakerProfileEditor(
            profile, QStringLiteral("Ann"), {}, true, [this](const QString& name) { calls << QStringLiteral("name ") + name; }, {}, {},
            [this] { calls << QStringLiteral("update"); });
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(card);
        scroll->setMinimumHeight(260);
        window = std::make_unique<LabViewTestWindow>(scroll);
        ASSERT_TRUE(window->isReady());
    }

    void click(QWidget* widget)
    {
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        clickAt(widget->mapToGlobal(widget->rect().center()));
        xtestpointer::pumpEvents();
        drainEvents();
    }

    // declared first: the records outlive the window
    QStringList calls;
    ::TranscriptionLabSpeakerProfileEditor* card = nullptr;
    std::unique_ptr<LabViewTestWindow> window;
    XTestKeyboard keyboard;
};

using TranscriptionLabSpeakerProfileEditor = ScrolledSpeakerCardRig;

TEST_F(TranscriptionLabSpeakerProfileEditor, AButtonPressThatTakesTheFocusSendsTheTypedNameOnceBeforeTheUpdate)
{
    ASSERT_TRUE(clickIntoField(card->nameField()));
    ASSERT_TRUE(replaceFieldText(card->nameField(), keyboard, "Ann Lee"));
    click(card->updateGlobalVoiceButton());
    ASSERT_TRUE(spinUntil([&] { return calls.contains(QStringLiteral("update")); }, 5s));
    EXPECT_FALSE(card->nameField()->hasFocus()) << "the press moved the focus out of the field";
    EXPECT_EQ(calls, (QStringList{QStringLiteral("name Ann Lee"), QStringLiteral("update")}));

    // the page never answered with the new name: coming back and leaving sends nothing again,
    // typing another name does
    ASSERT_TRUE(clickIntoField(card->nameField()));
    ASSERT_TRUE(tabOutOf(card->nameField(), keyboard));
    EXPECT_EQ(calls.size(), 2);
    ASSERT_TRUE(clickIntoField(card->nameField()));
    ASSERT_TRUE(replaceFieldText(card->nameField(), keyboard, "Ann Lee-Smith"));
    ASSERT_TRUE(tabOutOf(card->nameField(), keyboard));
    EXPECT_EQ(calls.value(2), QStringLiteral("name Ann Lee-Smith"));
}

}  // namespace
