// The History page over an application object of fakes and the real lab controller, its archive a
// temporary lab store, driven with the real pointer and keyboard: the browser (rows, search, clear
// all, delete, copy), a recording's detail (workshop, source recording, stages, reruns, panes) and
// the cleanup stage's prompt, correction and example forms.
#include "UI/SettingsWindow/SettingsViewHistory.h"

#include "App/AppStateTestRig.h"
#include "App/SettingsWindow/SettingsViewLab.h"
#include "Cleanup/DefaultCleanupPrompt.h"
#include "Lab/TranscriptionLabController.h"
#include "Lab/TranscriptionLabStore.h"
#include "Support/ReferenceDate.h"
#include "Transcription/SpeechModelCatalog.h"
#include "UI/Components/BorderedTextEditor.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/SettingsWindow/AdaptiveRowLayout.h"
#include "UI/SettingsWindow/DiffReadOnlyTextPane.h"
#include "UI/SettingsWindow/ReadOnlyTextPane.h"
#include "UI/SettingsWindow/TranscriptionLabMetadataLine.h"
#include "UI/SettingsWindow/TranscriptionLabRerunButton.h"
#include "UI/SettingsWindow/TranscriptionLabSourceRecordingSummary.h"
#include "UI/SettingsWindow/TranscriptionLabStageDisclosure.h"
#include "UI/SettingsWindow/TranscriptionLabStageHeaderButton.h"
#include "UI/SettingsWindow/TranscriptionLabStatusPill.h"
#include "UI/SettingsWindow/TranscriptionLabWorkshopSummary.h"
#include "UI/ThemeColors.h"

#include "LabViewTestWindow.h"
#include "Screenshots.h"
#include "SettingsViewHistoryTestRig.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"
#include "support/ScopedTimeZone.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using namespace historytest;

// The suite is named after the type; inside the tests the type itself is ::SettingsViewHistory.
using SettingsViewHistory = HistoryPageRig;

// Three rows from memory show the formats side by side. The row without text has a placeholder
// title and a disabled copy button, and a length of 0.04 s is shown as "0.0s" because one decimal
// is kept.
TEST_F(SettingsViewHistory, RowsShowTimeDateTextAndDurationAndARowWithoutTextCannotBeCopied)
{
    // The rows show local time, so the zone is fixed for the length of the test. Elsewhere the
    // time below would differ, and near midnight the date as well.
    ScopedTimeZone utc("UTC");
    // the archive drops recordings under 0.05 s when it loads: this list comes from memory
    TranscriptionLabEntry brief
        = historyEntry(4, historyNewestCreatedAt - 9000, 0.04, QStringLiteral("hm"), std::nullopt);
    const QList<TranscriptionLabEntry> entries { fixture.cleaned, fixture.textless, brief };
    // The list is captured by value, so the closure keeps its own copy for as long as the
    // controller holds it.
    open(860,
        [&](TranscriptionLabController::Closures& closures) { closures.loadEntries = [entries] { return entries; }; });

    EXPECT_EQ(labelTexts(QStringLiteral("entryRowTitle")),
        (QStringList {
            QStringLiteral("The cat sat."), QStringLiteral("Recording without transcription"), QStringLiteral("hm") }));
    EXPECT_EQ(labelTexts(QStringLiteral("entryRowDuration")),
        (QStringList { QStringLiteral("12.3s"), QStringLiteral("3.0s"), QStringLiteral("0.0s") }));
    const QDateTime created = ReferenceDate::fromSecondsSinceReference(historyNewestCreatedAt).toLocalTime();
    // Checks the fixture's timestamp first, so a wrong constant or zone fails here and not as a
    // puzzling difference in the row's text.
    ASSERT_EQ(created.time(), QTime(6, 13, 20));
    // The expected text is formatted with the same locale as the test run, so the check does not
    // depend on the machine's language. value(0) gives an empty string when no row exists, which
    // fails the comparison without reading out of range.
    EXPECT_EQ(labelTexts(QStringLiteral("entryRowTime")).value(0),
        QLocale().toString(QTime(6, 13, 20), QLocale::ShortFormat));
    EXPECT_EQ(labelTexts(QStringLiteral("entryRowDate")).value(0),
        QLocale().toString(QDate(2026, 5, 9), QLocale::ShortFormat));

    // Buttons come in row order, so index 1 is the recording without text.
    const auto copyButtons = allNamed<QToolButton>(QStringLiteral("historyRowCopy"));
    ASSERT_EQ(copyButtons.size(), 3);
    EXPECT_TRUE(copyButtons[0]->isEnabled());
    EXPECT_FALSE(copyButtons[1]->isEnabled());
    EXPECT_EQ(copyButtons[1]->toolTip(), QStringLiteral("Copy this transcript"));
    EXPECT_EQ(allNamed<QToolButton>(QStringLiteral("historyRowDelete")).value(1)->toolTip(),
        QStringLiteral("Delete this recording"));
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-history-browser"));
}

