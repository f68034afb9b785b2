// The speaker-tagging stage of the History page over the real lab controller, its speaker and
// voice closures scripted: the rerun with speaker tagging and its new timeline, the speaker
// editors calling the controller, and the stage with a model that cannot tag speakers.
#include "UI/SettingsWindow/SettingsViewHistory.h"

#include "Lab/TranscriptionLabController.h"
#include "Transcription/SpeechModelCatalog.h"
#include "UI/SettingsWindow/ReadOnlyTextPane.h"
#include "UI/SettingsWindow/TranscriptionLabDiarizationSummaryView.h"
#include "UI/SettingsWindow/TranscriptionLabOutputComparison.h"
#include "UI/SettingsWindow/TranscriptionLabRerunButton.h"
#include "UI/SettingsWindow/TranscriptionLabSpeakerProfileEditor.h"

#include "LabViewTestWindow.h"
#include "Screenshots.h"
#include "SettingsViewHistoryTestRig.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QTimer>

#include <QMessageBox>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using namespace historytest;

// Real clicks and key presses drive the History page, while the controller behind it talks to
// scripted closures. The closures that rerun, save or update add a line to calls, and the tests
// compare that log with what the page shows. A test starts with openStage(), which fills the
// archive and installs the closures; rerunTagging() then opens the recording, picks a model that
// can tag and waits for the scripted answer. Tests about the speaker editors clear the log after
// that, so it holds only the calls they cause themselves.
const QUuid adaVoiceID(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
// The ids are fixed so that the save closure can turn them back into "Ada" and "Bob" for the log.
const QUuid bobVoiceID(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002"));

RecognizedVoiceProfile stageVoice(const QUuid& id, const QString& name, bool isMe)
{
    RecognizedVoiceProfile voice;
    voice.id = id;
    voice.displayName = name;
    voice.isMe = isMe;
    voice.updateCount = 1;
    // A fixed moment keeps the voices the same from run to run.
    voice.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    voice.updatedAt = voice.createdAt;
    return voice;
}

TranscriptionLabSpeakerProfile stageProfile(const QUuid& entryID, const QString& speakerID, const QString& name,
    std::optional<QUuid> voiceID, const QString& evidence)
{
    TranscriptionLabSpeakerProfile profile;
    profile.entryID = entryID;
    profile.speakerID = speakerID;
    profile.displayName = name;
    // An empty optional means that the speaker is linked to no voice print.
    profile.recognizedVoiceID = voiceID;
    profile.evidenceTranscript = evidence;
    return profile;
}

// Two speakers: S1 speaks twice and is kept as the target, S2 once between.
DiarizationSummary twoSpeakerSummary()
{
    DiarizationSummary summary;
    // The spans follow each other without a gap from 0 to 5 s, the length of the untagged
    // recording, so the drawn strip has no empty stretch.
    summary.spans = { { QStringLiteral("S1"), 0, 2, true }, { QStringLiteral("S2"), 2, 3.5, false },
        { QStringLiteral("S1"), 3.5, 5, true } };
    summary.targetSpeakerID = QStringLiteral("S1");
    // This is the sum of S1's spans, 2 s from 0–2 and 1.5 s from 3.5–5. It is written by hand and
    // must be changed along with the spans.
    summary.keptAudioDuration = 3.5;
    return summary;
}

// What the scripted closures saw, in order.
class DiarizationStageRig : public HistoryPageRig {
protected:
    // The recording of 5 s, transcribed without speaker tagging.
    TranscriptionLabEntry untagged
        = historyEntry(1, historyNewestCreatedAt, 5, QStringLiteral("hello there hi bye now"), std::nullopt);

    // S1 is linked to Ada's voice print (which is the user's; S1 is not marked), S2 is local.
    QList<TranscriptionLabSpeakerProfile> rerunProfiles() const
    {
        // Both profiles carry the untagged recording's id, so they also fit a copy of that entry,
        // which keeps the id.
        return { stageProfile(untagged.id, QStringLiteral("S1"), QStringLiteral("Speaker 1"), adaVoiceID,
                     QStringLiteral("hello there")),
            stageProfile(untagged.id, QStringLiteral("S2"), QStringLiteral("Speaker 2"), std::nullopt, QString()) };
    }

    // The page with scripted speaker closures; a transcription rerun answers after 200 ms with
    // the two-speaker timeline, its tagged transcript and the two profiles.
    void openStage(
        const QList<TranscriptionLabEntry>& entries, QHash<QUuid, QList<TranscriptionLabSpeakerProfile>> stored = {})
    {
        // Entries and profiles are in place before the page opens, so whatever it loads while
        // opening already finds them.
        archive(entries);
        storedProfiles = std::move(stored);
        open(900, [this](TranscriptionLabController::Closures& closures) {
            closures.runTranscription = [this](const TranscriptionLabEntry&, const QString& modelID, bool tagging) {
                // The bool is written as a number, so a rerun with speaker tagging ends in
                // "tagging=1".
                calls << QStringLiteral("rerun %1 tagging=%2").arg(modelID).arg(tagging);
                // A QPromise cannot be copied. The shared pointer lets the timer's lambda keep it
                // alive after this closure has returned; a promise destroyed before it finishes
                // would cancel its future.
                auto promise = std::make_shared<QPromise<TranscriptionLabTranscriptionResult>>();
                promise->start();
                // The delay leaves the controller running long enough for a test to see the button
                // and the switch in their running state. An answer given at once would skip that
                // look.
                QTimer::singleShot(200, qApp, [this, promise] {
                    TranscriptionLabTranscriptionResult result;
                    result.rawTranscription = QStringLiteral("hello there hi bye now");
                    result.diarizationSummary = twoSpeakerSummary();
                    SpeakerTaggedTranscript tagged;
                    // Segments repeat the speakers and times of twoSpeakerSummary(), so the tagged
                    // text and the timeline agree.
                    tagged.segments = { { QStringLiteral("S1"), 0, 2, QStringLiteral("hello there") },
                        { QStringLiteral("S2"), 2, 3.5, QStringLiteral("hi") },
                        { QStringLiteral("S1"), 3.5, 5, QStringLiteral("bye now") } };
                    result.speakerTaggedTranscript = tagged;
                    result.speakerProfiles = rerunProfiles();
                    promise->addResult(result);
                    promise->finish();
                });
                return promise->future();
            };
            closures.loadSpeakerProfiles = [this](const QUuid& entryID) {
                // An id without stored profiles gives an empty list, not an error; this is how a
                // recording whose speakers have no profiles is set up.
                return std::expected<QList<TranscriptionLabSpeakerProfile>, QString>(storedProfiles.value(entryID));
            };
            closures.saveSpeakerProfile = [this](const TranscriptionLabSpeakerProfile& profile) {
                // An empty optional compares unequal to both ids, so an unlinked speaker is logged
                // as "none". The save is only logged: storedProfiles keeps what openStage() was
                // given.
                const QString voice = profile.recognizedVoiceID == adaVoiceID ? QStringLiteral("Ada")
                    : profile.recognizedVoiceID == bobVoiceID                 ? QStringLiteral("Bob")
                                                                              : QStringLiteral("none");
                calls << QStringLiteral("save %1 \"%2\" voice=%3").arg(profile.speakerID, profile.displayName, voice);
                // A default-constructed expected holds success, so each save is accepted.
                return std::expected<void, QString>();
            };
            closures.loadRecognizedVoices = [] {
                // The list is the same at each load, whatever was saved or updated before. Ada is
                // the voice marked as the user's own.
                return std::expected<QList<RecognizedVoiceProfile>, QString>(
                    QList<RecognizedVoiceProfile> { stageVoice(adaVoiceID, QStringLiteral("Ada"), true),
                        stageVoice(bobVoiceID, QStringLiteral("Bob"), false) });
            };
            // the voice store answers nothing back: the speaker and its voice print stay apart
            closures.updateGlobalVoiceProfile = [this](const TranscriptionLabSpeakerProfile& profile) {
                calls << QStringLiteral("update %1 \"%2\"").arg(profile.speakerID, profile.displayName);
                return std::expected<std::optional<RecognizedVoiceProfile>, QString>(std::nullopt);
            };
        });
    }

    // Picks the speech-toolkit model in the transcription stage's picker with real clicks.
    void chooseToolkitModel()
    {
        // A failed ASSERT in a helper leaves only the helper, and the calling test carries on with
        // its next line.
        auto* picker = named<QComboBox>(QStringLiteral("speechModelPicker"));
        ASSERT_NE(picker, nullptr);
        // Real clicks land on screen positions, so the picker must be scrolled into sight and laid
        // out before it is used.
        scroll->ensureWidgetVisible(picker, 20, 20);
        drainEvents();
        // The entry's label comes from the catalog, so renaming the model there does not break the
        // click.
        const auto toolkit = SpeechModelCatalog::model(QStringLiteral("toolkit_parakeet-v3"));
        ASSERT_TRUE(toolkit.has_value());
        ASSERT_TRUE(pickComboEntry(picker, toolkit->pickerLabel()));
        // the model is not on disk: its download is asked for first
        QMessageBox* question = nullptr;
        // The question may appear some time after the pick, so the pointer is fetched anew on each
        // turn until the box is there and visible.
        ASSERT_TRUE(spinUntil(
            [&] { return (question = page->modelDownloadConfirmation()) != nullptr && question->isVisible(); }));
        auto* download = question->findChild<QPushButton*>(QStringLiteral("modelDownloadConfirm"));
        ASSERT_NE(download, nullptr);
        // the window manager may still be placing the question
        ASSERT_TRUE(spinUntil(
            [&] { return QApplication::widgetAt(download->mapToGlobal(download->rect().center())) == download; }));
        clickAt(download->mapToGlobal(download->rect().center()));
        // The wait ends when the controller itself reports the model, since the steps that follow
        // depend on its choice and not on the picker's text.
        ASSERT_TRUE(spinUntil([&] { return controller->selectedSpeechModelID() == toolkit->name; }));
        drainEvents();
    }

    // Opens the recording, picks the toolkit model and reruns speaker tagging with a real click,
    // then waits for the new timeline.
    void rerunTagging()
    {
        openRow(0);
        // This has to come before the click: the model selected at the start cannot tag speakers,
        // and the rerun button stays disabled with it.
        chooseToolkitModel();
        click(named(QStringLiteral("rerunDiarizationButton")));
        // The scripted answer takes 200 ms, so the new timeline cannot be there right after the
        // click.
        ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("newDiarizationSummary")) != nullptr; }))
            << "no new timeline";
        drainEvents();
    }

    // Editors that are hidden within the page are left out, while one that is merely scrolled out
    // of sight still counts. The order is the one findChildren gives, and the rerun test relies on
    // S1 coming before S2.
    QList<TranscriptionLabSpeakerProfileEditor*> editors() const
    {
        QList<TranscriptionLabSpeakerProfileEditor*> shown;
        for (auto* editor : page->findChildren<TranscriptionLabSpeakerProfileEditor*>()) {
            if (editor->isVisibleTo(page)) {
                shown << editor;
            }
        }
        return shown;
    }

    // Searches the visible editors by the speaker's label, which stays the same when the speaker
    // is renamed. The result is null when no editor matches, so callers assert it before use.
    TranscriptionLabSpeakerProfileEditor* editorOf(const QString& speakerID) const
    {
        for (auto* editor : editors()) {
            if (editor->profile().speakerID == speakerID) {
                return editor;
            }
        }
        return nullptr;
    }

    // Collects the texts of labels that share one object name, skipping those hidden inside the
    // given widget. Comparing the whole list therefore also proves that no further label of that
    // name is shown. The widget must not be null.
    QStringList textsIn(QWidget* within, const QString& objectName) const
    {
        QStringList texts;
        for (auto* label : within->findChildren<QLabel*>(objectName)) {
            if (label->isVisibleTo(within)) {
                texts << label->text();
            }
        }
        return texts;
    }

    // Reruns, saves and voice print updates are logged here; loading profiles or voices leaves no
    // trace.
    QStringList calls;
    // Keyed by the recording's id and filled only by openStage().
    QHash<QUuid, QList<TranscriptionLabSpeakerProfile>> storedProfiles;
};

