/*
 * Drives the editor of one recognized voice with the real keyboard and pointer and checks what it
 * reports back. The editor stores nothing itself: a rename or a tick goes out as a changed copy
 * through one callback, an unlink through another, and the fixture collects both in lists. The
 * tests play the part of the page that owns the data, handing a stored voice back with
 * setProfile() where the story needs it. A pinned clock makes the time of a change exact, so whole
 * records can be compared.
 */
#include "UI/SettingsWindow/RecognizedVoiceLinkedSpeakerProfileRow.h"
#include "UI/SettingsWindow/RecognizedVoiceProfileEditor.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "UI/LabViewTestWindow.h"
#include "UI/Screenshots.h"
#include "support/EventLoop.h"
#include "support/XTestPointer.h"

using namespace std::chrono_literals;

namespace {

// Later than the creation time the fixture gives the voice, so a change that forgot to set its
// time would not compare equal.
const QDateTime pinnedNow = QDateTime(QDate(2026, 3, 5), QTime(9, 30), Qt::UTC);

// Builds a speaker print tied to the fixture's voice. The speaker ID serves as display name too,
// and the evidence may be empty, which leaves its row without an evidence label.
TranscriptionLabSpeakerProfile linkedSpeaker(const char* entryID, const char* speakerID, const char* evidence)
{
    TranscriptionLabSpeakerProfile profile;
    profile.entryID = QUuid(QString::fromLatin1(entryID));
    profile.speakerID = QString::fromUtf8(speakerID);
    profile.displayName = profile.speakerID;
    profile.recognizedVoiceID = QUuid(QStringLiteral("11111111-1111-4111-8111-111111111111"));
    profile.evidenceTranscript = QString::fromUtf8(evidence);
    return profile;
}

// One voice editor in a test window with a pinned clock, every change and unlink kept.
class VoiceEditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same ID that linkedSpeaker() puts in each print, so the prints belong to this voice.
        voice.id = QUuid(QStringLiteral("11111111-1111-4111-8111-111111111111"));
        voice.displayName = QStringLiteral("Voice 1");
        // A vector of length one: 0.36 + 0.64 = 1.
        voice.embedding = { 0.6f, 0.8f };
        voice.updateCount = 1;
        voice.createdAt = QDateTime(QDate(2026, 1, 2), QTime(8, 0), Qt::UTC);
        voice.updatedAt = voice.createdAt;
        voice.evidenceTranscript = QStringLiteral("latest words");
        linked = { linkedSpeaker("3f2504e0-4f89-11d3-9a0c-0305e82c3301", "Speaker 1", "first words"),
            linkedSpeaker("9a7b1c20-0000-4000-8000-000000000001", "Speaker 2", "") };
        editor = new RecognizedVoiceProfileEditor(
            voice, linked, [this](const RecognizedVoiceProfile& changed) { changes.push_back(changed); },
            [this](const TranscriptionLabSpeakerProfile& profile) { unlinked.push_back(profile); });
        // Set before any input, so that no change can carry the real time.
        editor->setClock([] { return pinnedNow; });
        window = std::make_unique<LabViewTestWindow>(editor);
        ASSERT_TRUE(window->isReady());
    }

    void focusNameField()
    {
        ASSERT_TRUE(clickIntoField(editor->nameField()));
        ASSERT_TRUE(editor->isNameFieldFocused());
    }

    void replaceName(const QByteArray& text)
    {
        ASSERT_TRUE(replaceFieldText(editor->nameField(), keyboard, text)) << editor->nameField()->text().toStdString();
    }

    // declared first: the records outlive the window
    std::vector<RecognizedVoiceProfile> changes;
    std::vector<TranscriptionLabSpeakerProfile> unlinked;
    RecognizedVoiceProfile voice;
    QList<TranscriptionLabSpeakerProfile> linked;
    RecognizedVoiceProfileEditor* editor = nullptr;
    std::unique_ptr<LabViewTestWindow> window;
    XTestKeyboard keyboard;
};

using RecognizedVoiceProfileEditorDesktop = VoiceEditorFixture;

TEST_F(RecognizedVoiceProfileEditorDesktop, ANameWithSpacesIsSavedTrimmedOnReturnWithThePinnedTime)
{
    EXPECT_EQ(editor->nameField()->accessibleName(), QStringLiteral("Recognized voice name"));
    focusNameField();
    replaceName("  Ann  ");
    keyboard.tapKeysym(XK_Return);
    // Typing alone need not report anything; the wait is for the change that Return sends.
    ASSERT_TRUE(spinUntil([&] { return !changes.empty(); }));
    ASSERT_EQ(changes.size(), 1u);
    // Starts from the full stored voice and alters two fields, so the comparison also fails if the
    // editor drops or changes another one.
    RecognizedVoiceProfile expected = voice;
    expected.displayName = QStringLiteral("Ann");
    expected.updatedAt = pinnedNow;
    EXPECT_EQ(changes[0], expected);

    // the page stores it and hands the voice back: leaving the field then saves nothing more
    editor->setProfile(changes[0]);
    // The stored name is now "Ann", the same as the draft, so losing the focus finds nothing to
    // save. Without the voice handed back, the editor would still hold "Voice 1" as the stored
    // name.
    ASSERT_TRUE(tabOutOf(editor->nameField(), keyboard));
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Ann"));
}