// Goes through both kinds of empty list: nothing matching the search, then nothing stored at all.
// Clearing removes the recordings but leaves the typed search, so the first message stays until
// the field is emptied.
TEST_F(SettingsViewHistory, ASearchWithoutMatchesSaysSoAndClearingHistoryEmptiesTheArchiveButKeepsTheSearch)
{
    archive({ fixture.cleaned, fixture.textless, fixture.rawOnly });
    // Saving is on, so the message expected at the end is the ordinary invitation and not the one
    // that asks the user to switch saving on.
    appState->settings().setTranscriptionLabEnabled(true);
    open();
    ASSERT_EQ(allNamed(QStringLiteral("entryRowSelect")).size(), 3);
    ASSERT_NE(named(QStringLiteral("clearHistoryButton")), nullptr);

    auto* search = named<QLineEdit>(QStringLiteral("historySearchField"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search transcriptions"));
    ASSERT_TRUE(clickIntoField(search));
    keyboard.typeText("zebra");
    ASSERT_TRUE(spinUntil([&] { return emptyTitle() == QStringLiteral("No Results"); }));
    EXPECT_EQ(controller->searchText(), QStringLiteral("zebra"));
    EXPECT_EQ(named<QLabel>(QStringLiteral("historyEmptyDescription"))->text(),
        QStringLiteral("No transcriptions match \"zebra\"."));
    EXPECT_GE(named(QStringLiteral("historyEmptyView"))->height(), 280);
    ASSERT_NE(named(QStringLiteral("clearHistoryButton")), nullptr)
        << "Clear History follows the whole list, not the search";

    click(named(QStringLiteral("clearHistoryButton")));
    // The dialog is polled for, so the pointer is tested before its visibility: it is null until
    // the page has made the dialog.
    ASSERT_TRUE(spinUntil(
        [&] { return page->clearHistoryConfirmation() != nullptr && page->clearHistoryConfirmation()->isVisible(); }));
    QMessageBox* confirmation = page->clearHistoryConfirmation();
    EXPECT_EQ(confirmation->text(), QStringLiteral("Clear All History?"));
    EXPECT_EQ(confirmation->informativeText(),
        QStringLiteral("This permanently removes all saved recordings and transcriptions."));
    saveScreenshot(confirmation->grab(), QStringLiteral("settings-history-clear-confirmation"));
    // Found by object name and not by its text, so the wording can be checked separately.
    auto* clear = confirmation->findChild<QPushButton*>(QStringLiteral("clearHistoryConfirm"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), QStringLiteral("Clear"));
    clickAt(clear->mapToGlobal(clear->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return controller->entries().isEmpty(); }));
    EXPECT_TRUE(store().loadEntries()->isEmpty());
    // Clearing also removes the index file; an index with an empty list would not be enough.
    EXPECT_FALSE(QFileInfo::exists(store().indexPath()));
    drainEvents();
    // The archive is empty now, but the search still holds "zebra", and an active search decides
    // which message is shown.
    EXPECT_EQ(emptyTitle(), QStringLiteral("No Results"));
    EXPECT_EQ(search->text(), QStringLiteral("zebra"));
    EXPECT_EQ(named(QStringLiteral("clearHistoryButton")), nullptr);

    ASSERT_TRUE(clickIntoField(search));
    // An empty replacement clears the field through the keyboard, as a user would.
    ASSERT_TRUE(replaceFieldText(search, keyboard, QByteArray()));
    ASSERT_TRUE(spinUntil([&] { return emptyTitle() == QStringLiteral("No Saved Recordings"); }));
    EXPECT_EQ(named<QLabel>(QStringLiteral("historyEmptyDescription"))->text(),
        QStringLiteral("Make a few dictations in Vornt Saffel and they will appear here."));
    EXPECT_EQ(named(QStringLiteral("clearHistoryButton")), nullptr);
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-history-empty"));
}

// With nothing stored and saving off, the text must name the switch. Turning the switch on has to
// change that text while the page stays open.
TEST_F(SettingsViewHistory, AnEmptyHistoryWithSavingOffSaysToSwitchItOn)
{
    open();
    // Nothing set this value, so the assertion confirms the default the rest of the test depends
    // on.
    ASSERT_FALSE(appState->settings().transcriptionLabEnabled());
    ASSERT_TRUE(spinUntil([&] { return emptyTitle() == QStringLiteral("No Saved Recordings"); }));
    EXPECT_EQ(named<QLabel>(QStringLiteral("historyEmptyDescription"))->text(),
        QStringLiteral(
            "Saving history is off. Switch on \"Save voice-to-text recordings to history\" above, then make a few "
            "dictations and they will appear here."));
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-history-empty-saving-off"));

    auto* saving = named<QCheckBox>(QStringLiteral("historyArchiveSwitch"));
    ASSERT_NE(saving, nullptr);
    click(saving, QPoint(8, saving->height() / 2));
    ASSERT_TRUE(spinUntil([&] { return appState->settings().transcriptionLabEnabled(); }));
    // The label is looked up again on every pass and may be null in between, so the check holds
    // even if the page replaces the label when the setting changes.
    ASSERT_TRUE(spinUntil([&] {
        auto* description = named<QLabel>(QStringLiteral("historyEmptyDescription"));
        return description != nullptr
            && description->text()
            == QStringLiteral("Make a few dictations in Vornt Saffel and they will appear here.");
    }));
}

TEST_F(SettingsViewHistory, CancellingTheConfirmationKeepsEveryRecording)
{
    archive({ fixture.cleaned, fixture.rawOnly });
    open();
    click(named(QStringLiteral("clearHistoryButton")));
    ASSERT_TRUE(spinUntil(
        [&] { return page->clearHistoryConfirmation() != nullptr && page->clearHistoryConfirmation()->isVisible(); }));
    auto* cancel = page->clearHistoryConfirmation()->findChild<QPushButton*>(QStringLiteral("clearHistoryCancel"));
    ASSERT_NE(cancel, nullptr);
    // The click goes to a screen position, and a dialog that has just appeared may not be the
    // topmost thing there yet. Waiting until the button is the widget at that point keeps the
    // click from landing on what lies behind it.
    ASSERT_TRUE(
        spinUntil([&] { return QApplication::widgetAt(cancel->mapToGlobal(cancel->rect().center())) == cancel; }));
    clickAt(cancel->mapToGlobal(cancel->rect().center()));
    // A null pointer means that the page has let go of the dialog. After that, both the store and
    // the rows are checked.
    ASSERT_TRUE(spinUntil([&] { return page->clearHistoryConfirmation() == nullptr; }));
    EXPECT_EQ(store().loadEntries()->size(), 2);
    EXPECT_EQ(allNamed(QStringLiteral("entryRowSelect")).size(), 2);
}

// Row 0 has a cleaned text, row 1 no text and row 2 a raw text alone. Copying rows 0 and 2 shows
// the order of preference; deleting row 1 shows that its neighbours stay, on the page and in the
// store.
TEST_F(SettingsViewHistory, DeleteRemovesTheRecordingAtOnceAndCopyPutsTheCleanedElseTheRawText)
{
    archive({ fixture.cleaned, fixture.textless, fixture.rawOnly });
    open();

    auto copies = allNamed<QToolButton>(QStringLiteral("historyRowCopy"));
    ASSERT_EQ(copies.size(), 3);
    click(copies[0]);
    ASSERT_TRUE(spinUntil([&] { return pasteboard->string() == QStringLiteral("The cat sat."); }));
    click(copies[2]);
    ASSERT_TRUE(spinUntil([&] { return pasteboard->string() == QStringLiteral("only the raw words"); }));

    // One click is enough: no confirmation is expected here, unlike with Clear History.
    click(allNamed<QToolButton>(QStringLiteral("historyRowDelete")).value(1));
    ASSERT_TRUE(spinUntil([&] { return allNamed(QStringLiteral("entryRowSelect")).size() == 2; }));
    EXPECT_EQ(labelTexts(QStringLiteral("entryRowTitle")),
        (QStringList { QStringLiteral("The cat sat."), QStringLiteral("only the raw words") }));
    // Read back from the store, so the deletion is proved for the archive and not just for the
    // list on the page.
    const auto stored = store().loadEntries();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 2);
    EXPECT_EQ(stored->at(1).id, fixture.rawOnly.id);
}

