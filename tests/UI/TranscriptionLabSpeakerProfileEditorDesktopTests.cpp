/*
 * Drives the speaker profile editor with real pointer and keyboard input and checks which closures
 * it calls, in which order and with what values. The editor doesn't store a change itself: it
 * reports the wish through a closure and goes on showing the profile it was given until
 * setProfile() hands it a new one. The tests therefore act as the page, first reading the recorded
 * calls and then passing in the stored result. Each test has to call open() before it touches the
 * editor.
 */
#include "UI/SettingsWindow/TranscriptionLabSpeakerProfileEditor.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UI/LabViewTestWindow.h"
#include "UI/Screenshots.h"
#include "support/EventLoop.h"
#include "support/XTestPointer.h"

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fixed ids keep the recorded strings predictable. In the picker Ann is entry 1 and Bob entry 2,
// after the entry for no voice at 0.
const QUuid annVoice(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid bobVoice(QStringLiteral("22222222-2222-4222-8222-222222222222"));

RecognizedVoiceProfile editorVoice(const QUuid& id, const char* name)
{
    RecognizedVoiceProfile voice;
    voice.id = id;
    voice.displayName = QString::fromUtf8(name);
    voice.updateCount = 1;
    return voice;
}

// One speaker editor in a test window, every closure recorded in order.
class SpeakerEditorFixture : public ::testing::Test {
protected:
    // Builds the editor for "Speaker 1", linked to Ann's voice or to none. It returns void because
    // a fatal gtest assertion needs that, and such a failure leaves just this helper, not the
    // calling test.
    void open(bool linked, bool showsGlobalUpdate = true)
    {
        profile.entryID = QUuid(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
        profile.speakerID = QStringLiteral("Speaker 1");
        profile.displayName = QStringLiteral("Speaker 1");
        profile.evidenceTranscript = QStringLiteral("so what I was saying is");
        if (linked) {
            profile.recognizedVoiceID = annVoice;
        }
        // The four closures write to one list with a prefix each, so a test can check the order
        // between different kinds of call. An empty optional means the voice is to be unlinked and
        // is recorded as "voice:none".
        editor = new TranscriptionLabSpeakerProfileEditor(
            profile, QStringLiteral("Speaker 1"), { editorVoice(annVoice, "Ann"), editorVoice(bobVoice, "Bob") },
            showsGlobalUpdate, [this](const QString& name) { calls.push_back("name:" + name.toStdString()); },
            [this](bool isMe) { calls.push_back(isMe ? "isMe:true" : "isMe:false"); },
            [this](std::optional<QUuid> voice) {
                calls.push_back(voice ? "voice:" + voice->toString(QUuid::WithoutBraces).toStdString() : "voice:none");
            },
            [this] { calls.push_back("update"); });
        window = std::make_unique<LabViewTestWindow>(editor);
        ASSERT_TRUE(window->isReady());
    }

    // Clicks into the field instead of calling setFocus, so focus arrives the way a user would
    // cause it.
    void focusNameField()
    {
        ASSERT_TRUE(clickIntoField(editor->nameField()));
        ASSERT_TRUE(editor->isNameFieldFocused());
    }

    void replaceName(const QByteArray& text)
    {
        ASSERT_TRUE(replaceFieldText(editor->nameField(), keyboard, text)) << editor->nameField()->text().toStdString();
    }

    void leaveWithTab() { ASSERT_TRUE(tabOutOf(editor->nameField(), keyboard)); }

    // declared first: the records outlive the window
    std::vector<std::string> calls;
    TranscriptionLabSpeakerProfile profile;
    TranscriptionLabSpeakerProfileEditor* editor = nullptr;
    std::unique_ptr<LabViewTestWindow> window;
    XTestKeyboard keyboard;
};

using TranscriptionLabSpeakerProfileEditorDesktop = SpeakerEditorFixture;

TEST_F(TranscriptionLabSpeakerProfileEditorDesktop, ATypedNameIsSentBeforeTheGlobalVoicePrintUpdate)
{
    open(true);
    ASSERT_TRUE(editor->updateGlobalVoiceButton()->isVisible());
    EXPECT_EQ(editor->updateGlobalVoiceButton()->text(), QStringLiteral("Update global voice print"));
    focusNameField();
    replaceName("Ann");
    EXPECT_THAT(calls, IsEmpty()) << "typing alone sends nothing";
    // The click takes the focus out of the name field, and the pending name has to be reported
    // before the button's own action.
    clickAt(editor->updateGlobalVoiceButton()->mapToGlobal(editor->updateGlobalVoiceButton()->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return calls.size() >= 2; }));
    // The wait ends at two calls; handling the remaining events gives a surplus third one the
    // chance to show up before the exact comparison.
    drainEvents();
    EXPECT_THAT(calls, ElementsAre("name:Ann", "update"));
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("lab-speaker-editor")));
}

TEST_F(TranscriptionLabSpeakerProfileEditorDesktop, ClearingTheNameAndPressingTabSendsTheEmptyName)
{
    open(false);
    focusNameField();
    replaceName("");
    leaveWithTab();
    // An empty name differs from the stored "Speaker 1", so it is reported like any other change
    // and not swallowed.
    EXPECT_THAT(calls, ElementsAre("name:"));
}

