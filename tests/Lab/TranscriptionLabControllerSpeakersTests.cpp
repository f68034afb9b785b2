/*
 * Checks how the controller combines a speaker's profile, stored with a recording, with the global
 * voice the profile may be linked to. Reading merges the two without changing either. An edit
 * saves the profile first and then updates the linked voice, so a failed save leaves the voice
 * untouched; linking goes the other way and copies the voice into the profile. Each test opens a
 * recording with given profiles, voices and sometimes speaker spans, then compares the
 * controller's state with the calls logged by the stubs.
 */
#include "Lab/TranscriptionLabController.h"

#include "TranscriptionLabControllerTestSupport.h"

#include <gtest/gtest.h>

using namespace labtest;

namespace {

// The recording under which the profiles are filed and which is selected; the stubs' stored
// profiles are looked up by the same id.
const QUuid e1 = uuid(1);

} // namespace

// The voice has priority when it is linked and loaded, but its name counts only if something is
// left after trimming. The user mark is taken from the voice even when the name is not.
TEST(TranscriptionLabControllerSpeakers, TheShownIdentityMergesTheLinkedVoice)
{
    const auto named = voice(1, QStringLiteral("  Ann Voice \n"), true);
    const auto unnamed = voice(2, QStringLiteral(" "), true);
    struct Case {
        const char* name;
        TranscriptionLabSpeakerProfile profile;
        std::optional<QString> shown;
        bool isMe;
    };
    // In the first case "  Ann Voice \n" becomes "Ann Voice" and wins over "Own". In the second
    // the voice name " " trims to nothing, so " Own " is shown as "Own", while the mark still
    // comes from the voice. Id 999 matches no loaded voice, so both name and mark stay the
    // profile's.
    const Case cases[] = {
        { "a voice name with blanks is shown trimmed",
            speaker(e1, QStringLiteral("A"), QStringLiteral("Own"), false, named.id), QStringLiteral("Ann Voice"),
            true },
        { "an empty voice name keeps the speaker's name with the voice's user mark",
            speaker(e1, QStringLiteral("A"), QStringLiteral(" Own "), false, unnamed.id), QStringLiteral("Own"), true },
        { "a voice that is not loaded leaves the profile as it is",
            speaker(e1, QStringLiteral("A"), QStringLiteral("Own"), false, uuid(999)), QStringLiteral("Own"), false },
        { "a blank own name without a voice shows no name", speaker(e1, QStringLiteral("A"), QStringLiteral("  ")),
            std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened lab({ c.profile }, { named, unnamed });
        EXPECT_EQ(lab.controller->displayName(QStringLiteral("A")), c.shown);
        EXPECT_EQ(lab.controller->effectiveSpeakerProfile(QStringLiteral("A"))->isMe, c.isMe);
        // The link is kept even when its voice is not loaded, so it is not lost just because the
        // voice cannot be found.
        EXPECT_EQ(lab.controller->effectiveSpeakerProfile(QStringLiteral("A"))->recognizedVoiceID,
            c.profile.recognizedVoiceID);
        // The stored profile still has its own name, blanks and mark: trimming and merging happen
        // on reading and are not written back.
        EXPECT_EQ(lab.controller->speakerProfiles(), QList<TranscriptionLabSpeakerProfile> { c.profile });
    }
    // A label without a profile gives no value, not an empty name or a default profile.
    Opened lab({}, {});
    EXPECT_FALSE(lab.controller->displayName(QStringLiteral("A")).has_value());
    EXPECT_FALSE(lab.controller->effectiveSpeakerProfile(QStringLiteral("A")).has_value());
}

// An update is pending when the speaker is linked and either the user marks differ or the speaker
// has a name that differs from the voice's once both are trimmed.
TEST(TranscriptionLabControllerSpeakers, ThePendingVoiceUpdateTruthTable)
{
    struct Case {
        const char* name;
        QString speakerName;
        bool speakerIsMe;
        QString voiceName;
        bool voiceIsMe;
        bool linked;
        bool pending;
    };
    // A blank speaker name is no difference by itself: "  " against "Ann" is pending only when the
    // marks differ. " Ann " and "Ann\n" both trim to "Ann", but "ann" stays different. In the last
    // case name and mark both differ, and nothing is pending because there is no link.
    const Case cases[] = {
        { "a blank name and the same user mark", QStringLiteral("  "), true, QStringLiteral("Ann"), true, true, false },
        { "a blank name and another user mark", QStringLiteral("  "), true, QStringLiteral("Ann"), false, true, true },
        { "the same name up to blanks", QStringLiteral(" Ann "), false, QStringLiteral("Ann\n"), false, true, false },
        { "a name differing in letter case", QStringLiteral("ann"), false, QStringLiteral("Ann"), false, true, true },
        { "a named speaker and a voice without a name", QStringLiteral("Ann"), false, QString(), false, true, true },
        { "a speaker without a link", QStringLiteral("Ann"), true, QStringLiteral("Bob"), false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto v = voice(1, c.voiceName, c.voiceIsMe);
        Opened lab({ speaker(e1, QStringLiteral("A"), c.speakerName, c.speakerIsMe,
                       c.linked ? std::optional(v.id) : std::nullopt) },
            { v });
        EXPECT_EQ(lab.controller->hasPendingGlobalVoiceUpdate(QStringLiteral("A")), c.pending);
    }
}

TEST(TranscriptionLabControllerSpeakers, RenamingALinkedSpeakerSavesItAndUpdatesTheVoice)
{
    // The voice and the recording have different evidence texts, so the log shows which one is
    // sent.
    const auto v = voice(1, QStringLiteral("Old"), false, QStringLiteral("voice evidence"));
    Opened lab(
        { speaker(e1, QStringLiteral("A"), QStringLiteral("Old"), false, v.id, QStringLiteral("recording evidence")) },
        { v });
    lab.controller->updateSpeakerDisplayName(QStringLiteral("New Name"), QStringLiteral("A"));
    // The profile is saved before the voice is updated, and the voice keeps its own evidence
    // although the speaker has some too.
    EXPECT_EQ(lab.stubs.log,
        (QStringList {
            QStringLiteral("save A [New Name]"), QStringLiteral("updateVoice A [New Name] [voice evidence]") }));
    EXPECT_EQ(lab.stubs.notifications, 1);
    // The controller's own list of voices must follow the update, or the speaker would still count
    // as pending.
    EXPECT_EQ(lab.controller->recognizedVoiceOptions().first().displayName, QStringLiteral("New Name"));
    EXPECT_FALSE(lab.controller->hasPendingGlobalVoiceUpdate(QStringLiteral("A")));
    EXPECT_FALSE(lab.controller->errorMessage().has_value());

    // Changing the mark takes the same route as a new name: the voice follows, and listeners are
    // notified a second time.
    lab.controller->setSpeakerIsMe(true, QStringLiteral("A"));
    EXPECT_TRUE(lab.controller->storedSpeakerProfile(QStringLiteral("A"))->isMe);
    EXPECT_TRUE(lab.controller->recognizedVoiceOptions().first().isMe);
    EXPECT_EQ(lab.stubs.notifications, 2);
}

TEST(TranscriptionLabControllerSpeakers, RenamingToNothingStoresTheEmptyName)
{
    // A has no link and B has one, so clearing both names shows what is left in each case.
    Opened lab(
        { speaker(e1, QStringLiteral("A"), QStringLiteral("Ann")),
            speaker(e1, QStringLiteral("B"), QStringLiteral("Bob"), false, voice(1, QStringLiteral("Voice Bob")).id) },
        { voice(1, QStringLiteral("Voice Bob")) });
    lab.controller->updateSpeakerDisplayName(QString(), QStringLiteral("A"));
    lab.controller->updateSpeakerDisplayName(QString(), QStringLiteral("B"));
    // The empty name is stored as such and reaches the stubs too; only on display does it turn
    // into no name at all.
    EXPECT_EQ(lab.controller->storedSpeakerProfile(QStringLiteral("A"))->displayName, QString());
    EXPECT_EQ(lab.stubs.profiles[e1].first().displayName, QString());
    EXPECT_FALSE(lab.controller->displayName(QStringLiteral("A")).has_value());
    // With its own name gone, B still shows the name of its linked voice.
    EXPECT_EQ(lab.controller->displayName(QStringLiteral("B")), QStringLiteral("Voice Bob"));
    // A speaker without a stored profile is not edited.
    lab.stubs.log.clear();
    // Each of the four editing calls must return without a save or a voice update when the label
    // has no profile, and none of them may create one.
    lab.controller->updateSpeakerDisplayName(QStringLiteral("X"), QStringLiteral("nobody"));
    lab.controller->setSpeakerIsMe(true, QStringLiteral("nobody"));
    lab.controller->setSpeakerRecognizedVoiceID(uuid(901), QStringLiteral("nobody"));
    lab.controller->pushSpeakerProfileToGlobalVoice(QStringLiteral("nobody"));
    EXPECT_TRUE(lab.stubs.log.isEmpty());
}

TEST(TranscriptionLabControllerSpeakers, LinkingCopiesTheVoiceWithoutWritingItAndUnlinkingKeepsTheCopy)
{
    const auto v = voice(1, QStringLiteral(" Voice Ann "), true);
    Opened lab({ speaker(e1, QStringLiteral("A"), QStringLiteral("Speaker A")) }, { v });
    // Linking overwrites the speaker's own name and mark with the voice's, the name trimmed:
    // "Speaker A" becomes "Voice Ann".
    lab.controller->setSpeakerRecognizedVoiceID(v.id, QStringLiteral("A"));
    auto stored = *lab.controller->storedSpeakerProfile(QStringLiteral("A"));
    EXPECT_EQ(stored.displayName, QStringLiteral("Voice Ann"));
    EXPECT_TRUE(stored.isMe);
    EXPECT_EQ(stored.recognizedVoiceID, v.id);
    // The whole log is one save. The voice is the source here, so it is neither written nor
    // announced as changed.
    EXPECT_EQ(lab.stubs.log, QStringList { QStringLiteral("save A [Voice Ann]") });
    EXPECT_EQ(lab.stubs.notifications, 0);

    lab.controller->setSpeakerRecognizedVoiceID(std::nullopt, QStringLiteral("A"));
    // Read again, because the variable holds a copy from before the unlinking.
    stored = *lab.controller->storedSpeakerProfile(QStringLiteral("A"));
    // Unlinking removes only the id. The copied name and mark stay, so the speaker does not fall
    // back to "Speaker A".
    EXPECT_EQ(stored.displayName, QStringLiteral("Voice Ann"));
    EXPECT_TRUE(stored.isMe);
    EXPECT_FALSE(stored.recognizedVoiceID.has_value());
    EXPECT_TRUE(lab.stubs.logged(QStringLiteral("updateVoice")).isEmpty());
}

TEST(TranscriptionLabControllerSpeakers, FailedSavesAndVoiceUpdatesShowTheirMessage)
{
    const auto v = voice(1, QStringLiteral("Old"));
    const auto original = speaker(e1, QStringLiteral("A"), QStringLiteral("Old"), false, v.id);
    {
        SCOPED_TRACE("a failed save");
        Opened lab({ original }, { v });
        lab.stubs.failSave = true;
        lab.controller->updateSpeakerDisplayName(QStringLiteral("New"), QStringLiteral("A"));
        // A second kind of edit while saves fail, to show that the link is not dropped either.
        lab.controller->setSpeakerRecognizedVoiceID(std::nullopt, QStringLiteral("A"));
        EXPECT_EQ(lab.controller->errorMessage(), QStringLiteral("Could not save the speaker identity."));
        // The controller keeps the old profile when the save fails, so what it shows still matches
        // what is stored.
        EXPECT_EQ(lab.controller->speakerProfiles(), QList<TranscriptionLabSpeakerProfile> { original });
        // Without the saved profile the voice must not change, or it would carry a name that no
        // stored speaker has.
        EXPECT_TRUE(lab.stubs.logged(QStringLiteral("updateVoice")).isEmpty());
        EXPECT_EQ(lab.controller->recognizedVoiceOptions().first().displayName, QStringLiteral("Old"));
    }
    {
        SCOPED_TRACE("a failed voice update");
        Opened lab({ original }, { v });
        lab.stubs.failVoiceUpdate = true;
        lab.controller->updateSpeakerDisplayName(QStringLiteral("New"), QStringLiteral("A"));
        EXPECT_EQ(lab.controller->errorMessage(), QStringLiteral("Could not update the global voice print."));
        // The save came first and stands although the voice update failed. Speaker and voice now
        // differ, "New" against "Old", which keeps the update pending so that it can be pushed
        // again.
        EXPECT_EQ(lab.controller->storedSpeakerProfile(QStringLiteral("A"))->displayName, QStringLiteral("New"));
        EXPECT_EQ(lab.controller->recognizedVoiceOptions().first().displayName, QStringLiteral("Old"));
        EXPECT_TRUE(lab.controller->hasPendingGlobalVoiceUpdate(QStringLiteral("A")));
        EXPECT_EQ(lab.stubs.notifications, 0);
    }
}

TEST(TranscriptionLabControllerSpeakers, TheDisplayOrderFollowsTheSpansThenTheStoredOrder)
{
    // The stored order is deliberately unsorted, with 10 before 2, so that sorting by name would
    // be noticed.
    const QList<TranscriptionLabSpeakerProfile> stored { speaker(e1, QStringLiteral("Speaker 10")),
        speaker(e1, QStringLiteral("A")), speaker(e1, QStringLiteral("Speaker 2")), speaker(e1, QStringLiteral("B")) };
    Opened lab(
        stored, {}, spans({ QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }));
    // The spans run B, A, B, C. Speakers come in order of first appearance, so the second B
    // changes nothing, and C is left out because it has no profile. The two that do not speak
    // follow in stored order.
    EXPECT_EQ(lab.labelsInDisplayOrder(),
        (QStringList {
            QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("Speaker 10"), QStringLiteral("Speaker 2") }));
    // Asking for the display order leaves the stored list as it was.
    EXPECT_EQ(lab.storedLabels(),
        (QStringList {
            QStringLiteral("Speaker 10"), QStringLiteral("A"), QStringLiteral("Speaker 2"), QStringLiteral("B") }));

    lab.controller->updateSpeakerDisplayName(QStringLiteral("Ann"), QStringLiteral("A"));
    // An edit does reorder the stored list: first the speakers of the summary, B and A, then the
    // others with 2 before 10. A plain text comparison would put "Speaker 10" first.
    EXPECT_EQ(lab.storedLabels(),
        (QStringList {
            QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("Speaker 2"), QStringLiteral("Speaker 10") }));

    // The rerun's summary comes before the stored one.
    lab.stubs.transcriptionAnswer = TranscriptionLabTranscriptionResult { QStringLiteral("words"),
        spans({ QStringLiteral("Speaker 2"), QStringLiteral("A") }), std::nullopt, lab.stubs.profiles[e1] };
    finish(lab.controller->rerunTranscription());
    // The stored spans would still put B first. Only the first two places are checked, as these
    // are the ones the rerun's summary decides.
    EXPECT_EQ(lab.labelsInDisplayOrder().mid(0, 2), (QStringList { QStringLiteral("Speaker 2"), QStringLiteral("A") }));
}

TEST(TranscriptionLabControllerSpeakers, WithoutASummaryTheStoredOrderIsTheDisplayOrder)
{
    Opened lab({ speaker(e1, QStringLiteral("Z")), speaker(e1, QStringLiteral("A")) }, {});
    // Z stays ahead of A, so there is no sorting by name to fall back on.
    EXPECT_EQ(lab.labelsInDisplayOrder(), (QStringList { QStringLiteral("Z"), QStringLiteral("A") }));
}

TEST(TranscriptionLabControllerSpeakers, PushingKeepsTheVoiceEvidenceOrSendsTheRecordings)
{
    struct Case {
        const char* name;
        QString voiceEvidence;
        QString sent;
    };
    // Evidence is trimmed before the choice: "  voice words " is sent as "voice words", while "
    // \n" trims to nothing and gives way to the recording's text.
    const Case cases[] = {
        { "a voice with evidence keeps it", QStringLiteral("  voice words "), QStringLiteral("voice words") },
        { "a voice with blank evidence gets the recording's", QStringLiteral(" \n"),
            QStringLiteral("recording words") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto v = voice(1, QStringLiteral("Ann"), false, c.voiceEvidence);
        // The names are equal and only the user marks differ, which is enough to make the update
        // pending before the push.
        Opened lab(
            { speaker(e1, QStringLiteral("A"), QStringLiteral("Ann"), true, v.id, QStringLiteral("recording words")) },
            { v });
        ASSERT_TRUE(lab.controller->hasPendingGlobalVoiceUpdate(QStringLiteral("A")));
        lab.controller->pushSpeakerProfileToGlobalVoice(QStringLiteral("A"));
        // A push writes the voice only; the profile is not saved again.
        EXPECT_EQ(lab.stubs.log, QStringList { QStringLiteral("updateVoice A [Ann] [%1]").arg(c.sent) });
        EXPECT_EQ(lab.stubs.notifications, 1);
        EXPECT_FALSE(lab.controller->hasPendingGlobalVoiceUpdate(QStringLiteral("A")));
        // Whichever text was sent, the speaker's own evidence stays as it was.
        EXPECT_EQ(lab.controller->storedSpeakerProfile(QStringLiteral("A"))->evidenceTranscript,
            QStringLiteral("recording words"));
    }
}

TEST(TranscriptionLabControllerSpeakers, LoadFailures)
{
    {
        SCOPED_TRACE("a failing profile load");
        // Built by hand because the failure has to be set before the recording is first selected.
        Stubs stubs;
        stubs.entries = { entry(1, 10, QStringLiteral("raw")) };
        stubs.failProfiles = true;
        auto controller = stubs.controller();
        controller->reloadEntries();
        controller->selectEntry(e1);
        EXPECT_EQ(controller->errorMessage(), QStringLiteral("Could not load speaker identities for this recording."));
        // The recording still opens, with no speakers and a message.
        EXPECT_TRUE(controller->speakerProfiles().isEmpty());
    }
    {
        SCOPED_TRACE("a failing voice load");
        const auto v = voice(1, QStringLiteral("Voice Ann"), true);
        Opened lab({ speaker(e1, QStringLiteral("A"), QStringLiteral("Own"), false, v.id) }, { v });
        ASSERT_EQ(lab.controller->displayName(QStringLiteral("A")), QStringLiteral("Voice Ann"));
        // The voices loaded well the first time, so selecting the same recording again must load
        // them anew and drop the old ones.
        lab.stubs.failVoices = true;
        lab.controller->selectEntry(e1);
        // Failing voices raise no message, unlike failing profiles: the speakers can still be
        // shown without them.
        EXPECT_FALSE(lab.controller->errorMessage().has_value());
        EXPECT_TRUE(lab.controller->recognizedVoiceOptions().isEmpty());
        // With the voice gone, the name falls back from "Voice Ann" to "Own" and the mark to the
        // profile's false, though the link is still stored.
        EXPECT_EQ(lab.controller->displayName(QStringLiteral("A")), QStringLiteral("Own"));
        EXPECT_FALSE(lab.controller->effectiveSpeakerProfile(QStringLiteral("A"))->isMe);
    }
}

TEST(TranscriptionLabControllerSpeakers, AVoiceListedTwiceKeepsTheFirst)
{
    // Both voices are made from the number 1 and so share an id, which is what makes them
    // duplicates; the names differ to show which one is kept.
    auto first = voice(1, QStringLiteral("First"));
    auto second = voice(1, QStringLiteral("Second"));
    // The speaker has no name of its own, so the name shown below can only come from the voice
    // that the link finds.
    Opened lab({ speaker(e1, QStringLiteral("A"), QString(), false, first.id) }, { first, second });
    EXPECT_EQ(lab.controller->recognizedVoiceOptions(), QList<RecognizedVoiceProfile> { first });
    EXPECT_EQ(lab.controller->displayName(QStringLiteral("A")), QStringLiteral("First"));
}
