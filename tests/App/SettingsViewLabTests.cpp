// The settings view's lab wiring over an application object of fakes with its stores in a
// temporary home: the Recognized Voices list and its groups, saving and unlinking, copying a
// transcript, playing a recording on a fake player, and the controller's three sync closures.
#include "App/SettingsWindow/SettingsViewLab.h"

#include "App/AppSettings.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "AppStateTestRig.h"
#include "Audio/AudioRecorder.h"
#include "Lab/TranscriptionLabStageTimings.h"
#include "Lab/TranscriptionLabStore.h"
#include "SpeakerIdentity/RecognizedVoiceStore.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfileStore.h"
#include "support/EventLoop.h"
#include "support/FakeAudioClipPlayer.h"
#include "support/FakeAudioInputDevices.h"
#include "support/FileContents.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using Profile = TranscriptionLabSpeakerProfile;

// A smaller daysAgo means a later update: 1 gives 20 February, 5 gives 16 February and 30 gives 22
// January. The dates are fixed, so the order of voices in a test does not depend on the day it
// runs.
RecognizedVoiceProfile labVoice(const QString& name, int daysAgo)
{
    RecognizedVoiceProfile voice;
    voice.id = QUuid::createUuid();
    voice.displayName = name;
    voice.embedding = { 1.0f, 0.0f };
    voice.updateCount = 1;
    voice.createdAt = QDateTime(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC);
    voice.updatedAt = voice.createdAt.addDays(20 - daysAgo);
    return voice;
}

// An entry with a fresh id and a file name made from it. No audio is written, so a test that plays
// the entry must first put a file in the archive.
TranscriptionLabEntry textEntry(std::optional<QString> raw, std::optional<QString> corrected)
{
    TranscriptionLabEntry entry;
    entry.id = QUuid::createUuid();
    entry.audioFileName = entry.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    entry.rawTranscription = std::move(raw);
    entry.correctedTranscription = std::move(corrected);
    return entry;
}

// The fixture hides the class of the same name, hence the :: before the real one. It builds the
// rig's application object and one lab over it, with a player whose log the tests can read.
class SettingsViewLab : public appstatetest::AppStateRig {
protected:
    SettingsViewLab()
    {
        // The services are taken from *appState in the next statement, so the application object
        // has to be built first.
        build();
        lab = std::make_unique<::SettingsViewLab>(
            SettingsWindowServices::of(*appState), ::SettingsViewLab::Services { pasteboard, player });
    }
    // The lab is destroyed first, while the player and the base rig's application object it was
    // built over still exist.
    ~SettingsViewLab() override { lab.reset(); }

    // These are the application's own stores. Writing to them directly changes the data without
    // the lab's list noticing until the next reload.
    RecognizedVoiceStore& voices() const { return appState->recognizedVoiceStore(); }
    TranscriptionLabSpeakerProfileStore& profiles() const { return appState->transcriptionLabSpeakerProfileStore(); }
    // Keeps the order of the lab's list, so tests can check sorting and placement by name.
    QStringList voiceNames() const
    {
        QStringList names;
        for (const auto& voice : lab->recognizedVoices()) {
            names << voice.displayName;
        }
        return names;
    }

    std::shared_ptr<FakeAudioClipPlayer> player = std::make_shared<FakeAudioClipPlayer>();
    std::unique_ptr<::SettingsViewLab> lab;
};

TEST_F(SettingsViewLab, NoFilesGiveAnEmptyPageWithoutAnError)
{
    lab->reloadRecognizedVoices();
    EXPECT_TRUE(lab->recognizedVoices().isEmpty());
    EXPECT_TRUE(lab->recognizedVoiceSpeakerProfilesByID().isEmpty());
    // A store without files counts as empty, not as a failed load.
    EXPECT_EQ(lab->recognizedVoicesErrorMessage(), std::nullopt);
}

