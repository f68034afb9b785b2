// The Recognized Voices page over the application's two voice stores in a temporary home, driven
// with the real pointer and keyboard: the empty and failed states, a voice print's facts and
// linked speakers, renames and "This is me" saved through the page, unlinking, and a failed save.
#include "UI/SettingsWindow/SettingsViewRecognizedVoices.h"

#include "App/AppStateTestRig.h"
#include "App/SettingsWindow/SettingsViewLab.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "SpeakerIdentity/RecognizedVoiceStore.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfileStore.h"
#include "Support/UuidString.h"
#include "UI/SettingsWindow/RecognizedVoiceLinkedSpeakerProfileRow.h"
#include "UI/SettingsWindow/RecognizedVoiceProfileEditor.h"

#include "LabViewTestWindow.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A fixed UTC moment that serves as the page's clock and as the base of the seeded dates. Ada was
// updated two days before it and Ben three, so a save made through the page stands out by carrying
// exactly this time.
const QDateTime voicesPageNow = QDateTime(QDate(2026, 4, 1), QTime(12, 0), Qt::UTC);
const QUuid voiceAdaID(QStringLiteral("A0000000-0000-4000-8000-00000000000A"));
const QUuid voiceBenID(QStringLiteral("B0000000-0000-4000-8000-00000000000B"));
// The linked speaker row is expected to show the first eight characters of this ID, 3F2504E0, as
// the recording's short name.
const QUuid voicesEntryID(QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));

// Builds a voice with a creation time one day before its update time and a transcript derived from
// its name, so two voices differ in their evidence too. The embedding has length one, since 0.36 +
// 0.64 = 1.
RecognizedVoiceProfile pageVoice(const QUuid& id, const QString& name, qint64 matches, const QDateTime& updatedAt)
{
    RecognizedVoiceProfile voice;
    voice.id = id;
    voice.displayName = name;
    voice.embedding = { 0.6f, 0.8f };
    voice.updateCount = matches;
    voice.createdAt = updatedAt.addDays(-1);
    voice.updatedAt = updatedAt;
    voice.evidenceTranscript = QStringLiteral("words of ") + name;
    return voice;
}

// Puts the page in a real window over the application's own stores, so a test can act through the
// widgets and then read the result back from disk. Tests store their data first, call open(), and
// then look cards up by voice ID.
class RecognizedVoicesPageRig : public appstatetest::AppStateRig {
protected:
    ~RecognizedVoicesPageRig() override
    {
        // The page is built over *lab, so the window showing it goes first and the lab second. The
        // last drain runs what either has queued while the base rig still exists, since the base
        // is destroyed after this body.
        window.reset();
        lab.reset();
        drainEvents();
    }

    // Ada (matched once, newest) with Speaker 2 of one recording linked, and Ben (matched 4 times).
    void storeTwoVoices()
    {
        // An application that a test has already built is kept. open() makes the same check, so
        // the page reads the very stores that were filled here.
        if (!appState) {
            build();
        }
        ASSERT_TRUE(appState->recognizedVoiceStore().upsert(
            pageVoice(voiceAdaID, QStringLiteral("Ada"), 1, voicesPageNow.addDays(-2))));
        ASSERT_TRUE(appState->recognizedVoiceStore().upsert(
            pageVoice(voiceBenID, QStringLiteral("Ben"), 4, voicesPageNow.addDays(-3))));
        // The link is held by the speaker's profile, not by the voice: recognizedVoiceID points at
        // Ada. That is why Ada's card counts one linked speaker print and Ben's counts none.
        TranscriptionLabSpeakerProfile speaker;
        speaker.entryID = voicesEntryID;
        speaker.speakerID = QStringLiteral("Speaker 2");
        speaker.displayName = QStringLiteral("Ada");
        speaker.recognizedVoiceID = voiceAdaID;
        speaker.evidenceTranscript = QStringLiteral("good morning everyone");
        ASSERT_TRUE(appState->transcriptionLabSpeakerProfileStore().upsert(speaker));
    }