// Opens the recording without text first, to see every substitute text and the disabled playback,
// then goes back and opens the complete one, whose playback works.
TEST_F(SettingsViewHistory, ARecordingOpensAsAWorkshopAndBackReturnsToTheList)
{
    archive({ fixture.cleaned, fixture.textless });
    appState->settings().setTranscriptionLabEnabled(false);
    open();
    EXPECT_NE(named(QStringLiteral("historyOffNotice")), nullptr) << "the switch is off";
    openRow(1);

    EXPECT_EQ(named(QStringLiteral("historyBrowserMode")), nullptr);
    auto* title = named<QLabel>(QStringLiteral("workshopTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Transcript workshop"));
    // the catalog does not know the model: its identifier stands in both cards
    const QStringList speech = [&] {
        // Collects the value next to "Speech" from each metadata line on the page. Two entries are
        // expected, so a card that lost the item would show up as a shorter list.
        QStringList values;
        for (auto* line : allNamed<::TranscriptionLabMetadataLine>(QStringLiteral("metadataLine"))) {
            for (const auto& item : line->items()) {
                if (item.label == QStringLiteral("Speech")) {
                    values << item.value;
                }
            }
        }
        return values;
    }();
    EXPECT_EQ(speech, (QStringList { QStringLiteral("future-speech-model"), QStringLiteral("future-speech-model") }));
    // The parts stand in the order model, original text, duration. The middle one falls back to a
    // fixed phrase because this recording has no transcript.
    EXPECT_EQ(labelTexts(QStringLiteral("transcriptionStageSummaryText")),
        (QStringList {
            QStringLiteral("future-speech-model"), QStringLiteral("No original text"), QStringLiteral("850 ms") }));
    EXPECT_EQ(named<ReadOnlyTextPane>(QStringLiteral("transcriptionOriginalPane"))->toPlainText(),
        QStringLiteral("No transcription was captured for this recording."));
    EXPECT_EQ(named<QLabel>(QStringLiteral("newOutputPlaceholder"))->text(),
        QStringLiteral("Rerun transcription to compare a new transcript."));

    auto* play = named<QPushButton>(QStringLiteral("playRecording"));
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(play->isEnabled()) << "a .caf recording";
    EXPECT_EQ(play->toolTip(), QStringLiteral("Playback is available for newly archived recordings"));
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-history-detail"));

    click(named(QStringLiteral("historyBackButton")));
    ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("historyBrowserMode")) != nullptr; }));
    EXPECT_FALSE(controller->selectedEntry().has_value());
    EXPECT_EQ(named(QStringLiteral("historyDetail")), nullptr);

    openRow(0);
    auto* playable = named<QPushButton>(QStringLiteral("playRecording"));
    ASSERT_TRUE(playable->isEnabled());
    EXPECT_EQ(playable->toolTip(), QStringLiteral("Play the saved recording"));
    click(playable);
    // The whole list is compared, so this also shows that no other recording was played before.
    ASSERT_TRUE(spinUntil([&] { return played == QList<QUuid> { fixture.cleaned.id }; }));
    // This recording's model is in the catalog, so its picker label is shown and not its
    // identifier.
    EXPECT_EQ(labelTexts(QStringLiteral("transcriptionStageSummaryText")).value(0),
        SpeechModelCatalog::model(SpeechModelCatalog::defaultModelID())->pickerLabel());
}

// One rerun is watched from the press to the result. While it runs, both rerun buttons and the
// prompt controls are locked, and when it ends the page shows the differences and the time taken.
TEST_F(SettingsViewHistory, RerunningTranscriptionShowsTheRunningLookThenTheDiffAndItsDuration)
{
    archive({ fixture.cleaned });
    open(860, [](TranscriptionLabController::Closures& closures) {
        closures.runTranscription = [](const TranscriptionLabEntry&, const QString&, bool) {
            // The 200 ms delay keeps the run going long enough for its look to be checked, and
            // gives the duration below a known lower bound.
            return delayedTranscription(QStringLiteral("the dog sat"), 200);
        };
    });
    openRow(0);
    auto* transcription = named<TranscriptionLabRerunButton>(QStringLiteral("rerunTranscriptionButton"));
    auto* cleanup = named<TranscriptionLabRerunButton>(QStringLiteral("rerunCleanupButton"));
    ASSERT_NE(transcription, nullptr);
    ASSERT_NE(cleanup, nullptr);
    EXPECT_EQ(transcription->text(), QStringLiteral("Rerun transcription"));

    click(transcription);
    ASSERT_TRUE(spinUntil([&] { return controller->isRunningTranscription(); }));
    // The controller already reports the run; the drain lets the widgets catch up before their
    // texts are read.
    drainEvents();
    EXPECT_EQ(transcription->text(), QStringLiteral("Running..."));
    EXPECT_FALSE(transcription->isEnabled());
    EXPECT_FALSE(cleanup->isEnabled());
    EXPECT_EQ(cleanup->text(), QStringLiteral("Rerun cleanup")) << "only the running stage shows its running title";
    EXPECT_FALSE(named(QStringLiteral("labResetPromptButton"))->isEnabled());
    EXPECT_FALSE(named(QStringLiteral("labCleanupPromptEditor"))->isEnabled());
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-history-rerun-running"));

    ASSERT_TRUE(
        spinUntil([&] { return named<DiffReadOnlyTextPane>(QStringLiteral("transcriptionDiffPane")) != nullptr; }));
    drainEvents();
    auto* diff = named<DiffReadOnlyTextPane>(QStringLiteral("transcriptionDiffPane"));
    EXPECT_EQ(diff->originalText(), QStringLiteral("the cat sat"));
    EXPECT_EQ(diff->text(), QStringLiteral("the dog sat"));
    // The plain text holds the removed word and the added one next to each other: "the cat sat"
    // against "the dog sat" gives "the cat dog sat".
    EXPECT_EQ(diff->toPlainText(), QStringLiteral("the cat dog sat"));
    // The same button object is used before and after the run, so the page has to update it in
    // place and not replace it.
    EXPECT_TRUE(transcription->isEnabled());
    EXPECT_EQ(transcription->text(), QStringLiteral("Rerun transcription"));
    auto* duration = named<QLabel>(QStringLiteral("transcriptionRerunDuration"));
    ASSERT_NE(duration, nullptr);
    EXPECT_TRUE(duration->text().endsWith(QStringLiteral(" ms"))) << duration->text().toStdString();
    // chopped(3) cuts off " ms", so "203 ms" becomes 203. The bound is 190 and not 200 to allow
    // for timer inaccuracy.
    EXPECT_GE(duration->text().chopped(3).toInt(), 190);
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-history-rerun-done"));
}