TEST_F(SettingsViewLab, GroupsHoldTheLinkedProfilesOnlyAndUnlinkingLeavesTheVoiceAsItWas)
{
    const auto alex = labVoice(QStringLiteral("Alex"), 1);
    ASSERT_TRUE(voices().upsert(alex));
    const QUuid entry = QUuid::createUuid();
    // Both profiles belong to the same lab entry; they differ in that this one carries the voice's
    // id and the other has none.
    const Profile linked { entry, QStringLiteral("S1"), QStringLiteral("Alex"), false, alex.id, QString() };
    const Profile loose { entry, QStringLiteral("S2"), QStringLiteral("Guest"), false, std::nullopt, QString() };
    ASSERT_TRUE(profiles().upsert(linked));
    ASSERT_TRUE(profiles().upsert(loose));

    lab->reloadRecognizedVoices();
    ASSERT_EQ(voiceNames(), QStringList { QStringLiteral("Alex") });
    ASSERT_EQ(lab->recognizedVoiceSpeakerProfilesByID().size(), 1);
    // Groups are keyed by voice id. The loose profile has no id to be filed under, which is why
    // the map above has a size of 1.
    EXPECT_EQ(lab->recognizedVoiceSpeakerProfilesByID().value(alex.id), QList<Profile> { linked });

    // The file's bytes are kept to show that unlinking rewrites the speaker profile and not the
    // voice.
    const QByteArray voiceFile = fileContents(voices().indexPath());
    lab->unlinkSpeakerProfileFromRecognizedVoice(linked);
    EXPECT_TRUE(lab->recognizedVoiceSpeakerProfilesByID().isEmpty()) << "reloaded after the unlink";
    EXPECT_EQ(fileContents(voices().indexPath()), voiceFile) << "the voice print is not touched";
    // Read from the store and not from the lab's groups, so the link is seen to be gone from the
    // stored data as well.
    const auto stored = profiles().loadProfiles(entry);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at(0).recognizedVoiceID, std::nullopt);
    EXPECT_EQ(lab->recognizedVoicesErrorMessage(), std::nullopt);
}

TEST_F(SettingsViewLab, SavingAppendsAnUnknownVoiceAndOverwritesAKnownOneInPlace)
{
    const auto newer = labVoice(QStringLiteral("Newer"), 1);
    const auto older = labVoice(QStringLiteral("Older"), 5);
    // The older voice is stored first on purpose: the list must still begin with the newer one,
    // which shows that the reload orders by update time and not by insertion.
    ASSERT_TRUE(voices().upsert(older));
    ASSERT_TRUE(voices().upsert(newer));
    lab->reloadRecognizedVoices();
    ASSERT_EQ(voiceNames(), (QStringList { QStringLiteral("Newer"), QStringLiteral("Older") }));

    // The copy keeps the id, and that is what makes the save an overwrite. The renamed voice
    // therefore keeps its first place.
    auto renamed = newer;
    renamed.displayName = QStringLiteral("Renamed");
    lab->upsertRecognizedVoiceProfile(renamed);
    // With an update date of 22 January this voice belongs last by age too, so appending it agrees
    // with the newest-first order of a reload.
    const auto oldest = labVoice(QStringLiteral("Unknown"), 30);
    lab->upsertRecognizedVoiceProfile(oldest);

    EXPECT_EQ(
        voiceNames(), (QStringList { QStringLiteral("Renamed"), QStringLiteral("Older"), QStringLiteral("Unknown") }));
    // The saves must have reached the store as well as the list: three voices, with the renamed
    // one replacing its earlier form and not standing beside it.
    const auto stored = voices().loadProfiles();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 3);
    EXPECT_TRUE(stored->contains(renamed));
    EXPECT_EQ(lab->recognizedVoicesErrorMessage(), std::nullopt);
}

