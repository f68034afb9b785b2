/*
 * Checks the lab controller through its public interface: loading and searching the archive,
 * selecting, closing and deleting entries, the rerun choices, the ordering and grouping of voices,
 * and change signals. Most tests build a `Stubs`, create a controller on it, call
 * `reloadEntries()` and only then select, since an id that is not in the loaded list cannot be
 * selected. Results are read from the controller, and the stub log shows which closures ran. The
 * delete tests also use a real store in a temporary folder, separate from the stubbed archive, so
 * a delete there does not change what the next reload returns.
 */
#include "Lab/TranscriptionLabController.h"

#include "Lab/TranscriptionLabStore.h"

#include "TranscriptionLabControllerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace labtest;

namespace {

const QString whisper = QStringLiteral("openai_whisper-small.en");
const QString toolkit = QStringLiteral("toolkit_parakeet-v3");

// Identifies entries by audio file name, which the builder derives from the entry number, so a
// failed comparison prints readable values such as 3.wav.
QStringList idsOf(const QList<TranscriptionLabEntry>& entries)
{
    QStringList ids;
    for (const auto& e : entries) {
        ids << e.audioFileName;
    }
    return ids;
}

// Three entries (1 oldest … 3 newest), each with timings; 2 has window text.
Stubs archive()
{
    Stubs stubs;
    // Listed as 1, 3, 2, neither oldest nor newest first, so the expected order can only come from
    // sorting.
    stubs.entries = { entry(1, 10, QStringLiteral("The Fox jumps"), QStringLiteral("the fox jumps.")),
        entry(3, 30, std::nullopt, std::nullopt),
        entry(2, 20, QStringLiteral("raw only words"), std::nullopt, QStringLiteral("fox in the window")) };
    // Entry 1 has both durations, entry 2 only the first, and entry 3 has no record at all.
    stubs.timings[uuid(1)] = { 1.5, 0.75 };
    stubs.timings[uuid(2)] = { 2.5, std::nullopt };
    return stubs;
}

} // namespace

TEST(TranscriptionLabController, CreationTakesTheDefaultsAndLoadsNothing)
{
    Stubs stubs;
    auto controller = stubs.controller(toolkit, true);
    // An empty log shows that construction neither loads anything nor writes the passed model and
    // tagging choice back through the sync closures.
    EXPECT_TRUE(stubs.log.isEmpty());
    EXPECT_EQ(controller->selectedSpeechModelID(), toolkit);
    EXPECT_TRUE(controller->usesSpeakerTagging());
    EXPECT_EQ(controller->selectedCleanupModelKind(), LocalCleanupModelKind::qwen35_0_8b_q4_k_m);
    EXPECT_TRUE(controller->usesCapturedOCR());
    EXPECT_TRUE(controller->entries().isEmpty());
    EXPECT_FALSE(controller->runningStage().has_value());
    EXPECT_FALSE(controller->errorMessage().has_value());
}

TEST(TranscriptionLabController, AReloadListsTheNewestFirst)
{
    auto stubs = archive();
    auto controller = stubs.controller();
    controller->reloadEntries();
    EXPECT_EQ(idsOf(controller->entries()),
        (QStringList { QStringLiteral("3.wav"), QStringLiteral("2.wav"), QStringLiteral("1.wav") }));
    // The whole log is compared, so an extra load, a missing one or a different order fails the
    // test.
    EXPECT_EQ(stubs.log,
        (QStringList { QStringLiteral("loadEntries"), QStringLiteral("loadStageTimings"),
            QStringLiteral("loadRecognizedVoices") }));
}