// The rerun's speech model picker is the app's own model: a wheel that passes over it while it
// has no focus scrolls the page and leaves the model alone; focused, the wheel steps to the next
// model, whose download is asked for first with its size, and a refusal keeps the model.
TEST_F(SettingsViewHistory, AWheelOverTheUnfocusedModelPickerScrollsThePageAndADownloadIsAskedFirst)
{
    archive({ fixture.cleaned });
    open();
    openRow(0);
    auto* picker = named<QComboBox>(QStringLiteral("speechModelPicker"));
    ASSERT_NE(picker, nullptr);
    const QString before = appState->settings().speechModel();
    ASSERT_EQ(picker->currentData().toString(), before);
    // There has to be an entry below the current one, or a wheel step down would have nothing to
    // choose.
    ASSERT_LT(picker->currentIndex() + 1, picker->count());
    // The next model must be one that needs a download; a model managed by the system would bring
    // no question.
    const auto next = SpeechModelCatalog::model(picker->itemData(picker->currentIndex() + 1).toString());
    ASSERT_TRUE(next && !next->isSystemManaged());

    // the picker in the middle of the page, the page free to scroll both ways
    QScrollBar* pageBar = scroll->verticalScrollBar();
    ASSERT_GT(pageBar->maximum(), 0) << "the page does not scroll";
    // The margin places the picker near the middle: with a viewport 600 high and a picker 30 high,
    // 270 pixels are kept free above and below. The page can then move while the pointer is still
    // over the picker at the start.
    scroll->ensureWidgetVisible(picker, 0, scroll->viewport()->height() / 2 - picker->height());
    drainEvents();
    ASSERT_FALSE(picker->hasFocus());
    const int offset = pageBar->value();
    // Worked out anew at each use, because scrolling the page moves the picker on the screen.
    const auto centre = [&] { return picker->mapToGlobal(picker->rect().center()); };
    scrollAt(centre(), WheelDirection::down, 3);
    // The model must stay as it is, so a late change or question gets 300 ms to appear before the
    // checks.
    xtestpointer::pumpEvents(300);
    EXPECT_EQ(appState->settings().speechModel(), before) << "the wheel changed the app's speech model";
    EXPECT_EQ(picker->currentData().toString(), before);
    EXPECT_EQ(named<QMessageBox>(QStringLiteral("modelDownloadConfirmation")), nullptr);
    EXPECT_GT(pageBar->value(), offset) << "the page did not scroll";
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-history-wheel-scrolls-page"));

    // focused (a click opens its list, Escape closes it): the wheel steps to the next model, which
    // must be downloaded: the page asks first, with its size
    click(picker);
    ASSERT_TRUE(spinUntil([&] { return picker->view()->isVisible(); }));
    keyboard.tapKeysym(XK_Escape);
    // Waits for both: the list has to be gone, or the wheel would scroll the list, and the focus
    // must have returned, because that is what lets the wheel change the choice.
    ASSERT_TRUE(spinUntil([&] { return !picker->view()->isVisible() && picker->hasFocus(); }));
    // The wheel moved the page earlier, so the picker is brought back into view before its
    // position is used again.
    scroll->ensureWidgetVisible(picker, 0, 40);
    drainEvents();
    scrollAt(centre(), WheelDirection::down, 1);
    QMessageBox* question = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The assignment inside the condition keeps the dialog for the checks after the wait. It
        // is searched for from the window, with its visibility tested once it exists.
        return (question = window->window()->findChild<QMessageBox*>(QStringLiteral("modelDownloadConfirmation")))
            != nullptr
            && question->isVisible();
    }));
    EXPECT_EQ(question->text(), QStringLiteral("Download ") + next->pickerLabel() + QStringLiteral("?"));
    EXPECT_TRUE(question->informativeText().startsWith(next->sizeDescription + QStringLiteral(" will be downloaded")))
        << question->informativeText().toStdString();
    EXPECT_EQ(appState->settings().speechModel(), before) << "nothing changes before the answer";
    // Gives the dialog time to be painted before its picture is taken.
    xtestpointer::pumpEvents(200);
    saveScreenshot(question->grab(), QStringLiteral("settings-history-model-download-question"));
    auto* cancel = question->findChild<QPushButton*>(QStringLiteral("modelDownloadCancel"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(
        spinUntil([&] { return QApplication::widgetAt(cancel->mapToGlobal(cancel->rect().center())) == cancel; }));
    clickAt(cancel->mapToGlobal(cancel->rect().center()));
    ASSERT_TRUE(spinUntil([&] {
        return window->window()->findChild<QMessageBox*>(QStringLiteral("modelDownloadConfirmation")) == nullptr;
    }));
    EXPECT_EQ(appState->settings().speechModel(), before);
    // The wheel had already moved the picker to the next entry, so after the refusal it must be
    // set back to the stored model.
    EXPECT_TRUE(spinUntil([&] { return picker->currentData().toString() == before; }))
        << "the picker shows the model that stayed";
}

// Checks the heights a pane takes. Nine lines reach 140 pixels, while a single line gives 60. A
// rerun that returns the same words must carry no marking at all.
TEST_F(SettingsViewHistory, ANineLineTranscriptGivesThePaneItsMaximumAndAnIdenticalRerunIsUnstyled)
{
    TranscriptionLabEntry nine = fixture.cleaned;
    nine.rawTranscription = QStringList(9, QStringLiteral("line")).join(u'\n');
    archive({ nine });
    open(860, [](TranscriptionLabController::Closures& closures) {
        closures.runTranscription = [](const TranscriptionLabEntry& entry, const QString&, bool) {
            // Returns the recording's own raw text, which was set above, so old and new are
            // identical.
            return delayedTranscription(*entry.rawTranscription, 0);
        };
    });
    openRow(0);
    EXPECT_EQ(named(QStringLiteral("transcriptionOriginalPane"))->height(), 140);
    EXPECT_EQ(named(QStringLiteral("cleanupOriginalPane"))->height(), 60);

    click(named(QStringLiteral("rerunTranscriptionButton")));
    ASSERT_TRUE(
        spinUntil([&] { return named<DiffReadOnlyTextPane>(QStringLiteral("transcriptionDiffPane")) != nullptr; }));
    auto* diff = named<DiffReadOnlyTextPane>(QStringLiteral("transcriptionDiffPane"));
    // the same words: one unchanged run on one line, nothing coloured, struck or underlined
    EXPECT_EQ(diff->toPlainText(), QStringList(9, QStringLiteral("line")).join(u' '));
    EXPECT_EQ(diff->height(), 60);
    // Walks every run of equally formatted text in every block, so a mark on a single word would
    // be found.
    for (QTextBlock block = diff->document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            // Asks whether a colour was set at all, since comparing colours would miss one that
            // happens to match the default.
            EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush));
            EXPECT_FALSE(format.fontStrikeOut());
            EXPECT_FALSE(format.fontUnderline());
        }
    }
}