TEST_F(SettingsViewLab, AStoreFolderBlockedByAFileRefusesTheSaveAndKeepsTheList)
{
    const auto kept = labVoice(QStringLiteral("Kept"), 1);
    // This changes the lab's list and leaves the store alone. If it created the store folder, the
    // blocking file below could not be opened at that path.
    lab->replaceRecognizedVoiceProfile(kept);
    // Only the parent folder is made, because the path of the store folder itself has to stay free
    // for the file.
    QDir().mkpath(QFileInfo(voices().directoryPath()).absolutePath());
    {
        // An ordinary file where the folder should be makes the store's write fail. The inner
        // scope closes it, so it is complete before the save is tried.
        QFile blocker(voices().directoryPath());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }

    lab->upsertRecognizedVoiceProfile(labVoice(QStringLiteral("Lost"), 1));
    EXPECT_EQ(lab->recognizedVoicesErrorMessage(), QStringLiteral("Could not save that recognized voice."));
    // The refused voice must not show up in the list, which would then claim something that was
    // never stored.
    EXPECT_EQ(voiceNames(), QStringList { QStringLiteral("Kept") });
}

TEST_F(SettingsViewLab, ABrokenProfileFileFailsTheReloadAndAnUnlink)
{
    const QUuid entry = QUuid::createUuid();
    const Profile profile { entry, QStringLiteral("S1"), QStringLiteral("Alex"), false, QUuid::createUuid(),
        QString() };
    QDir().mkpath(profiles().directoryPath());
    {
        // The inner scope closes the file, so the cut-off JSON is on disk before the lab reads it.
        QFile broken(profiles().profilesPath(entry));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("{broken");
    }
    // The voices themselves are readable, so the failure comes from the profile file alone. The
    // reload still gives up as a whole and shows no voices.
    ASSERT_TRUE(voices().upsert(labVoice(QStringLiteral("Alex"), 1)));

    lab->reloadRecognizedVoices();
    EXPECT_EQ(lab->recognizedVoicesErrorMessage(), QStringLiteral("Could not load recognized voices."));
    EXPECT_TRUE(lab->recognizedVoices().isEmpty()) << "a failed reload empties the list";

    // Unlinking fails on the same broken file, and its message takes the place of the one left by
    // the reload.
    lab->unlinkSpeakerProfileFromRecognizedVoice(profile);
    EXPECT_EQ(lab->recognizedVoicesErrorMessage(), QStringLiteral("Could not unlink that speaker print."));
}