TEST(TranscriptionLabController, TheSearchLooksAtTheCleanedTextElseTheRawText)
{
    auto stubs = archive();
    auto controller = stubs.controller();
    controller->reloadEntries();
    struct Case {
        const char* name;
        QString text;
        QStringList found;
    };
    // Entry 2 has "fox" only in its window text, so the capitals case must find entry 1 alone. A
    // single space finds entries 1 and 2 because their texts contain spaces, while entry 3 has no
    // text to match. The search text is not trimmed: " fox" occurs inside "the fox jumps.", but "
    // raw" does not occur in "raw only words", which starts with that word.
    const Case cases[] = {
        { "an empty text lists every entry", QString(),
            { QStringLiteral("3.wav"), QStringLiteral("2.wav"), QStringLiteral("1.wav") } },
        { "capitals find lower-case cleaned text", QStringLiteral("FOX"), { QStringLiteral("1.wav") } },
        { "a match only in the window text is not found", QStringLiteral("window"), {} },
        { "the raw text is searched when there is no cleaned text", QStringLiteral("only"),
            { QStringLiteral("2.wav") } },
        { "the raw text is not searched when the cleaned text does not match", QStringLiteral("the fox jumps"),
            { QStringLiteral("1.wav") } },
        { "an entry without transcriptions is found by nothing but the empty text", QStringLiteral(" "),
            { QStringLiteral("2.wav"), QStringLiteral("1.wav") } },
        { "a leading space is kept", QStringLiteral(" fox"), { QStringLiteral("1.wav") } },
        { "a leading space that matches nothing", QStringLiteral(" raw"), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->setSearchText(c.text);
        EXPECT_EQ(idsOf(controller->filteredEntries()), c.found);
    }
}

TEST(TranscriptionLabController, SelectionFollowsTheWindowTextAndClosingKeepsTheChoices)
{
    auto stubs = archive();
    auto controller = stubs.controller();
    controller->reloadEntries();
    controller->setSearchText(QStringLiteral("fox"));
    controller->setUsesSpeakerTagging(true);

    controller->selectEntry(uuid(1));
    // The choice is set anew on each selection: off for entry 1, which has no window text, and on
    // for entry 2, which has some.
    EXPECT_FALSE(controller->usesCapturedOCR());
    EXPECT_EQ(controller->selectedEntry()->id, uuid(1));
    EXPECT_EQ(controller->originalTranscriptionDuration(), 1.5);
    EXPECT_EQ(controller->originalCleanupDuration(), 0.75);
    controller->selectEntry(uuid(2));
    EXPECT_TRUE(controller->usesCapturedOCR());
    EXPECT_EQ(controller->originalTranscriptionDuration(), 2.5);
    // Entry 2 has no stored cleanup time, so the 0.75 of the entry selected before must not
    // linger.
    EXPECT_FALSE(controller->originalCleanupDuration().has_value());
    controller->selectEntry(uuid(1));
    // An unknown id is ignored and leaves the current selection in place.
    controller->selectEntry(uuid(77));
    EXPECT_EQ(controller->selectedEntryID(), uuid(1));

    controller->closeDetail();
    EXPECT_FALSE(controller->selectedEntryID().has_value());
    // Entry 1 had switched this off; closing returns it to the value a new controller has. The
    // search text and the tagging choice set at the start survive, and the durations are cleared.
    EXPECT_TRUE(controller->usesCapturedOCR());
    EXPECT_EQ(controller->searchText(), QStringLiteral("fox"));
    EXPECT_TRUE(controller->usesSpeakerTagging());
    EXPECT_FALSE(controller->originalTranscriptionDuration().has_value());
}

TEST(TranscriptionLabController, AReloadKeepsTheOpenEntryWithItsRerunOutputOrClosesIt)
{
    auto stubs = archive();
    stubs.profiles[uuid(1)] = { speaker(uuid(1), QStringLiteral("A"), QStringLiteral("Ann")) };
    auto controller = stubs.controller();
    controller->reloadEntries();
    controller->selectEntry(uuid(1));
    finish(controller->rerunTranscription());
    ASSERT_EQ(controller->experimentRawTranscription(), QStringLiteral("rerun text"));

    // Added to the stored data only, without telling the controller. The later count of 2 shows
    // that a reload reads the open entry's profiles again, while the rerun text is kept.
    stubs.profiles[uuid(1)].append(speaker(uuid(1), QStringLiteral("B"), QStringLiteral("Bob")));
    controller->reloadEntries();
    EXPECT_EQ(controller->selectedEntryID(), uuid(1));
    EXPECT_EQ(controller->experimentRawTranscription(), QStringLiteral("rerun text"));
    EXPECT_EQ(controller->speakerProfiles().size(), 2);

    // Once the open entry is missing from the loaded list, the reload must close it and drop its
    // rerun output and profiles too.
    stubs.entries.removeIf([](const TranscriptionLabEntry& e) { return e.id == uuid(1); });
    controller->reloadEntries();
    EXPECT_FALSE(controller->selectedEntryID().has_value());
    EXPECT_TRUE(controller->experimentRawTranscription().isEmpty());
    EXPECT_TRUE(controller->speakerProfiles().isEmpty());
}

TEST(TranscriptionLabController, AnyFailingLoadEmptiesEverything)
{
    for (const char* failing : { "entries", "timings", "voices" }) {
        SCOPED_TRACE(failing);
        auto stubs = archive();
        stubs.profiles[uuid(1)] = { speaker(uuid(1), QStringLiteral("A")) };
        auto controller = stubs.controller();
        // The first load succeeds and an entry is opened, so the empty values checked below come
        // from clearing, not from a controller that never held anything.
        controller->reloadEntries();
        controller->selectEntry(uuid(1));
        // Comparing through `std::string_view` compares the characters; `==` on two `const char*`
        // would compare addresses.
        stubs.failEntries = std::string_view(failing) == "entries";
        stubs.failTimings = std::string_view(failing) == "timings";
        stubs.failVoices = std::string_view(failing) == "voices";
        controller->reloadEntries();
        EXPECT_TRUE(controller->entries().isEmpty());
        EXPECT_FALSE(controller->selectedEntryID().has_value());
        EXPECT_TRUE(controller->speakerProfiles().isEmpty());
        EXPECT_FALSE(controller->originalTranscriptionDuration().has_value());
        // The same message is expected whichever of the three loads failed.
        EXPECT_EQ(controller->errorMessage(), TranscriptionLabController::loadFailedMessage);
    }
}

TEST(TranscriptionLabController, DeletingTheOpenEntryClosesItAndAnotherKeepsIt)
{
    QTemporaryDir folder;
    TranscriptionLabStore store(folder.path());
    // The stub archive goes on listing both deleted entries. Entry 1 is therefore closed by the
    // delete itself, not because a reload found it missing.
    auto stubs = archive();
    auto controller = stubs.controller();
    controller->reloadEntries();
    controller->selectEntry(uuid(1));

    controller->deleteEntry(uuid(2), store);
    EXPECT_EQ(controller->selectedEntryID(), uuid(1));
    controller->deleteEntry(uuid(1), store);
    EXPECT_FALSE(controller->selectedEntryID().has_value());
    // One load from the explicit reload and one after each of the two deletes.
    EXPECT_EQ(stubs.logged(QStringLiteral("loadEntries")).size(), 3);
}

TEST(TranscriptionLabController, AFailingStoreDeleteIsSilent)
{
    QTemporaryDir folder;
    // An unreadable index that cannot be kept aside: every delete of the store fails.
    QFile index(folder.filePath(TranscriptionLabStore::indexFileName));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("not json");
    index.close();
    // Puts a folder with something in it at the path where the bad index would be kept, so a file
    // cannot be moved there.
    ASSERT_TRUE(
        QDir(folder.path()).mkpath(TranscriptionLabStore::indexFileName + QStringLiteral(".unreadable/occupied")));
    TranscriptionLabStore store(folder.path());
    // Makes sure the setup really causes a failure; otherwise the checks below would pass without
    // testing one.
    ASSERT_FALSE(store.deleteEntry(uuid(1)).has_value());

    auto stubs = archive();
    auto controller = stubs.controller();
    controller->reloadEntries();
    controller->selectEntry(uuid(1));
    controller->deleteEntry(uuid(1), store);
    EXPECT_FALSE(controller->errorMessage().has_value());
    // The selection is closed even though the delete failed. The three entries remain because the
    // stub archive still returns them.
    EXPECT_FALSE(controller->selectedEntryID().has_value());
    EXPECT_EQ(controller->entries().size(), 3);
}

TEST(TranscriptionLabController, TheChoicesAreWrittenBackOnEveryAssignmentButNotAsDefaults)
{
    Stubs stubs;
    auto controller = stubs.controller();
    // Applying defaults changes the selected values but must not call the sync closures, which the
    // empty log confirms.
    controller->applyCurrentRerunDefaults(toolkit, true, LocalCleanupModelKind::qwen35_4b_q4_k_m);
    EXPECT_TRUE(stubs.log.isEmpty());
    EXPECT_EQ(controller->selectedSpeechModelID(), toolkit);
    EXPECT_EQ(controller->selectedCleanupModelKind(), LocalCleanupModelKind::qwen35_4b_q4_k_m);

    // The model and the tagging choice already have these values from the defaults, yet both are
    // logged: an assignment is written back even when it changes nothing.
    controller->setSelectedSpeechModelID(toolkit);
    controller->setUsesSpeakerTagging(true);
    controller->setSelectedCleanupModelKind(LocalCleanupModelKind::qwen35_2b_q4_k_m);
    EXPECT_EQ(stubs.log,
        (QStringList { QStringLiteral("syncSpeechModel toolkit_parakeet-v3"), QStringLiteral("syncTagging true"),
            QStringLiteral("syncCleanupModel qwen35_2b_q4_k_m") }));
}

TEST(TranscriptionLabController, SpeakerTaggingNeedsAToolkitModel)
{
    Stubs stubs;
    auto controller = stubs.controller();
    struct Case {
        QString model;
        bool supports;
    };
    // The answers come from the real speech model catalogue, and an id it does not know counts as
    // not supporting tagging.
    for (const auto& c :
        { Case { toolkit, true }, Case { whisper, false }, Case { QStringLiteral("no-such-model"), false } }) {
        controller->applyCurrentRerunDefaults(c.model, false, LocalCleanupModelKind::qwen35_0_8b_q4_k_m);
        EXPECT_EQ(controller->selectedSpeechModelSupportsSpeakerTagging(), c.supports) << c.model.toStdString();
    }
}

TEST(TranscriptionLabController, TheVoicePickerOrder)
{
    // Covers three ordering rules. "alpha" comes before "Ann", so case is ignored; "Voice 2" comes
    // before "Voice 10", so digits compare as numbers; and of the two Ann voices, the one updated
    // at 2000 s comes before the one updated at 1000 s.
    QList<RecognizedVoiceProfile> voices { voice(1, QStringLiteral("Voice 10")), voice(2, QStringLiteral("Beta")),
        voice(3, QStringLiteral("Ann "), false, QString(), 1000), voice(4, QStringLiteral("Voice 2")),
        voice(5, QStringLiteral("Ann"), false, QString(), 2000), voice(6, QStringLiteral("alpha")) };
    TranscriptionLabController::sortRecognizedVoiceOptions(voices);
    QStringList order;
    for (const auto& v : voices) {
        // The suffix marks voice 5, the more recently updated Ann, so the expected list shows
        // clearly which of the two came first.
        order << QStringLiteral("%1:%2").arg(v.displayName).arg(v.id == uuid(905) ? u"later" : u"");
    }
    EXPECT_EQ(order,
        (QStringList { QStringLiteral("alpha:"), QStringLiteral("Ann:later"), QStringLiteral("Ann :"),
            QStringLiteral("Beta:"), QStringLiteral("Voice 2:"), QStringLiteral("Voice 10:") }));
}

TEST(TranscriptionLabController, TheProfilesByVoiceDropUnlinkedProfilesAndKeepLoadOrder)
{
    const QUuid v1 = uuid(901), v2 = uuid(902);
    // The first voice is linked from three entries under the labels B, Z and A. Its group must
    // keep that order, which sorting by label would break. The profile labelled C has no voice and
    // must not create a group of its own, so two groups remain.
    const QList<TranscriptionLabSpeakerProfile> profiles { speaker(uuid(1), QStringLiteral("B"), QString(), false, v1),
        speaker(uuid(1), QStringLiteral("C")), speaker(uuid(2), QStringLiteral("A"), QString(), false, v2),
        speaker(uuid(2), QStringLiteral("Z"), QString(), false, v1),
        speaker(uuid(3), QStringLiteral("A"), QString(), false, v1) };
    const auto grouped = TranscriptionLabController::speakerProfilesByRecognizedVoiceID(profiles);
    EXPECT_EQ(grouped.size(), 2);
    EXPECT_EQ(grouped.value(v1), (QList<TranscriptionLabSpeakerProfile> { profiles[0], profiles[3], profiles[4] }));
    EXPECT_EQ(grouped.value(v2), (QList<TranscriptionLabSpeakerProfile> { profiles[2] }));
}

TEST(TranscriptionLabController, PublishedFieldsSignalTheirChanges)
{
    auto stubs = archive();
    auto controller = stubs.controller();
    int entries = 0, selected = 0, stage = 0;
    QObject::connect(controller.get(), &TranscriptionLabController::entriesChanged, [&] { ++entries; });
    QObject::connect(controller.get(), &TranscriptionLabController::selectedEntryIDChanged, [&] { ++selected; });
    QObject::connect(controller.get(), &TranscriptionLabController::runningStageChanged, [&] { ++stage; });
    controller->reloadEntries();
    // The second reload brings the same list, so `entriesChanged` must not fire again and its
    // count stays at 1.
    controller->reloadEntries();
    controller->selectEntry(uuid(1));
    finish(controller->rerunTranscription());
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(selected, 1);
    // One signal when the rerun starts and one when the stage is cleared at its end.
    EXPECT_EQ(stage, 2);
}