TEST_F(SettingsViewHistory, ThePromptEditorWritesTheSettingAndResetRestoresTheDefault)
{
    archive({ fixture.cleaned });
    // Set before the page opens, so the editor's first text shows that it reads the stored prompt.
    appState->settings().setCleanupPrompt(QStringLiteral("Tidy it."));
    open();
    openRow(0);
    auto* editor = named<BorderedTextEditor>(QStringLiteral("labCleanupPromptEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Tidy it."));
    clickInto(editor);
    // The click puts the cursor wherever it lands. Ctrl+End moves it to the end, so the typed
    // words are appended.
    keyboard.tapKeysym(XK_End, XK_Control_L);
    keyboard.typeText(" Keep names.");
    ASSERT_TRUE(
        spinUntil([&] { return appState->settings().cleanupPrompt() == QStringLiteral("Tidy it. Keep names."); }));

    click(named(QStringLiteral("labResetPromptButton")));
    ASSERT_TRUE(spinUntil([&] { return appState->settings().cleanupPrompt() == defaultCleanupPrompt(); }));
    EXPECT_EQ(editor->text(), defaultCleanupPrompt());
    // Reset stores the default text itself; the key is not simply removed.
    EXPECT_EQ(standard->string(QStringLiteral("cleanupPrompt")), defaultCleanupPrompt());

    // no window text was captured with this recording
    auto* ocr = named<QCheckBox>(QStringLiteral("useCapturedOCRSwitch"));
    ASSERT_NE(ocr, nullptr);
    EXPECT_FALSE(ocr->isEnabled());
    EXPECT_FALSE(ocr->isChecked());
}

// The prompt is changed after the page opens and the window text is switched off. The closure
// records what it receives, so the test can show that a rerun uses the values at the moment of the
// press.
TEST_F(SettingsViewHistory, ACleanupRerunUsesThePromptOfThePressAndEnablesTheFullTranscript)
{
    TranscriptionLabEntry withWindow = fixture.cleaned;
    // With a captured window text the switch is enabled and on, the opposite of a recording that
    // has none.
    withWindow.windowContext = OCRContext { QStringLiteral("Inbox - Mail") };
    archive({ withWindow });
    QStringList prompts;
    QList<bool> windowChoices;
    open(860, [&](TranscriptionLabController::Closures& closures) {
        closures.runCleanup = [&](const TranscriptionLabEntry&, const QString& raw, LocalCleanupModelKind,
                                  const QString& prompt, bool window) {
            prompts << prompt;
            windowChoices << window;
            TranscriptionLabCleanupResult result;
            result.correctedTranscription = QStringLiteral("The cat sat down.");
            result.transcript = TranscriptionLabCleanupTranscript { prompt, raw, QStringLiteral("The cat sat down.") };
            // The promise is finished before its future is returned, so the rerun has its result
            // at once and no running state is waited for.
            QPromise<TranscriptionLabCleanupResult> promise;
            promise.start();
            promise.addResult(result);
            promise.finish();
            return promise.future();
        };
    });
    appState->settings().setCleanupPrompt(QStringLiteral("Prompt at the press."));
    openRow(0);
    auto* show = named<QPushButton>(QStringLiteral("showCleanupTranscriptButton"));
    ASSERT_NE(show, nullptr);
    // No full transcript exists before the first rerun, so the button has nothing to show yet.
    EXPECT_FALSE(show->isEnabled());
    auto* ocr = named<QCheckBox>(QStringLiteral("useCapturedOCRSwitch"));
    EXPECT_TRUE(ocr->isEnabled());
    EXPECT_TRUE(ocr->isChecked());
    click(ocr, QPoint(8, ocr->height() / 2));
    ASSERT_TRUE(spinUntil([&] { return !controller->usesCapturedOCR(); }));

    click(named(QStringLiteral("rerunCleanupButton")));
    ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("cleanupDiffPane")) != nullptr; }));
    // One entry in the list means one run, and it holds the new prompt.
    EXPECT_EQ(prompts, QStringList { QStringLiteral("Prompt at the press.") });
    EXPECT_EQ(windowChoices, QList<bool> { false });
    // Punctuation belongs to its word, so "sat." and "sat" are different words. "sat." is removed,
    // "sat down." is added, and the plain text shows both.
    EXPECT_EQ(named<DiffReadOnlyTextPane>(QStringLiteral("cleanupDiffPane"))->toPlainText(),
        QStringLiteral("The cat sat. sat down."));
    ASSERT_TRUE(spinUntil([&] { return show->isEnabled(); }));
    EXPECT_TRUE(named<QLabel>(QStringLiteral("cleanupRerunDuration"))->isVisible());

    click(show);
    ASSERT_TRUE(spinUntil([&] { return windows->calls.contains(QStringLiteral("cleanupTranscript")); }));
}