    // The page over the settings view's lab share, loaded as selecting the page loads it.
    void open()
    {
        if (!appState) {
            build();
        }
        lab = std::make_unique<::SettingsViewLab>(SettingsWindowServices::of(*appState));
        // What a test wants the page to show at the start, including a damaged index file, has to
        // be in place before this load.
        lab->reloadRecognizedVoices();
        // The clock is passed in as a function, which lets the tests compare a saved updatedAt
        // with an exact value instead of a range.
        page = new ::SettingsViewRecognizedVoices(*lab, [] { return voicesPageNow; });
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        // The scroll area takes ownership of the page here, so the rig keeps plain pointers to
        // both and does not delete the page itself.
        scroll->setWidget(page);
        scroll->setMinimumHeight(700);
        window = std::make_unique<LabViewTestWindow>(scroll, 760);
        ASSERT_TRUE(window->isReady());
        drainEvents();
    }

    // Searches the page's current editors on each call and gives null when the voice has no card.
    // Comparing the result with a pointer taken earlier shows whether a save kept the card or
    // replaced it.
    RecognizedVoiceProfileEditor* card(const QUuid& id) const
    {
        for (auto* editor : page->editors()) {
            if (editor->profile().id == id) {
                return editor;
            }
        }
        return nullptr;
    }

    // A missing label gives an empty string, so a comparison with the expected text fails with a
    // readable message instead of following a null pointer.
    QString labelText(QWidget* within, const QString& objectName) const
    {
        auto* label = within->findChild<QLabel*>(objectName);
        return label != nullptr ? label->text() : QString();
    }

    // Clicks with the real pointer, so the widget has to be scrolled into view and the layout
    // settled before its position is mapped to the screen. A null widget ends this helper, but the
    // calling test goes on.
    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        scroll->ensureWidgetVisible(widget, 20, 20);
        drainEvents();
        // Waiting longer than the double-click interval keeps this click from being joined with
        // the previous one into a double click.
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        clickAt(widget->mapToGlobal(widget->rect().center()));
        xtestpointer::pumpEvents();
    }

    void focusName(RecognizedVoiceProfileEditor* editor)
    {
        ASSERT_NE(editor, nullptr);
        scroll->ensureWidgetVisible(editor->nameField(), 20, 20);
        drainEvents();
        ASSERT_TRUE(clickIntoField(editor->nameField()));
    }

    // Reads from the store and not from the card, so a test sees what was really saved. A voice
    // that is not found comes back as a default profile, whose empty name fails the name checks.
    RecognizedVoiceProfile storedVoice(const QUuid& id) const
    {
        const auto voices = appState->recognizedVoiceStore().loadProfiles();
        EXPECT_TRUE(voices.has_value());
        for (const auto& voice : voices.value_or(QList<RecognizedVoiceProfile>())) {
            if (voice.id == id) {
                return voice;
            }
        }
        return {};
    }

    std::unique_ptr<::SettingsViewLab> lab;
    ::SettingsViewRecognizedVoices* page = nullptr;
    QScrollArea* scroll = nullptr;
    std::unique_ptr<LabViewTestWindow> window;
    XTestKeyboard keyboard;
};

// The page's own parts (explanation, placeholder, error line) and the voice print cards on it.
using SettingsViewRecognizedVoices = RecognizedVoicesPageRig;
using RecognizedVoiceProfileEditor = RecognizedVoicesPageRig;