using SettingsViewDiarizationStage = DiarizationStageRig;

TEST_F(SettingsViewDiarizationStage, ATaggingRerunShowsTheRunningLookThenTheNewTimelineTaggedTextAndTwoEditors)
{
    openStage({ untagged });
    openRow(0);
    auto* stage = named(QStringLiteral("diarizationStage"));
    ASSERT_NE(stage, nullptr);
    // The three texts belong to a recording made without tagging: tagging off, no timeline, and
    // the model that transcribed it.
    EXPECT_EQ(textsIn(stage, QStringLiteral("diarizationStageSummaryText")),
        (QStringList { QStringLiteral("Original off"), QStringLiteral("No timeline"),
            ::SettingsViewHistory::speechModelName(SpeechModelCatalog::defaultModelID()) }));
    EXPECT_EQ(
        named<QLabel>(QStringLiteral("noOriginalTimeline"))->text(), ::SettingsViewHistory::noOriginalTimelineText);
    EXPECT_EQ(textsIn(stage, QStringLiteral("stageOriginalSentence")),
        QStringList { QStringLiteral("Speaker tagging was off for the original transcription.") });
    EXPECT_TRUE(editors().isEmpty());
    EXPECT_EQ(named(QStringLiteral("speakerIdentities")), nullptr)
        << "no timeline and no speakers: the section shows nothing";
    auto* comparison = named<TranscriptionLabOutputComparison>(QStringLiteral("diarizationComparison"));
    ASSERT_NE(comparison, nullptr);
    // Nothing has been rerun yet, so the comparison has only the original side.
    EXPECT_FALSE(comparison->hasNewOutput());

    chooseToolkitModel();
    auto* rerun = named<TranscriptionLabRerunButton>(QStringLiteral("rerunDiarizationButton"));
    auto* tagging = named<QCheckBox>(QStringLiteral("runSpeakerTaggingSwitch"));
    ASSERT_NE(rerun, nullptr);
    ASSERT_NE(tagging, nullptr);
    EXPECT_TRUE(rerun->isEnabled());
    EXPECT_TRUE(tagging->isEnabled());
    EXPECT_FALSE(tagging->isChecked());
    // The caption that explains why tagging is unavailable must be gone once a model that can tag
    // is selected.
    EXPECT_EQ(named(QStringLiteral("speakerTaggingUnavailable")), nullptr);

    click(rerun);
    // The wait returns while the 200 ms answer is still pending, so the checks up to the
    // screenshot see the running state.
    ASSERT_TRUE(spinUntil([&] { return controller->isRunningTranscription(); }));
    drainEvents();
    EXPECT_EQ(rerun->text(), QStringLiteral("Running..."));
    EXPECT_FALSE(rerun->isEnabled());
    EXPECT_FALSE(tagging->isEnabled());
    EXPECT_TRUE(tagging->isChecked()) << "the rerun switches speaker tagging on";
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-history-diarization-running"));

    ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("newDiarizationSummary")) != nullptr; }));
    drainEvents();
    // The switch was off before the click, yet the closure was asked to tag: the button turns
    // tagging on by itself.
    EXPECT_EQ(calls.value(0), QStringLiteral("rerun toolkit_parakeet-v3 tagging=1"));
    auto* summary = named<TranscriptionLabDiarizationSummaryView>(QStringLiteral("newDiarizationSummary"));
    // S1's profile is named "Speaker 1" but linked to Ada's voice print, and the voice's name
    // wins. S2 has no link and keeps "Speaker 2" below. The 3.5 s is the summary's kept duration.
    EXPECT_EQ(textsIn(summary, QStringLiteral("diarizationSummaryText")),
        QStringList { QStringLiteral("Tagged 2 speakers and kept 3.5s from Ada.") });
    EXPECT_EQ(textsIn(summary, QStringLiteral("diarizationLegendName")),
        (QStringList { QStringLiteral("Ada"), QStringLiteral("Speaker 2") }));
    // Only one status is expected for two legend names, because S2's span is not kept.
    EXPECT_EQ(textsIn(summary, QStringLiteral("diarizationLegendStatus")), QStringList { QStringLiteral("Kept") });
    EXPECT_EQ(textsIn(summary, QStringLiteral("diarizationFooterText")),
        (QStringList { QStringLiteral("Kept: Ada"), QStringLiteral("Kept 3.5s") }));
    auto* pane = named<ReadOnlyTextPane>(QStringLiteral("speakerTaggedTextPane"));
    ASSERT_NE(pane, nullptr);
    // Each segment has a header with the shown name and its times to one decimal, then its text; a
    // blank line separates segments.
    EXPECT_EQ(pane->toPlainText(),
        QStringLiteral("[Ada | 0.0s-2.0s]\nhello there\n\n[Speaker 2 | 2.0s-3.5s]\nhi\n\n[Ada | 3.5s-5.0s]\nbye now"));
    EXPECT_EQ(pane->minimumPaneHeight(), 84);
    EXPECT_EQ(pane->maximumPaneHeight(), 220);
    auto* duration = named<QLabel>(QStringLiteral("diarizationRerunDuration"));
    ASSERT_NE(duration, nullptr);
    // The measured time differs from run to run, so only its unit is checked.
    EXPECT_TRUE(duration->text().endsWith(QStringLiteral(" ms"))) << duration->text().toStdString();
    EXPECT_TRUE(rerun->isEnabled());
    EXPECT_EQ(rerun->text(), QStringLiteral("Rerun speaker tagging"));

    // the strip: Ada's first span (0–2 s of 5 s) is painted in the first palette colour, whole
    QWidget* strip = summary->strip();
    scroll->ensureWidgetVisible(strip, 20, 20);
    drainEvents();
    const QImage picture = strip->grab().toImage();
    // The grabbed picture is in device pixels while the strip's size is in logical ones. At a
    // scale of 2, the logical x of 6 is read at pixel 12.
    const double scale = picture.width() / double(strip->width());
    // Ada's first span is 2 of 5 s, the first 40 % of the strip, so a point 6 pixels from the left
    // edge, halfway down, lies inside it.
    const QColor painted = picture.pixelColor(int(6 * scale), int(strip->height() / 2 * scale));
    const QColor blue = TranscriptionLabDiarizationSummaryView::speakerPalette()[0];
    // Up to 12 steps per channel are allowed for small differences in drawing.
    EXPECT_NEAR(painted.red(), blue.red(), 12);
    EXPECT_NEAR(painted.green(), blue.green(), 12);
    EXPECT_NEAR(painted.blue(), blue.blue(), 12);

    const auto shown = editors();
    // The size must hold before the list is indexed, so a failure ends the test here.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0]->profile().speakerID, QStringLiteral("S1"));
    EXPECT_EQ(shown[0]->nameField()->placeholderText(), QStringLiteral("Ada"));
    // the card shows the speaker as the lab names it: linked to Ada's voice print, it is Ada
    EXPECT_EQ(shown[0]->nameField()->text(), QStringLiteral("Ada"));
    EXPECT_EQ(shown[1]->profile().speakerID, QStringLiteral("S2"));
    // Entry 0 of the picker stands for no voice; the test that splits a speaker relies on this
    // position.
    EXPECT_EQ(shown[1]->voicePicker()->itemText(0), TranscriptionLabSpeakerProfileEditor::noVoiceTitle);
    // The stored name "Speaker 1" and the voice's "Ada" differ, so the update is offered even
    // though the field already reads "Ada". S2 has no voice print to update, so its button stays
    // hidden.
    EXPECT_TRUE(shown[0]->updateGlobalVoiceButton()->isVisibleTo(shown[0]))
        << "S1's name differs from its voice print's";
    EXPECT_FALSE(shown[1]->updateGlobalVoiceButton()->isVisibleTo(shown[1]));
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-history-diarization-done"));
}