// The corrected text wins unless it is missing or empty, then the raw text is taken, and without
// either the result is an empty string.
TEST_F(SettingsViewLab, PreferredTranscriptToCopy)
{
    struct Case {
        std::optional<QString> raw;
        std::optional<QString> corrected;
        QString copied;
    };
    // Emptiness is the test, not blankness: a corrected text of two spaces is still chosen and
    // copied with its spaces, while "" falls back to "raw".
    const Case cases[] = {
        { QStringLiteral("raw"), QStringLiteral(" cleaned "), QStringLiteral(" cleaned ") },
        { QStringLiteral("raw"), QStringLiteral(""), QStringLiteral("raw") },
        { QStringLiteral("raw"), std::nullopt, QStringLiteral("raw") },
        { std::nullopt, std::nullopt, QString() },
        { QStringLiteral(""), QStringLiteral(""), QString() },
        { std::nullopt, QStringLiteral("  "), QStringLiteral("  ") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(::SettingsViewLab::preferredTranscriptToCopy(textEntry(c.raw, c.corrected)), c.copied)
            << c.raw.value_or("(none)").toStdString() << " / " << c.corrected.value_or("(none)").toStdString();
    }
}

TEST_F(SettingsViewLab, CopyingClearsTheClipboardThenPutsTheTextAndAnEntryWithoutTextLeavesIt)
{
    pasteboard->setString(QStringLiteral("earlier"));
    // Seeding the clipboard was logged too, so the log is emptied to leave only what the lab does.
    pasteboard->log.clear();

    // Without text to copy the clipboard must not even be cleared, or the user would lose what was
    // there.
    lab->copyTranscriptionLabTranscript(textEntry(std::nullopt, QStringLiteral("")));
    EXPECT_TRUE(pasteboard->log.isEmpty());
    EXPECT_EQ(pasteboard->string(), QStringLiteral("earlier"));

    lab->copyTranscriptionLabTranscript(textEntry(QStringLiteral("raw"), QStringLiteral("Cleaned text.")));
    EXPECT_EQ(pasteboard->log, (QStringList { QStringLiteral("clear"), QStringLiteral("setString:Cleaned text.") }));
}

TEST_F(SettingsViewLab, PlayingDecodesTheArchivedFileAndAnUnreadableOneOnlyStops)
{
    auto entry = textEntry(QStringLiteral("raw"), std::nullopt);
    // At 16 kHz this is half a second of sound; the count and the rate come back in the fake
    // player's log as "8000@16000".
    const std::vector<float> samples(8000, 0.25f);
    const QString path = *appState->transcriptionLabStore().audioURL(entry.audioFileName);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // The file has to be closed, and so flushed, before the lab reads it; hence the inner
        // scope.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*AudioRecorder::serializePlayableArchiveAudioBuffer(samples));
    }

    lab->playTranscriptionLabAudio(entry);
    EXPECT_EQ(player->log, QStringList { QStringLiteral("play 8000@16000") });
    ASSERT_EQ(player->lastSamples.size(), samples.size());
    // The tolerance leaves room for rounding on the way into the archive format and back.
    EXPECT_NEAR(player->lastSamples[100], 0.25f, 1e-4);

    player->log.clear();
    // The new entry has its own id and so a file name that nothing was written under.
    lab->playTranscriptionLabAudio(textEntry(QStringLiteral("raw"), std::nullopt)); // no file
    auto outside = entry;
    // The name now leads out of the archive folder, to a place one level above the file written
    // earlier.
    outside.audioFileName = QStringLiteral("../") + entry.audioFileName;
    lab->playTranscriptionLabAudio(outside);
    // One stop for each failed call and no play: whatever was playing ends even when the new
    // recording cannot be read.
    EXPECT_EQ(player->log, (QStringList { QStringLiteral("stop"), QStringLiteral("stop") }));
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(SettingsViewLab, TheControllerStartsFromTheAppsChoicesAndItsSyncClosuresWriteThemBack)
{
    // Set before the lab is constructed, because the controller takes its starting choices from
    // the application at that point. The fixture's own lab was built earlier, so a fresh one is
    // needed.
    appState->settings().setIgnoreOtherSpeakers(true);
    ::SettingsViewLab fresh(SettingsWindowServices::of(*appState), ::SettingsViewLab::Services { pasteboard, player });
    auto& controller = fresh.transcriptionLabController();
    EXPECT_EQ(controller.selectedSpeechModelID(), appState->settings().speechModel());
    EXPECT_TRUE(controller.usesSpeakerTagging());
    EXPECT_EQ(controller.selectedCleanupModelKind(), appState->textCleanupManager().selectedCleanupModelKind());

    const QString tiny = QStringLiteral("openai_whisper-tiny.en");
    controller.setSelectedSpeechModelID(tiny);
    EXPECT_EQ(standard->string(AppSettings::Keys::speechModel), tiny);
    // The load starts through the event loop and not inside the setter, so the test has to run
    // events until it is recorded.
    ASSERT_TRUE(spinUntil([&] { return !loads.empty(); }));
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads.front().name, tiny);

    controller.setUsesSpeakerTagging(false);
    // Both the live setting and the stored default are checked, since the choice must survive in
    // each.
    EXPECT_FALSE(appState->settings().ignoreOtherSpeakers());
    EXPECT_EQ(standard->boolValue(AppSettings::Keys::ignoreOtherSpeakers), false);

    constexpr auto kind = LocalCleanupModelKind::qwen35_2b_q4_k_m;
    // The model's file has to be in place before the kind is selected, because the selection loads
    // it at once.
    models.place(kind, QByteArray("cleanup model"));
    // Guards the check below: if this kind were selected already, the setter would prove nothing.
    ASSERT_NE(appState->textCleanupManager().selectedCleanupModelKind(), kind);
    controller.setSelectedCleanupModelKind(kind);
    EXPECT_EQ(appState->textCleanupManager().selectedCleanupModelKind(), kind);
    EXPECT_EQ(standard->string(AppSettings::Keys::selectedCleanupModelKind), QStringLiteral("qwen35_2b_q4_k_m"));
    ASSERT_TRUE(spinUntil([&] { return llm.createdPaths().size() == 1; })) << "the chosen model loads at once";
    // The enum value serves as an index into cleanupModels(), so that list must keep the order of
    // the enum.
    EXPECT_TRUE(llm.createdPaths().front().endsWith(TextCleanupManager::cleanupModels()[qsizetype(kind)].fileName));
}