TEST_F(SettingsViewHistory, ATrimmedCorrectionIsStoredWithAddedForThreeSecondsAndBlanksConfirmNothing)
{
    archive({ fixture.cleaned });
    open();
    openRow(0);
    // The form does not exist until its group is opened, so its fields are looked up after this
    // click.
    click(named(QStringLiteral("correctionHintsGroupToggle")));
    ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("correctionForm")) != nullptr; }));
    auto* wrong = named<QLineEdit>(QStringLiteral("correctionWrongField"));
    auto* right = named<QLineEdit>(QStringLiteral("correctionRightField"));
    auto* add = named<QPushButton>(QStringLiteral("addCorrectionButton"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(wrong->placeholderText(), QStringLiteral("e.g. open claw"));
    EXPECT_EQ(right->placeholderText(), QStringLiteral("e.g. OpenClaw"));
    EXPECT_FALSE(add->isEnabled());

    // blanks only: the button takes them, the store does not, nothing is confirmed
    scroll->ensureWidgetVisible(wrong, 20, 20);
    ASSERT_TRUE(clickIntoField(wrong));
    keyboard.typeText("  ");
    ASSERT_TRUE(clickIntoField(right));
    keyboard.typeText(" ");
    ASSERT_TRUE(spinUntil([&] { return add->isEnabled(); }));
    click(add);
    // The button stays enabled for blanks, so the refusal happens when the correction is added.
    // The fields keep their blanks, which shows that nothing was taken.
    drainEvents();
    EXPECT_TRUE(appState->correctionStore().commonlyMisheard().isEmpty());
    EXPECT_EQ(add->text(), QStringLiteral("Add"));
    EXPECT_EQ(wrong->text(), QStringLiteral("  "));
    EXPECT_EQ(right->text(), QStringLiteral(" "));

    ASSERT_TRUE(clickIntoField(wrong));
    // Blanks on both sides are typed on purpose: the stored line must read "open claw -> OpenClaw"
    // without them.
    ASSERT_TRUE(replaceFieldText(wrong, keyboard, "  open claw "));
    ASSERT_TRUE(clickIntoField(right));
    ASSERT_TRUE(replaceFieldText(right, keyboard, " OpenClaw"));
    click(add);
    ASSERT_TRUE(spinUntil([&] { return add->text() == QStringLiteral("Added!"); }));
    EXPECT_EQ(appState->correctionStore().commonlyMisheardDraft(), QStringLiteral("open claw -> OpenClaw"));
    EXPECT_EQ(standard->string(QStringLiteral("commonlyMisheardDraft")), QStringLiteral("open claw -> OpenClaw"));
    EXPECT_TRUE(wrong->text().isEmpty());
    EXPECT_TRUE(right->text().isEmpty());
    // Adding emptied both fields, so the button is disabled again even while it still shows its
    // confirmation.
    EXPECT_FALSE(add->isEnabled());
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-history-correction-added"));
    QElapsedTimer shown;
    shown.start();
    ASSERT_TRUE(spinUntil([&] { return add->text() == QStringLiteral("Add"); }));
    // The timer starts after the confirmation was first seen and a screenshot was taken, so
    // somewhat less than the full three seconds is left to measure. The bound of 2500 ms allows
    // for that.
    EXPECT_GE(shown.elapsed(), 2500);
}

// The form takes its texts from the recording at the moment it opens. An edit survives adding the
// example, but not closing and opening the group.
TEST_F(SettingsViewHistory, TheExampleFormIsFilledFromTheRecordingWhenItOpensAndAddsTheExample)
{
    archive({ fixture.cleaned, fixture.textless });
    open();
    openRow(0);
    click(named(QStringLiteral("cleanupExamplesGroupToggle")));
    ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("exampleForm")) != nullptr; }));
    auto* input = named<BorderedTextEditor>(QStringLiteral("exampleInputEditor"));
    auto* output = named<BorderedTextEditor>(QStringLiteral("exampleOutputEditor"));
    auto* add = named<QPushButton>(QStringLiteral("addExampleButton"));
    EXPECT_EQ(input->text(), QStringLiteral("the cat sat"));
    EXPECT_EQ(output->text(), QStringLiteral("The cat sat."));
    EXPECT_EQ(add->text(), QStringLiteral("Add Example"));

    clickInto(output);
    keyboard.tapKeysym(XK_End, XK_Control_L);
    keyboard.typeText(" Down.");
    ASSERT_TRUE(spinUntil([&] { return output->text() == QStringLiteral("The cat sat. Down."); }));
    click(add);
    ASSERT_TRUE(spinUntil([&] { return add->text() == QStringLiteral("Example added!"); }));
    // Expects the new example directly before the closing tag, with a blank line ahead of it. Raw
    // text goes in quotation marks and the edited output without them.
    const QString example = QStringLiteral("\n\nInput: \"the cat sat\"\nOutput: The cat sat. Down.\n</EXAMPLES>");
    EXPECT_TRUE(appState->settings().cleanupPrompt().contains(example));
    // The prompt editor is another view of the same setting, so it has to follow a change made by
    // this form.
    EXPECT_EQ(named<BorderedTextEditor>(QStringLiteral("labCleanupPromptEditor"))->text(),
        appState->settings().cleanupPrompt());
    EXPECT_EQ(output->text(), QStringLiteral("The cat sat. Down.")) << "the fields keep their text";

    // closing and opening the group fills the form from the recording again
    click(named(QStringLiteral("cleanupExamplesGroupToggle")));
    ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("exampleForm")) == nullptr; }));
    click(named(QStringLiteral("cleanupExamplesGroupToggle")));
    ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("exampleForm")) != nullptr; }));
    // The pointers from the first opening are used again, so closing the group must leave the
    // editors and the button alive.
    EXPECT_EQ(output->text(), QStringLiteral("The cat sat."));
    EXPECT_EQ(add->text(), QStringLiteral("Add Example"));

    // a recording without any transcript: two empty editors and a disabled button
    click(named(QStringLiteral("historyBackButton")));
    // The list has to be back before a row can be opened.
    ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("historyBrowserMode")) != nullptr; }));
    openRow(1);
    click(named(QStringLiteral("cleanupExamplesGroupToggle")));
    ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("exampleForm")) != nullptr; }));
    EXPECT_TRUE(named<BorderedTextEditor>(QStringLiteral("exampleInputEditor"))->text().isEmpty());
    EXPECT_FALSE(named<QPushButton>(QStringLiteral("addExampleButton"))->isEnabled());
}