TEST_F(SettingsViewDiarizationStage, ANameTypedAndReturnedRenamesOnceAndLeavingTheFieldSendsNothingMore)
{
    openStage({ untagged });
    rerunTagging();
    // Drops the line logged by the rerun, so the log starts with the rename.
    calls.clear();
    auto* speaker2 = editorOf(QStringLiteral("S2"));
    ASSERT_NE(speaker2, nullptr);
    scroll->ensureWidgetVisible(speaker2, 20, 20);
    drainEvents();
    ASSERT_TRUE(clickIntoField(speaker2->nameField()));
    ASSERT_TRUE(replaceFieldText(speaker2->nameField(), keyboard, "Grace"));
    EXPECT_TRUE(calls.isEmpty()) << "typing alone changes only the draft";
    // Return commits the draft; up to here nothing has reached the controller.
    keyboard.tapKeysym(XK_Return);
    ASSERT_TRUE(spinUntil([&] { return !calls.isEmpty(); }));
    drainEvents();
    // the rename is saved, then handed to the voice print updater (which knows no voice for S2)
    EXPECT_EQ(
        calls, (QStringList { QStringLiteral("save S2 \"Grace\" voice=none"), QStringLiteral("update S2 \"Grace\"") }));
    // The same pointer proves that the card was not rebuilt by the rename. A rebuilt one would
    // lose the keyboard focus, and the Tab below would start from the wrong place.
    EXPECT_EQ(editorOf(QStringLiteral("S2")), speaker2) << "the card keeps its place";
    EXPECT_TRUE(speaker2->nameField()->hasFocus());

    // Leaving the field could commit too. The name is already committed by Return, so the log must
    // stay at its two lines.
    ASSERT_TRUE(tabOutOf(speaker2->nameField(), keyboard));
    drainEvents();
    EXPECT_EQ(calls.size(), 2) << "leaving the field after the rename sends nothing";
    auto* summary = named(QStringLiteral("newDiarizationSummary"));
    EXPECT_EQ(textsIn(summary, QStringLiteral("diarizationLegendName")),
        (QStringList { QStringLiteral("Ada"), QStringLiteral("Grace") }))
        << "the timeline shows the new name at once";
    // A rename, even with its update call, does not make the page reload its voices; linking and
    // splitting do.
    EXPECT_EQ(recognizedVoiceReloads, 0);
}