TEST_F(RecognizedVoiceProfileEditorDesktop, AClearedNameLeftWithTabSendsNothingAndShowsTheStoredName)
{
    focusNameField();
    replaceName("   ");
    keyboard.tapKeysym(XK_Tab);
    // Spaces alone count as no name: the field goes back to the stored one instead of sending an
    // empty one.
    ASSERT_TRUE(spinUntil([&] { return editor->nameField()->text() == QStringLiteral("Voice 1"); }));
    EXPECT_FALSE(editor->nameField()->hasFocus());
    EXPECT_EQ(editor->draftDisplayName(), QStringLiteral("Voice 1"));
    // Lets a change that is still on its way arrive before the list is checked for being empty.
    drainEvents();
    EXPECT_TRUE(changes.empty());
}

TEST_F(RecognizedVoiceProfileEditorDesktop, AnOutsideRenameReplacesAnUntouchedDraftButKeepsATypedOne)
{
    RecognizedVoiceProfile renamed = voice;
    renamed.displayName = QStringLiteral("Bea");
    // Nothing has been typed yet, so both the field and the draft follow the new name.
    editor->setProfile(renamed);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Bea"));
    EXPECT_EQ(editor->draftDisplayName(), QStringLiteral("Bea"));

    // a save that leaves the name alone does not touch what is being typed
    focusNameField();
    replaceName("Cy");
    RecognizedVoiceProfile counted = renamed;
    // Only the count differs, from 1 to 2, while the name stays "Bea". The typed "Cy" must
    // survive, and the matches label shows that the rest of the voice was still taken over.
    counted.updateCount = 2;
    editor->setProfile(counted);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Cy"));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("voiceMatches"))->text(), QStringLiteral("2 matches"));
}

TEST_F(RecognizedVoiceProfileEditorDesktop, TheIsMeBoxSendsAWholeCopyWithThePinnedTime)
{
    QCheckBox* isMe = editor->isMeCheckBox();
    // Aims 8 pixels from the left edge, at the box itself, as the middle of the widget may lie
    // beyond its label.
    clickAt(isMe->mapToGlobal(QPoint(8, isMe->height() / 2)));
    ASSERT_TRUE(spinUntil([&] { return !changes.empty(); }));
    RecognizedVoiceProfile expected = voice;
    expected.isMe = true;
    expected.updatedAt = pinnedNow;
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], expected);
    EXPECT_FALSE(isMe->isChecked()) << "the box shows the stored flag until the page answers";
}

TEST_F(RecognizedVoiceProfileEditorDesktop, AnUnlinkButtonSendsItsRowsProfile)
{
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("voiceLinkedCount"))->text(),
        QStringLiteral("2 linked speaker prints"));
    // The list starts folded, so the rows must be opened before a button in them can be clicked.
    EXPECT_FALSE(editor->linkedSpeakersList()->isVisible());
    QToolButton* toggle = editor->linkedSpeakersToggle();
    clickAt(toggle->mapToGlobal(toggle->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return editor->linkedSpeakersList()->isVisible(); }));
    EXPECT_TRUE(editor->showsLinkedSpeakerProfiles());
    // The opened list needs more height than the window had; without this the second row could lie
    // outside it, out of the pointer's reach.
    window->window()->resize(window->window()->width(), window->window()->sizeHint().height());

    const auto rows = editor->findChildren<RecognizedVoiceLinkedSpeakerProfileRow*>();
    ASSERT_EQ(rows.size(), 2);
    // The row shows the first eight digits of the entry ID in capitals: 9a7b1c20-0000-… becomes
    // 9A7B1C20.
    EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("linkedSpeakerEntry"))->text(), QStringLiteral("9A7B1C20"));
    EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("linkedSpeakerEvidence")), nullptr);
    QPushButton* unlink = rows[1]->unlinkButton();
    // isVisible() stays true for a widget that lies beyond the window's edge, so the middle of the
    // button is also checked against the window's own area.
    ASSERT_TRUE(spinUntil([&] {
        return unlink->isVisible()
            && window->window()->rect().contains(unlink->mapTo(window->window(), unlink->rect().center()));
    }));
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("lab-voice-editor")));
    clickAt(unlink->mapToGlobal(unlink->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return !unlinked.empty(); }));
    // Gives a second, unwanted report time to show up before the count is checked.
    drainEvents();
    ASSERT_EQ(unlinked.size(), 1u);
    // The second row is used on purpose: a button that sent the first print, whatever its row,
    // would fail here.
    EXPECT_EQ(unlinked[0], linked[1]);
    EXPECT_TRUE(changes.empty());
}

} // namespace