// The metadata lines of an opened recording, on the page.
using TranscriptionLabMetadataLine = HistoryPageRig;

// Opens the same recording at two widths. At 600 pixels the items stand in a grid, at 1400 in one
// row, and the items and their order must be the same in both.
TEST_F(TranscriptionLabMetadataLine, OnAPage600WideBothCardsShowAGridAndOnAWidePageARow)
{
    archive({ fixture.cleaned });
    for (const auto& [width, usesRow] : { std::pair { 600, false }, std::pair { 1400, true } }) {
        // Adds the width to any failure message, since both passes run the same checks.
        SCOPED_TRACE(width);
        open(width);
        openRow(0);
        const auto lines = allNamed<::TranscriptionLabMetadataLine>(QStringLiteral("metadataLine"));
        ASSERT_EQ(lines.size(), 2) << "the workshop's and the source recording's";
        for (auto* line : lines) {
            EXPECT_EQ(line->rowLayout()->usesRow(), usesRow);
            QStringList labels;
            for (const auto& item : line->items()) {
                labels << item.label;
            }
            EXPECT_EQ(labels,
                (QStringList { QStringLiteral("Recorded"), QStringLiteral("Duration"), QStringLiteral("Speech"),
                    QStringLiteral("Cleanup") }));
            // Index 1 is the duration, following the order of labels checked just above.
            EXPECT_EQ(line->items().value(1).value, QStringLiteral("12.3s"));
        }
        saveScreenshot(window->window()->grab(), QStringLiteral("settings-history-detail-%1").arg(width));
        // Closes the page so that the next pass opens a new one at its own width.
        close();
    }
}

// The stage cards of an opened recording, on the page.
using TranscriptionLabStageDisclosure = HistoryPageRig;

// Whether a stage is open belongs to the page and not to the recording, so a stage collapsed for
// one recording is still collapsed in the next. The two stages are independent of each other.
TEST_F(TranscriptionLabStageDisclosure, AStageCollapsedByAClickShowsOnlyItsHeaderAndStaysSoForTheNextRecording)
{
    archive({ fixture.cleaned, fixture.rawOnly });
    open();
    openRow(0);
    auto* header = named<TranscriptionLabStageHeaderButton>(QStringLiteral("stageHeader"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), QStringLiteral("Transcription"));
    EXPECT_NE(named(QStringLiteral("transcriptionOriginalPane")), nullptr);
    // Clicks 20 pixels from the right end, away from the title, to show that the whole header
    // reacts.
    click(header, QPoint(header->width() - 20, header->height() / 2));
    ASSERT_TRUE(spinUntil([&] { return !page->isTranscriptionStageExpanded(); }));
    drainEvents();
    EXPECT_EQ(named(QStringLiteral("transcriptionOriginalPane")), nullptr);
    // The header is fetched again, in case collapsing made a new one; the old pointer would then
    // be unusable.
    auto* collapsed = named<TranscriptionLabStageHeaderButton>(QStringLiteral("stageHeader"));
    EXPECT_EQ(collapsed->chevron()->property("symbol").toString(), QStringLiteral("chevron.right"));
    EXPECT_NE(named(QStringLiteral("cleanupOriginalPane")), nullptr) << "the cleanup stage keeps its own flag";

    click(named(QStringLiteral("historyBackButton")));
    ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("historyBrowserMode")) != nullptr; }));
    openRow(1);
    EXPECT_FALSE(page->isTranscriptionStageExpanded());
    EXPECT_EQ(named(QStringLiteral("transcriptionOriginalPane")), nullptr);
    // This recording has a raw text and no cleanup, so the stage names the model and fills the
    // other two parts with fixed phrases.
    EXPECT_EQ(labelTexts(QStringLiteral("cleanupStageSummaryText")),
        (QStringList { QStringLiteral("Qwen 3.5 0.8B Q4_K_M (Very fast)"), QStringLiteral("No original text"),
            QStringLiteral("Not recorded") }));
    EXPECT_EQ(named<ReadOnlyTextPane>(QStringLiteral("cleanupOriginalPane"))->toPlainText(),
        QStringLiteral("No corrected output was captured for this recording."));
}