TEST_F(SettingsViewDiarizationStage, ChoosingAVoiceLinksAndReloadsTheVoicesAndSplitUnlinks)
{
    openStage({ untagged });
    rerunTagging();
    calls.clear();
    auto* speaker2 = editorOf(QStringLiteral("S2"));
    ASSERT_NE(speaker2, nullptr);
    // S2 starts without a voice, so there is nothing to split yet.
    EXPECT_FALSE(speaker2->splitButton()->isVisibleTo(speaker2));
    scroll->ensureWidgetVisible(speaker2->voicePicker(), 20, 20);
    drainEvents();
    ASSERT_TRUE(pickComboEntry(speaker2->voicePicker(), QStringLiteral("Bob")));
    ASSERT_TRUE(spinUntil([&] { return !calls.isEmpty(); }));
    drainEvents();
    // One line is the whole log: the speaker takes Bob's name and link, and no update call follows
    // as it does after a typed rename.
    EXPECT_EQ(calls, QStringList { QStringLiteral("save S2 \"Bob\" voice=Bob") })
        << "linking copies the voice's name and never writes the voice";
    EXPECT_EQ(recognizedVoiceReloads, 1);
    ASSERT_TRUE(spinUntil([&] { return speaker2->splitButton()->isVisibleTo(speaker2); }));
    EXPECT_EQ(speaker2->voicePicker()->currentText(), QStringLiteral("Bob"));
    EXPECT_TRUE(speaker2->findChild<QLabel*>(QStringLiteral("reusableVoicePrintBadge"))->isVisibleTo(speaker2));

    click(speaker2->splitButton());
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 2; }));
    drainEvents();
    // Only the link is removed: the voice goes from Bob to none while the name stays.
    EXPECT_EQ(calls.value(1), QStringLiteral("save S2 \"Bob\" voice=none")) << "splitting keeps the copied name";
    // Linking and splitting each reload the voices once.
    EXPECT_EQ(recognizedVoiceReloads, 2);
    ASSERT_TRUE(spinUntil([&] { return !speaker2->splitButton()->isVisibleTo(speaker2); }));
    // Index 0 is the entry for no voice.
    EXPECT_EQ(speaker2->voicePicker()->currentIndex(), 0);
}