TEST_F(SettingsViewRecognizedVoices, WithoutVoicesThePlaceholderShowsBelowTheExplanation)
{
    open();
    auto* explanation = page->findChild<QLabel*>(QStringLiteral("recognizedVoicesExplanation"));
    ASSERT_NE(explanation, nullptr);
    EXPECT_EQ(explanation->text(),
        QStringLiteral(
            "Vornt Saffel auto-creates reusable voice prints from speaker-tagged lab reruns. Marking more than "
            "one voice print as \"This is me\" is allowed."));
    EXPECT_TRUE(page->emptyView()->isVisible());
    EXPECT_GE(page->emptyView()->height(), 280);
    EXPECT_GT(page->emptyView()->y(), explanation->geometry().bottom());
    EXPECT_EQ(labelText(page->emptyView(), QStringLiteral("recognizedVoicesEmptyTitle")),
        QStringLiteral("No Recognized Voices"));
    EXPECT_EQ(labelText(page->emptyView(), QStringLiteral("recognizedVoicesEmptyDescription")),
        QStringLiteral("Run speaker tagging in History to create reusable voice prints."));
    // Having no voices is a normal state, so the placeholder appears without the error line.
    EXPECT_FALSE(page->errorLabel()->isVisible());
    EXPECT_TRUE(page->editors().isEmpty());
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-recognized-voices-empty"));
}

TEST_F(SettingsViewRecognizedVoices, ALoadFailureShowsTheRedLineTogetherWithThePlaceholder)
{
    build();
    const QString index = appState->recognizedVoiceStore().indexPath();
    // Nothing has been stored yet and QFile does not create missing folders, so the index file's
    // folder is made first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(index).path()));
    QFile file(index);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // This is well-formed JSON with a number as the ID. The file can be read and parsed, yet its
    // entry is no usable voice, which separates a failed load from a store that is merely empty.
    file.write("[{\"id\": 42}]");
    file.close();
    open();
    EXPECT_TRUE(page->errorLabel()->isVisible());
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("Could not load recognized voices."));
    EXPECT_EQ(page->errorLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(page->emptyView()->isVisible());
    EXPECT_LT(page->errorLabel()->y(), page->emptyView()->y());
}

TEST_F(RecognizedVoiceProfileEditor, TwoVoicesShowTheirFactsAndExpandingListsTheLinkedSpeaker)
{
    storeTwoVoices();
    open();
    // The size check has to stop the test on failure, because the index and the card pointers
    // below rely on both editors being there.
    ASSERT_EQ(page->editors().size(), 2);
    EXPECT_EQ(page->editors()[0]->profile().id, voiceAdaID) << "the store's order: newest update first";
    auto* ada = card(voiceAdaID);
    auto* ben = card(voiceBenID);
    EXPECT_EQ(ada->nameField()->text(), QStringLiteral("Ada"));
    // The word after the match count stays plural even for one, while the linked count below
    // changes between \"print\" and \"prints\".
    EXPECT_EQ(labelText(ada, QStringLiteral("voiceMatches")), QStringLiteral("1 matches"));
    EXPECT_EQ(labelText(ada, QStringLiteral("voiceLinkedCount")), QStringLiteral("1 linked speaker print"));
    EXPECT_EQ(labelText(ben, QStringLiteral("voiceMatches")), QStringLiteral("4 matches"));
    EXPECT_EQ(labelText(ben, QStringLiteral("voiceLinkedCount")), QStringLiteral("0 linked speaker prints"));
    EXPECT_TRUE(labelText(ada, QStringLiteral("voiceUpdated")).startsWith(QStringLiteral("Updated ")));
    EXPECT_FALSE(ada->linkedSpeakersList()->isVisible()) << "the linked list starts collapsed";

    click(ada->linkedSpeakersToggle());
    // The rows are collected after the list has opened, so the search sees the expanded state.
    ASSERT_TRUE(spinUntil([&] { return ada->linkedSpeakersList()->isVisible(); }));
    const auto rows = ada->linkedSpeakersList()->findChildren<RecognizedVoiceLinkedSpeakerProfileRow*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(labelText(rows[0], QStringLiteral("linkedSpeakerID")), QStringLiteral("Speaker 2"));
    EXPECT_EQ(labelText(rows[0], QStringLiteral("linkedSpeakerEntry")), QStringLiteral("3F2504E0"));
    EXPECT_EQ(labelText(rows[0], QStringLiteral("linkedSpeakerEvidence")), QStringLiteral("good morning everyone"));
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-recognized-voices-cards"));
}