// The opposite direction to the sync closures: the application's settings are copied into the
// controller, and this must not look like a choice by the user, which would load a model.
TEST_F(SettingsViewLab, TheRerunDefaultsFollowTheAppWithoutWritingBack)
{
    auto& controller = lab->transcriptionLabController();
    appState->settings().setIgnoreOtherSpeakers(true);
    appState->settings().setSpeechModel(QStringLiteral("openai_whisper-tiny.en"));
    lab->syncTranscriptionLabRerunDefaults();
    EXPECT_EQ(controller.selectedSpeechModelID(), QStringLiteral("openai_whisper-tiny.en"));
    EXPECT_TRUE(controller.usesSpeakerTagging());
    // A load would start only once events run, so they are drained before the log is checked; an
    // empty log without this would mean nothing.
    drainEvents();
    EXPECT_TRUE(loads.empty()) << "applying defaults loads nothing";
}

TEST_F(SettingsViewLab, TheSettingsStatesLabHooksReachTheAppsArchiveAndVoices)
{
    auto entry = textEntry(QStringLiteral("archived words"), std::nullopt);
    entry.audioDuration = 1.0;
    // The entry goes in with its audio, 16000 samples for the stated duration of 1.0 second.
    ASSERT_TRUE(appState->transcriptionLabStore().insert(entry,
        *AudioRecorder::serializePlayableArchiveAudioBuffer(std::vector<float>(16000, 0.1f)),
        TranscriptionLabStageTimings {}));
    ASSERT_TRUE(voices().upsert(labVoice(QStringLiteral("Alex"), 1)));
    SettingsViewState::Environment environment;
    // The state gets a bare pointer here. The settings belong to the rig's application object,
    // which outlives the local state.
    environment.settings = &appState->settings();
    environment.inputDevices = std::make_shared<FakeAudioInputDevices>();
    // The hooks are the link under test: through them a change of section in the state makes the
    // lab load its data.
    environment.lab = lab->hooks();
    SettingsViewState state(SettingsSection::general, std::move(environment));

    // The state starts on the general page, so this is a real change of section, and it brings the
    // archived entry into the controller.
    state.setSelectedSection(SettingsSection::transcriptionLab);
    ASSERT_EQ(lab->transcriptionLabController().entries().size(), 1);
    EXPECT_EQ(lab->transcriptionLabController().entries().front().id, entry.id);
    EXPECT_TRUE(state.showsHeader());
    lab->transcriptionLabController().selectEntry(entry.id);
    EXPECT_FALSE(state.showsHeader()) << "an open recording hides the page header";

    // The voice has been in the store since before the state was made, yet the list stays empty
    // until its page is opened.
    EXPECT_TRUE(lab->recognizedVoices().isEmpty());
    state.setSelectedSection(SettingsSection::recognizedVoices);
    EXPECT_EQ(voiceNames(), QStringList { QStringLiteral("Alex") });
}

} // namespace