TEST_F(SettingsViewDiarizationStage, UpdatingTheGlobalVoicePrintSendsAnUncommittedNameFirstThenThePush)
{
    openStage({ untagged });
    rerunTagging();
    calls.clear();
    auto* speaker1 = editorOf(QStringLiteral("S1"));
    ASSERT_NE(speaker1, nullptr);
    scroll->ensureWidgetVisible(speaker1, 20, 20);
    drainEvents();
    ASSERT_TRUE(clickIntoField(speaker1->nameField()));
    ASSERT_TRUE(replaceFieldText(speaker1->nameField(), keyboard, "Ada L"));
    drainEvents();
    // The typed name is still a draft when the button is clicked, which is the case under test.
    EXPECT_TRUE(calls.isEmpty()) << calls.join(u',').toStdString();
    click(speaker1->updateGlobalVoiceButton());
    // Waiting for at least three calls, and then comparing the whole log, makes a surplus call
    // show up as a mismatch instead of a timeout.
    ASSERT_TRUE(spinUntil([&] { return calls.size() >= 3; }));
    drainEvents();
    // The first two lines are the rename being committed, the same save and update as after
    // Return. The third is the push asked for by the button, which then carries the new name.
    EXPECT_EQ(calls,
        (QStringList { QStringLiteral("save S1 \"Ada L\" voice=Ada"), QStringLiteral("update S1 \"Ada L\""),
            QStringLiteral("update S1 \"Ada L\"") }));
    // The rename reloads nothing, so the single reload belongs to the button's push.
    EXPECT_EQ(recognizedVoiceReloads, 1);
}