// Three kinds of overlong text that wrap differently: many short words, one token without a space,
// and Chinese, which can break between characters. None may widen the page or push a button out of
// view.
TEST_F(SettingsViewHistory, LongTranscriptsAreCutToTwoLinesAndLeaveEveryButtonOnThePage)
{
    QString words;
    // 120 numbered words, far more than two lines hold at this width.
    for (int i = 0; i < 120; ++i) {
        words += QStringLiteral("word%1 ").arg(i);
    }
    // 420 characters without a space, so there is no word boundary at which to wrap.
    const QString unbroken = QStringLiteral("https://example.com/") + QString(400, QLatin1Char('x'));
    QString chinese;
    // Twelve characters repeated 60 times give 720, again without a space.
    for (int i = 0; i < 60; ++i) {
        chinese += QStringLiteral("今天我们讨论了项目的进展");
    }
    const QList<TranscriptionLabEntry> entries {
        historyEntry(11, historyNewestCreatedAt, 3.0, words.trimmed(), std::nullopt),
        historyEntry(12, historyNewestCreatedAt - 60, 3.0, unbroken, std::nullopt),
        historyEntry(13, historyNewestCreatedAt - 120, 3.0, chinese, std::nullopt),
    };
    open(860,
        [&](TranscriptionLabController::Closures& closures) { closures.loadEntries = [entries] { return entries; }; });
    drainEvents();

    // the page is as wide as its scroll area, not as its longest transcript
    const QRect viewport(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
    EXPECT_LE(page->width(), scroll->viewport()->width());
    QList<QWidget*> controls { named(QStringLiteral("clearHistoryButton")) };
    for (const QString& name : { QStringLiteral("historyRowCopy"), QStringLiteral("historyRowDelete") }) {
        for (QToolButton* button : allNamed<QToolButton>(name)) {
            controls << button;
        }
    }
    // One clear button plus a copy and a delete button for each of the three rows. A missing clear
    // button would still be counted as a null entry, so the loop tests each pointer too.
    ASSERT_EQ(controls.size(), 7);
    for (QWidget* control : controls) {
        ASSERT_NE(control, nullptr);
        const QRect at(control->mapToGlobal(QPoint(0, 0)), control->size());
        EXPECT_GE(at.left(), viewport.left()) << control->objectName().toStdString();
        // QRect::right() is the last column inside the rectangle on both sides of the comparison,
        // so a control may touch the edge but not cross it.
        EXPECT_LE(at.right(), viewport.right()) << control->objectName().toStdString() << " at x = " << at.right()
                                                << " past the page's edge " << viewport.right();
    }
    // each text at most two lines, the second cut with "…"; the whole text stays the label's
    const auto titles = allNamed<ElidedLabel>(QStringLiteral("entryRowTitle"));
    ASSERT_EQ(titles.size(), 3);
    for (ElidedLabel* title : titles) {
        const QStringList lines
            = ElidedLabel::shownLines(title->text(), title->font(), title->contentsRect().width(), 2);
        ASSERT_EQ(lines.size(), 2) << title->text().left(40).toStdString();
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
        EXPECT_LE(title->fontMetrics().horizontalAdvance(lines.first()), title->contentsRect().width());
        // Exactly two lines high: a third line would make the row grow, and a smaller height would
        // cut the second.
        EXPECT_EQ(title->height(), 2 * title->fontMetrics().lineSpacing());
    }
    // The cut affects the drawing alone. The label still holds all 720 characters, and the copy
    // button below has to deliver them too.
    EXPECT_EQ(titles[2]->text(), chinese);
    saveScreenshot(window->window()->grab(), QStringLiteral("SettingsViewHistory-long-transcripts"));

    // the last row's copy button, clicked where it is shown, copies the whole text
    click(allNamed<QToolButton>(QStringLiteral("historyRowCopy")).last());
    EXPECT_TRUE(spinUntil([&] { return pasteboard->string() == chinese; }, 5s));
}

// Compares drawn pixels, because the text property would be right even if the underscores were cut
// off at the bottom. The two underscores of the value are checked separately.
TEST_F(TranscriptionLabMetadataLine, AValueWithUnderscoresShowsThemWhole)
{
    const TranscriptionLabMetadataItem item { QStringLiteral("Cleanup"), QStringLiteral("Qwen3 0.6B Q4_K_M") };
    auto* line = new ::TranscriptionLabMetadataLine({ item });
    LabViewTestWindow shown(line, 600);
    ASSERT_TRUE(shown.isReady());
    drainEvents();
    auto* pair = line->findChild<QWidget*>(QStringLiteral("metadataItem"));
    ASSERT_NE(pair, nullptr);
    // Pictures the label and value pair alone, so x = 0 is the left edge of the label and the
    // positions below can be measured from there.
    const QImage picture = pair->grab().toImage();
    saveScreenshot(QPixmap::fromImage(picture), QStringLiteral("TranscriptionLabMetadataLine-underscores"));

    // the columns of each underscore hold nothing but its stroke: some ink must be there
    const QFontMetrics labels(SettingsFonts::caption(QFont::Medium));
    const QFontMetrics values(SettingsFonts::caption());
    // The value begins after the label's width and a gap of 4 pixels.
    const int valueX = labels.horizontalAdvance(item.label) + 4;
    int found = 0;
    // Each text ends directly before one of the underscores, so its width tells where that stroke
    // begins.
    for (const QString& before : { QStringLiteral("Qwen3 0.6B Q4"), QStringLiteral("Qwen3 0.6B Q4_K") }) {
        // One column is left out on the left and the last ones on the right, so the edges of
        // neighbouring letters are not counted. With the value at 50, a text 80 wide and an
        // underscore of 7, columns 131 to 135 are searched.
        const int from = valueX + values.horizontalAdvance(before) + 1;
        const int to = valueX + values.horizontalAdvance(before + QLatin1Char('_')) - 2;
        // A very narrow underscore would leave no columns to search, and the missing ink would
        // then be blamed on the drawing.
        ASSERT_LT(from, to);
        int ink = 0;
        for (int x = from; x <= to; ++x) {
            for (int y = 0; y < picture.height(); ++y) {
                // Counts pixels by opacity and not by colour, so the result does not depend on the
                // theme. The threshold ignores faint smoothing.
                ink += picture.pixelColor(x, y).alpha() > 60 ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 0) << "the underscore after \"" << before.toStdString() << "\" is cut off (" << picture.height()
                          << " px high)";
        found += ink > 0 ? 1 : 0;
    }
    EXPECT_EQ(found, 2);
}

} // namespace
