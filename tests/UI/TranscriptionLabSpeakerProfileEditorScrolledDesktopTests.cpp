// A speaker card inside a scrolling page, as the settings window shows it: a press on one of the
// card's buttons hands the keyboard focus to the scroll area before the button acts, and the
// card's rows follow the stored profile the page hands it again.
#include "UI/SettingsWindow/TranscriptionLabSpeakerProfileEditor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "UI/LabViewTestWindow.h"
#include "UI/SettingsWindow/ReadOnlyTextPane.h"
#include "support/EventLoop.h"
#include "support/XTestPointer.h"

using namespace std::chrono_literals;

namespace {

// The fixture puts one card in a scroll area in a shown window and turns the card's callbacks into
// strings in calls: a sent name becomes "name Ann Lee", an update request becomes "update". One
// list for both kinds lets a test compare their order as well as their number.
class ScrolledSpeakerCardRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        TranscriptionLabSpeakerProfile profile;
        profile.entryID = QUuid(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
        profile.speakerID = QStringLiteral("S1");
        profile.displayName = QStringLiteral("Ann");
        profile.recognizedVoiceID = QUuid(QStringLiteral("11111111-1111-4111-8111-111111111111"));
        // The third argument, the voices on offer, is empty although the profile carries a
        // recognizedVoiceID, so the card starts linked to a voice print it cannot list. The
        // leading :: names the real widget class; the alias further down gives the same
        // unqualified name to this fixture.
        card = new ::TranscriptionLabSpeakerProfileEditor(
            profile, QStringLiteral("Ann"), {}, true,
            [this](const QString& name) { calls << QStringLiteral("name ") + name; }, {}, {},
            [this] { calls << QStringLiteral("update"); });
        auto* scroll = new QScrollArea;
        // With this the scroll area sizes the card to its viewport instead of leaving it at its
        // own size. setWidget() then makes the scroll area the card's owner, so card must not be
        // deleted here.
        scroll->setWidgetResizable(true);
        scroll->setWidget(card);
        scroll->setMinimumHeight(260);
        window = std::make_unique<LabViewTestWindow>(scroll);
        ASSERT_TRUE(window->isReady());
    }