TEST_F(SettingsViewDiarizationStage, WithAWhisperModelTaggingIsOfferedNeitherByTheSwitchNorTheButton)
{
    openStage({ untagged });
    openRow(0);
    // The rest of the test means something only if the model selected at the start cannot tag, so
    // this is asserted first.
    ASSERT_FALSE(controller->selectedSpeechModelSupportsSpeakerTagging());
    auto* caption = named<QLabel>(QStringLiteral("speakerTaggingUnavailable"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), TranscriptionLabController::noTaggingModelMessage);
    auto* tagging = named<QCheckBox>(QStringLiteral("runSpeakerTaggingSwitch"));
    auto* rerun = named<TranscriptionLabRerunButton>(QStringLiteral("rerunDiarizationButton"));
    EXPECT_FALSE(tagging->isEnabled());
    EXPECT_FALSE(rerun->isEnabled());
    // The pointer really clicks the disabled button. The rerun closure logs as soon as it is
    // called, so an empty log after draining shows that no rerun was started.
    click(rerun);
    drainEvents();
    EXPECT_TRUE(calls.isEmpty()) << "a disabled button starts nothing";
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-history-diarization-whisper"));
}

TEST_F(SettingsViewDiarizationStage, ARecordingWithSpeakersListsItsEditorsBeforeAnyRerunAndOneWithoutShowsTheHint)
{
    // A copy keeps the id of the untagged recording, and so matches the profiles stored for it
    // below.
    TranscriptionLabEntry tagged = untagged;
    tagged.speakerFilteringRan = true;
    tagged.diarizationSummary = twoSpeakerSummary();
    // Created 60 earlier than the newest, this recording is listed second and opened as row 1.
    TranscriptionLabEntry unnamed
        = historyEntry(2, historyNewestCreatedAt - 60, 5, QStringLiteral("older words"), std::nullopt);
    unnamed.speakerFilteringRan = true;
    unnamed.diarizationSummary = twoSpeakerSummary();
    // Only the first recording gets profiles; for the second one the load succeeds with an empty
    // list.
    openStage({ tagged, unnamed }, { { tagged.id, rerunProfiles() } });

    openRow(0);
    auto* stage = named(QStringLiteral("diarizationStage"));
    // The third text, the model's name, is cut off here because the sentence checked next already
    // contains it.
    EXPECT_EQ(textsIn(stage, QStringLiteral("diarizationStageSummaryText")).mid(0, 2),
        (QStringList { QStringLiteral("Original tagged"), QStringLiteral("Timeline available") }));
    EXPECT_EQ(textsIn(stage, QStringLiteral("stageOriginalSentence")),
        QStringList { QStringLiteral("Speaker tagging ran with ")
            + ::SettingsViewHistory::speechModelName(SpeechModelCatalog::defaultModelID()) + QLatin1Char('.') });
    auto* original = named(QStringLiteral("originalDiarizationSummary"));
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(textsIn(original, QStringLiteral("diarizationSummaryText")),
        QStringList { QStringLiteral("Tagged 2 speakers and kept 3.5s from Ada.") });
    // The stored profiles are enough for the editors to appear; no rerun has taken place and the
    // log is not involved.
    EXPECT_EQ(editors().size(), 2);
    EXPECT_EQ(named(QStringLiteral("speakerIdentitiesHint")), nullptr);
    EXPECT_EQ(named(QStringLiteral("newDiarizationSummary")), nullptr);
    auto* comparison = named<TranscriptionLabOutputComparison>(QStringLiteral("diarizationComparison"));
    ASSERT_NE(comparison, nullptr);
    ASSERT_NE(comparison->placeholderLabel(), nullptr);
    EXPECT_EQ(comparison->placeholderLabel()->text(),
        QStringLiteral("Rerun speaker tagging to compare a new speaker timeline."));

    click(named(QStringLiteral("historyBackButton")));
    // The detail must be gone before the next row is opened, since openRow() needs the list to be
    // back.
    ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("historyDetail")) == nullptr; }));
    openRow(1);
    EXPECT_TRUE(editors().isEmpty());
    auto* hint = named<QLabel>(QStringLiteral("speakerIdentitiesHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), ::SettingsViewHistory::speakerIdentitiesHintText);
    // Without a profile there is no name to show, so the legend falls back to the labels stored in
    // the summary's spans.
    EXPECT_EQ(textsIn(named(QStringLiteral("originalDiarizationSummary")), QStringLiteral("diarizationLegendName")),
        (QStringList { QStringLiteral("S1"), QStringLiteral("S2") }))
        << "without profiles the timeline shows the speaker labels";
}

} // namespace