TEST_F(RecognizedVoiceProfileEditor, ANameWithSpacesIsStoredTrimmedOnceWithTheClocksTime)
{
    storeTwoVoices();
    open();
    // The spy starts after open(), so signals sent while the page was loading are not counted as
    // saves.
    QSignalSpy saves(lab.get(), &::SettingsViewLab::recognizedVoicesChanged);
    auto* ben = card(voiceBenID);
    focusName(ben);
    // Ben is given the name Ada already has. The save must go through, as names need not be unique
    // and voices are told apart by their IDs.
    ASSERT_TRUE(replaceFieldText(ben->nameField(), keyboard, "  Ada  "));
    keyboard.tapKeysym(XK_Return);
    ASSERT_TRUE(spinUntil([&] { return saves.count() == 1; }));
    drainEvents();
    const RecognizedVoiceProfile stored = storedVoice(voiceBenID);
    EXPECT_EQ(stored.displayName, QStringLiteral("Ada"));
    EXPECT_EQ(stored.updatedAt, voicesPageNow);
    EXPECT_EQ(stored.updateCount, 4) << "a rename keeps the counts";
    EXPECT_EQ(card(voiceBenID), ben) << "the card keeps its place";
    EXPECT_EQ(ben->nameField()->text(), QStringLiteral("Ada")) << "the field takes the saved name";

    // Return has already saved the name. Leaving the field is a second occasion to save, and the
    // count staying at one shows that an unchanged name is not written again.
    ASSERT_TRUE(tabOutOf(ben->nameField(), keyboard));
    drainEvents();
    EXPECT_EQ(saves.count(), 1) << "leaving the field afterwards saves nothing";
    EXPECT_FALSE(page->errorLabel()->isVisible());
}

TEST_F(RecognizedVoiceProfileEditor, ABlankNameRevertsAndTheStoredNameRetypedSavesNothing)
{
    struct Case {
        const char* shows;
        QByteArray typed;
        KeySym leaveWith;
    };
    // One case per way of leaving the field. Both must end with the field showing Ben, so the
    // second case starts from the same state as the first.
    const Case cases[]
        = { { "a blank name, then Tab", "   ", XK_Tab }, { "the stored name retyped, then Return", "Ben", XK_Return } };
    storeTwoVoices();
    open();
    QSignalSpy saves(lab.get(), &::SettingsViewLab::recognizedVoicesChanged);
    for (const auto& [shows, typed, leaveWith] : cases) {
        auto* ben = card(voiceBenID);
        focusName(ben);
        ASSERT_TRUE(replaceFieldText(ben->nameField(), keyboard, typed)) << shows;
        keyboard.tapKeysym(leaveWith);
        drainEvents();
        // There is no event to wait for when nothing should happen, so the loop runs another 100
        // ms to give a late save the chance to be counted.
        xtestpointer::pumpEvents(100);
        EXPECT_EQ(saves.count(), 0) << shows;
        EXPECT_EQ(ben->nameField()->text(), QStringLiteral("Ben")) << shows;
        // An unchanged time in the store, still three days back, shows that no write took place
        // even without a signal.
        EXPECT_EQ(storedVoice(voiceBenID).updatedAt, voicesPageNow.addDays(-3)) << shows;
    }
}

TEST_F(RecognizedVoiceProfileEditor, ThisIsMeIsSavedAndTwoVoicesMayBothCarryIt)
{
    storeTwoVoices();
    open();
    // Each click is followed by a wait for its own voice to be stored. Both voices are then read
    // again, which shows that marking Ben did not clear the mark on Ada.
    for (const QUuid& id : { voiceAdaID, voiceBenID }) {
        click(card(id)->isMeCheckBox());
        ASSERT_TRUE(spinUntil([&] { return storedVoice(id).isMe; }));
    }
    drainEvents();
    EXPECT_TRUE(storedVoice(voiceAdaID).isMe);
    EXPECT_TRUE(storedVoice(voiceBenID).isMe);
    EXPECT_EQ(storedVoice(voiceBenID).updatedAt, voicesPageNow);
    EXPECT_TRUE(card(voiceAdaID)->isMeCheckBox()->isChecked());
    EXPECT_TRUE(card(voiceBenID)->isMeCheckBox()->isChecked());
}