TEST_F(TranscriptionLabSpeakerProfileEditorDesktop, ANameTypedWithSpacesIsSentAsTypedOnReturn)
{
    open(false);
    focusNameField();
    replaceName("  Ann  ");
    // Return sends the name without the field being left, and the surrounding spaces are not
    // trimmed by the editor.
    keyboard.tapKeysym(XK_Return);
    ASSERT_TRUE(spinUntil([&] { return !calls.empty(); }));
    EXPECT_THAT(calls, ElementsAre("name:  Ann  "));
}

TEST_F(TranscriptionLabSpeakerProfileEditorDesktop, LeavingTheFieldWithTheStoredNameSendsNothingAlsoAfterRefocusing)
{
    open(false);
    focusNameField();
    leaveWithTab();
    focusNameField();
    // Typing the stored name again is an edit that changes nothing. Sending depends on comparing
    // the text with the stored name, not on whether keys were pressed.
    replaceName("Speaker 1");
    leaveWithTab();
    EXPECT_THAT(calls, IsEmpty());
    EXPECT_FALSE(editor->isNameFieldFocused());
}

TEST_F(TranscriptionLabSpeakerProfileEditorDesktop, TheNoVoiceEntryAndSplitEachUnlinkAndAVoiceEntryLinksIt)
{
    open(true);
    QComboBox* picker = editor->voicePicker();
    EXPECT_EQ(picker->currentText(), QStringLiteral("Ann"));
    EXPECT_EQ(picker->itemText(0), QStringLiteral("No reusable voice print"));
    EXPECT_TRUE(editor->findChild<QLabel*>(QStringLiteral("reusableVoicePrintBadge"))->isVisible());
    // Opens the list with a click and picks a row with another. Waiting for the list to show makes
    // the row's position valid, and waiting for it to close keeps the next click from landing on
    // it.
    const auto pick = [&](int index) {
        clickAt(picker->mapToGlobal(picker->rect().center()));
        ASSERT_TRUE(spinUntil([&] { return picker->view()->isVisible(); }));
        const QRect item = picker->view()->visualRect(picker->model()->index(index, 0));
        // visualRect() is relative to the view's viewport, so the viewport and not the view maps
        // it to the screen.
        clickAt(picker->view()->viewport()->mapToGlobal(item.center()));
        ASSERT_TRUE(spinUntil([&] { return !picker->view()->isVisible(); }));
        drainEvents();
    };
    pick(0);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
    // the picker keeps showing the stored link until the page answers
    EXPECT_EQ(picker->currentText(), QStringLiteral("Ann"));

    QPushButton* split = editor->splitButton();
    EXPECT_EQ(split->text(), QStringLiteral("Split"));
    // Split can still be clicked after the first unlink because the editor has not been given a
    // new profile and still shows a linked speaker.
    clickAt(split->mapToGlobal(split->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 2; }));

    // Entry 2 is Bob, so this reports a different voice while Ann is still the link shown.
    pick(2);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 3; }));
    EXPECT_THAT(calls,
        ElementsAre("voice:none", "voice:none", "voice:" + bobVoice.toString(QUuid::WithoutBraces).toStdString()));

    // once the page stores the split, the card shows an unlinked speaker
    TranscriptionLabSpeakerProfile unlinked = editor->profile();
    unlinked.recognizedVoiceID.reset();
    // Plays the page's answer. Without a link the picker falls back to entry 0, both voice buttons
    // disappear and the note about a local label takes their place.
    editor->setProfile(unlinked);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_FALSE(split->isVisible());
    EXPECT_FALSE(editor->updateGlobalVoiceButton()->isVisible());
    EXPECT_TRUE(editor->findChild<QLabel*>(QStringLiteral("recordingLocalLabelNote"))->isVisible());
}

TEST_F(TranscriptionLabSpeakerProfileEditorDesktop, TheCheckBoxSendsTheNewValueAndShowsTheStoredOne)
{
    open(false);
    QCheckBox* isMe = editor->isMeCheckBox();
    EXPECT_EQ(isMe->text(), QStringLiteral("This is me"));
    // Clicks near the left end at mid height, where the box itself is, as the widget may be wider
    // than its text.
    clickAt(isMe->mapToGlobal(QPoint(8, isMe->height() / 2)));
    ASSERT_TRUE(spinUntil([&] { return !calls.empty(); }));
    EXPECT_THAT(calls, ElementsAre("isMe:true"));
    // The click reports true but the box returns to the stored value; it turns checked once
    // setProfile() brings a profile with isMe set.
    EXPECT_FALSE(isMe->isChecked());
    TranscriptionLabSpeakerProfile stored = editor->profile();
    stored.isMe = true;
    editor->setProfile(stored);
    EXPECT_TRUE(isMe->isChecked());
}

TEST_F(TranscriptionLabSpeakerProfileEditorDesktop, AnOutsideRenameReplacesTheDraftAndSendsNothing)
{
    open(false);
    // Changes a copy of the editor's profile, so the rename reaches the editor through
    // setProfile() alone.
    TranscriptionLabSpeakerProfile renamed = editor->profile();
    renamed.displayName = QStringLiteral("Bea");
    editor->setProfile(renamed);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Bea"));
    EXPECT_EQ(editor->draftDisplayName(), QStringLiteral("Bea"));
    // Lets any delayed reaction to the new text run first, so that the empty list means nothing
    // was sent.
    drainEvents();
    EXPECT_THAT(calls, IsEmpty());
}

} // namespace