    void click(QWidget* widget)
    {
        // A wait longer than the double-click interval keeps this press from joining an earlier
        // one as a double click; with an interval of 400 ms it waits 450 ms.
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
    // The update is the later of the two calls, so once it is there the name must be there too;
    // the comparison of the whole list below then catches a missing name, a second one or the
    // wrong order.
    ASSERT_TRUE(spinUntil([&] { return calls.contains(QStringLiteral("update")); }));
    EXPECT_FALSE(card->nameField()->hasFocus()) << "the press moved the focus out of the field";
    EXPECT_EQ(calls, (QStringList { QStringLiteral("name Ann Lee"), QStringLiteral("update") }));

    // the page never answered with the new name: coming back and leaving sends nothing again,
    // typing another name does
    ASSERT_TRUE(clickIntoField(card->nameField()));
    ASSERT_TRUE(tabOutOf(card->nameField(), keyboard));
    EXPECT_EQ(calls.size(), 2);
    ASSERT_TRUE(clickIntoField(card->nameField()));
    ASSERT_TRUE(replaceFieldText(card->nameField(), keyboard, "Ann Lee-Smith"));
    ASSERT_TRUE(tabOutOf(card->nameField(), keyboard));
    // value(2) gives an empty string when the list has no third entry, so a name that was not sent
    // fails the comparison instead of reading past the end.
    EXPECT_EQ(calls.value(2), QStringLiteral("name Ann Lee-Smith"));
}

TEST_F(TranscriptionLabSpeakerProfileEditor, ItsRowsAndEvidenceFollowTheStoredProfileItIsHandedAgain)
{
    // the shown child of that name (a replaced one is hidden until it goes)
    const auto visibleChild = [&](const char* objectName) -> QWidget* {
        // findChild() could return a replaced widget that still exists, so all children of the
        // name are looked through. isVisibleTo(card) asks about hiding within the card, which does
        // not depend on what the page has scrolled out of view.
        for (auto* child : card->findChildren<QWidget*>(QString::fromUtf8(objectName))) {
            if (child->isVisibleTo(card)) {
                return child;
            }
        }
        return nullptr;
    };
    const auto shown = [&](const char* objectName) { return visibleChild(objectName) != nullptr; };
    const auto shownPanes = [&] {
        qsizetype count = 0;
        for (auto* pane : card->findChildren<ReadOnlyTextPane*>()) {
            count += pane->isVisibleTo(card) ? 1 : 0;
        }
        return count;
    };
    const auto evidenceText = [&] {
        auto* pane = qobject_cast<ReadOnlyTextPane*>(visibleChild("speakerEvidencePane"));
        return pane != nullptr ? pane->text() : QString();
    };
    // linked to a voice print that is not offered: the row shows, with only the no-voice entry
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("speakerID"))->text(), QStringLiteral("S1"));
    EXPECT_EQ(card->nameField()->placeholderText(), QStringLiteral("Ann"));
    EXPECT_TRUE(shown("reusableVoicePrintBadge"));
    EXPECT_TRUE(shown("voicePrintRow"));
    EXPECT_EQ(card->voicePicker()->count(), 1);
    EXPECT_EQ(card->voicePicker()->itemText(0), QStringLiteral("No reusable voice print"));
    // With one entry the index can be only 0 or -1, so anything but 0 means that nothing is
    // selected.
    EXPECT_NE(card->voicePicker()->currentIndex(), 0) << "the link is not shown as no voice";
    EXPECT_TRUE(shown("splitVoicePrint"));
    EXPECT_TRUE(shown("updateGlobalVoicePrint"));
    EXPECT_FALSE(shown("recordingLocalLabelNote"));
    EXPECT_FALSE(shown("speakerEvidence")) << "no evidence text, no evidence block";

    // Starting from the card's own profile keeps the speaker, name and voice link as they were, so
    // what changes below comes from the evidence text alone.
    TranscriptionLabSpeakerProfile stored = card->profile();
    stored.evidenceTranscript = QStringLiteral("so what I was saying is");
    card->setProfile(stored);
    drainEvents();
    ASSERT_TRUE(shown("speakerEvidence"));
    EXPECT_EQ(evidenceText(), QStringLiteral("so what I was saying is"));
    auto* pane = qobject_cast<ReadOnlyTextPane*>(visibleChild("speakerEvidencePane"));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->minimumPaneHeight(), 52);
    EXPECT_EQ(pane->maximumPaneHeight(), 110);
    const auto top = [&](const char* objectName) { return visibleChild(objectName)->geometry().top(); };
    EXPECT_GT(top("speakerEvidence"), top("voicePrintRow"));
    EXPECT_GT(top("updateGlobalVoicePrint"), top("speakerEvidence"))
        << "the evidence sits between the voice row and the footer";

    stored.evidenceTranscript = QStringLiteral("and then we went home");
    card->setProfile(stored);
    drainEvents();
    EXPECT_EQ(evidenceText(), QStringLiteral("and then we went home")) << "a new evidence text replaces the old one";
    // Counting the visible panes shows that the old one does not stay beside the new one, which
    // the text check alone would miss.
    EXPECT_EQ(shownPanes(), 1);

    // split off and without evidence: a recording-local speaker with no voice to offer
    stored.recognizedVoiceID.reset();
    stored.evidenceTranscript.clear();
    card->setProfile(stored);
    drainEvents();
    EXPECT_FALSE(shown("reusableVoicePrintBadge"));
    EXPECT_FALSE(shown("voicePrintRow")) << "no link and no voices to offer";
    EXPECT_FALSE(shown("updateGlobalVoicePrint"));
    EXPECT_TRUE(shown("recordingLocalLabelNote"));
    EXPECT_FALSE(shown("speakerEvidence"));
    EXPECT_EQ(shownPanes(), 0);
}

} // namespace