TEST_F(RecognizedVoiceProfileEditor, UnlinkClearsTheSpeakersLinkKeepsTheVoiceAndDropsTheRow)
{
    storeTwoVoices();
    open();
    // The unlink button sits inside the collapsed list, so the list must be opened before the
    // pointer can reach it.
    click(card(voiceAdaID)->linkedSpeakersToggle());
    ASSERT_TRUE(spinUntil([&] { return card(voiceAdaID)->linkedSpeakersList()->isVisible(); }));
    const auto rows = card(voiceAdaID)->linkedSpeakersList()->findChildren<RecognizedVoiceLinkedSpeakerProfileRow*>();
    ASSERT_EQ(rows.size(), 1);
    click(rows[0]->unlinkButton());
    // The card is looked up again on each pass, so the wait does not depend on a pointer taken
    // before the unlinking.
    ASSERT_TRUE(spinUntil([&] {
        return labelText(card(voiceAdaID), QStringLiteral("voiceLinkedCount"))
            == QStringLiteral("0 linked speaker prints");
    }));
    drainEvents();
    const auto speakers = appState->transcriptionLabSpeakerProfileStore().loadProfiles(voicesEntryID);
    ASSERT_TRUE(speakers.has_value());
    // The speaker's profile itself must survive with its name. What unlinking removes is the value
    // in recognizedVoiceID.
    ASSERT_EQ(speakers->size(), 1);
    EXPECT_FALSE(speakers->front().recognizedVoiceID.has_value());
    EXPECT_EQ(speakers->front().displayName, QStringLiteral("Ada"));
    const RecognizedVoiceProfile ada = storedVoice(voiceAdaID);
    EXPECT_EQ(ada.displayName, QStringLiteral("Ada"));
    EXPECT_EQ(ada.updateCount, 1);
    // Unlinking leaves the voice's own record alone: its time is still two days back, whereas a
    // rename would have set it to the page's clock.
    EXPECT_EQ(ada.updatedAt, voicesPageNow.addDays(-2));
    EXPECT_TRUE(
        card(voiceAdaID)->linkedSpeakersList()->findChildren<RecognizedVoiceLinkedSpeakerProfileRow*>().isEmpty());
    EXPECT_FALSE(page->errorLabel()->isVisible());
}

TEST_F(SettingsViewRecognizedVoices, AStoreFolderBlockedByAPlainFileShowsTheSaveErrorAndKeepsTheCard)
{
    storeTwoVoices();
    open();
    const QString folder = appState->recognizedVoiceStore().directoryPath();
    // The folder is taken away after open(), so the voices are already on the page. A plain file
    // then occupies its path, and since nothing can be created beneath a plain file, the next save
    // fails whatever the user's permissions are.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    auto* ben = card(voiceBenID);
    focusName(ben);
    ASSERT_TRUE(replaceFieldText(ben->nameField(), keyboard, "Benedict"));
    keyboard.tapKeysym(XK_Return);
    ASSERT_TRUE(spinUntil([&] { return page->errorLabel()->isVisible(); }));
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("Could not save that recognized voice."));
    EXPECT_EQ(page->errorLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(card(voiceBenID), ben);
    // The card's profile and its field part ways after a failed save: the profile stays at the
    // last stored name, while the field keeps the typed one so the user can try again.
    EXPECT_EQ(ben->profile().displayName, QStringLiteral("Ben")) << "the list keeps what it showed";
    EXPECT_EQ(ben->nameField()->text(), QStringLiteral("Benedict")) << "the typed name is not lost";
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-recognized-voices-save-failed"));
}

} // namespace
