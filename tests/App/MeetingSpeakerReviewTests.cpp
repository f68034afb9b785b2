/*
 * Covers the review list of a meeting's far-side speakers and what a speaker rename does. The
 * fixture turns short tuples into a transcript, the review object groups its segments into one row
 * per named remote speaker, and the tests compare the rows as flat strings. A rename starts from
 * the old name and is followed through the stored speaker profile, the voice linked to it and the
 * transcript's segments. The remaining cases pin what happens when a profile, a linked voice or a
 * readable profile file is absent.
 */
#include "App/MeetingReviewRoad.h"
#include "App/MeetingTestRig.h"

#include "Support/AtomicFile.h"

namespace appstatetest {

class MeetingSpeakerReview : public MeetingRig {
protected:
    // Each tuple becomes a one-second segment. The two bracketed markers map to the local speaker
    // and the unnamed remote one, and any other text, even "Me", becomes a named remote speaker.
    // The reference points into the fixture's transcript, so the next call to this method
    // invalidates it.
    MeetingTranscript& meeting(const QList<std::tuple<QString, double, QString>>& spoken)
    {
        transcript = std::make_unique<MeetingTranscript>(QStringLiteral("Review"), clock);
        QList<TranscriptSegment> segments;
        for (const auto& [who, start, text] : spoken) {
            const SpeakerLabel speaker = who == QLatin1String("<me>") ? SpeakerLabel::me()
                : who == QLatin1String("<others>")                    ? SpeakerLabel::remote()
                                                                      : SpeakerLabel::remote(who);
            segments << TranscriptSegment::make(speaker, start, start + 1, text);
        }
        transcript->setSegments(segments);
        return *transcript;
    }
    // Joins each item into one string so that a mismatch prints as readable text. Timestamp and
    // sample go through a single arg call, which fills both places in one pass, so a percent
    // marker inside the timestamp is not replaced by the sample.
    static QStringList rows(const QList<MeetingSpeakerReviewItem>& items)
    {
        QStringList list;
        for (const auto& i : items) {
            list << QStringLiteral("%1|%2|%3|%4")
                        .arg(i.displayName)
                        .arg(i.segmentCount)
                        .arg(i.firstTimestamp, i.sampleText);
        }
        return list;
    }
    // Sets fixed values for the fields a rename must keep (embedding, update count, creation time)
    // and for those it must replace (name, update time, evidence), so the rename test can tell
    // them apart.
    RecognizedVoiceProfile voice(const QString& name)
    {
        RecognizedVoiceProfile v;
        v.id = QUuid::createUuid();
        v.displayName = name;
        v.embedding = { 0.6f, 0.8f };
        v.updateCount = 3;
        v.createdAt = QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);
        v.updatedAt = v.createdAt;
        v.evidenceTranscript = QStringLiteral("old words");
        return v;
    }

    std::unique_ptr<MeetingTranscript> transcript;
};

TEST_F(MeetingSpeakerReview, RowsGoByFirstAppearanceWithTheEarliestSamples)
{
    auto& app = build();
    // The segments are deliberately out of time order. Alice speaks at 2, 5, 10, 20 and 30, so her
    // row counts five, starts at 00:02 and samples just the three earliest texts. The blank name
    // gets no row, while the far-side "Me" does.
    auto& t = meeting({ { "<me>", 0, "mine" }, { "<others>", 1, "unnamed" }, { "Alice", 10, "later words" },
        { "bob", 7, "b1" }, { "Alice", 5, "early words" }, { "Me", 8, "a far-side Me" }, { "Carol", 3725, "c1" },
        { "Dave", 3599, "d1" }, { "Alice", 20, "third" }, { "Alice", 30, "fourth" }, { "Alice", 2, "first" },
        { "   ", 40, "blank name" } });
    // Hours appear once they are needed: 3599 seconds is 59:59, and 3725 seconds is 3600 + 2 * 60
    // + 5, so 1:02:05. Dave therefore comes before Carol although she is earlier in the input.
    EXPECT_EQ(rows(app.meetingReview().meetingSpeakerReviewItems(t)),
        (QStringList { "Alice|5|00:02|first early words later words", "bob|1|00:07|b1", "Me|1|00:08|a far-side Me",
            "Dave|1|59:59|d1", "Carol|1|1:02:05|c1" }));

    EXPECT_TRUE(app.meetingReview()
                    .meetingSpeakerReviewItems(meeting({ { "<me>", 0, "a" }, { "<others>", 1, "b" } }))
                    .isEmpty());
    // Both start at second 4, so the start time cannot order them. Alice comes first although bob
    // is first in the input, which shows that the name breaks the tie.
    EXPECT_EQ(rows(app.meetingReview().meetingSpeakerReviewItems(meeting({ { "bob", 4, "x" }, { "Alice", 4, "y" } }))),
        (QStringList { "Alice|1|00:04|y", "bob|1|00:04|x" }));
}

TEST_F(MeetingSpeakerReview, SamplesAreCutAt220Characters)
{
    EXPECT_EQ(MeetingReviewRoad::truncatedSpeakerEvidence(QString(220, u'a')), QString(220, u'a'));
    // The input has 300 characters. The cut at 220 would end in the space, which is trimmed before
    // the dots are added, so 219 letters remain.
    EXPECT_EQ(MeetingReviewRoad::truncatedSpeakerEvidence(QString(219, u'a') + QStringLiteral(" ") + QString(80, u'b')),
        QString(219, u'a') + QStringLiteral("..."));
    // a thumbs-up with a skin tone is one character
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    QString thumbs;
    for (int i = 0; i < 221; ++i) {
        thumbs += thumb;
    }
    const QString cut = MeetingReviewRoad::truncatedSpeakerEvidence(thumbs);
    // The limit counts visible characters, not UTF-16 units. One thumb takes four units, so the
    // 221 thumbs are cut after 880 units, and no emoji is split from its skin tone.
    EXPECT_EQ(cut, thumbs.left(220 * thumb.size()) + QStringLiteral("..."));
    // Surrounding white space goes even when the text is far below the limit.
    EXPECT_EQ(MeetingReviewRoad::truncatedSpeakerEvidence(QStringLiteral("  short \n")), QStringLiteral("short"));
}

TEST_F(MeetingSpeakerReview, RenamingALinkedSpeakerRenamesProfileVoiceTranscriptAndRow)
{
    auto& app = build();
    auto& t = meeting({ { "Speaker 1", 1, "one" }, { "Speaker 2", 2, "two" }, { "<me>", 3, "mine" },
        { "Speaker 2", 4, "two again" } });
    const RecognizedVoiceProfile dana = voice(QStringLiteral("Recognized Voice 4"));
    const RecognizedVoiceProfile other = voice(QStringLiteral("Kim"));
    ASSERT_TRUE(app.recognizedVoiceStore().upsert(dana).has_value());
    ASSERT_TRUE(app.recognizedVoiceStore().upsert(other).has_value());
    auto& profiles = app.transcriptionLabSpeakerProfileStore();
    ASSERT_TRUE(profiles.upsert({ t.sessionID(), "S1", "Speaker 1", false, std::nullopt, "one" }).has_value());
    // The stored name has spaces on both sides and the rename below passes its names with stray
    // spaces too, so the match and the new name must both work on trimmed text.
    ASSERT_TRUE(profiles.upsert({ t.sessionID(), "S2", " Speaker 2 ", true, dana.id, "two and more" }).has_value());
    const auto before = app.meetingReview().meetingSpeakerReviewItems(t);
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(before[1].recognizedVoiceID, dana.id);
    EXPECT_TRUE(before[1].isVoicePrintBacked);
    EXPECT_TRUE(before[1].isMe);
    // Moves the time on so that the rename's update time differs from the time of the setup above.
    clock = clock.addSecs(3600);

    ASSERT_TRUE(app.meetingReview()
                    .updateMeetingSpeakerLabel(t, QStringLiteral(" Speaker 2"), QStringLiteral("Dana "))
                    .has_value());

    const auto stored = profiles.loadProfiles(t.sessionID());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->at(1).displayName, QStringLiteral("Dana"));
    EXPECT_EQ(stored->at(0).displayName, QStringLiteral("Speaker 1"));
    const auto voices = app.recognizedVoiceStore().loadProfiles();
    ASSERT_TRUE(voices.has_value());
    const auto renamed = std::find_if(voices->begin(), voices->end(), [&](const auto& v) { return v.id == dana.id; });
    ASSERT_NE(renamed, voices->end());
    EXPECT_EQ(renamed->displayName, QStringLiteral("Dana"));
    // This flag and the evidence below come from the linked profile: the helper did not set the
    // flag, and it gave the voice "old words" as evidence.
    EXPECT_TRUE(renamed->isMe);
    EXPECT_EQ(renamed->updatedAt, clock);
    EXPECT_EQ(renamed->evidenceTranscript, QStringLiteral("two and more"));
    // A rename adds no new voice sample, so the embedding, its update count and the creation time
    // stay as they were.
    EXPECT_EQ(renamed->embedding, dana.embedding);
    EXPECT_EQ(renamed->updateCount, 3);
    EXPECT_EQ(renamed->createdAt, dana.createdAt);
    // Both segments of the renamed speaker must change, at index 1 and index 3, while the local
    // speaker between them stays.
    EXPECT_EQ(t.segments()[1].speaker, SpeakerLabel::remote(QStringLiteral("Dana")));
    EXPECT_EQ(t.segments()[3].speaker, SpeakerLabel::remote(QStringLiteral("Dana")));
    EXPECT_EQ(t.segments()[2].speaker, SpeakerLabel::me());
    const auto after = app.meetingReview().meetingSpeakerReviewItems(t);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[1].displayName, QStringLiteral("Dana"));
    EXPECT_EQ(after[1].segmentCount, before[1].segmentCount);
    EXPECT_EQ(after[1].firstTimestamp, before[1].firstTimestamp);
    EXPECT_EQ(after[1].recognizedVoiceID, dana.id);
}

TEST_F(MeetingSpeakerReview, WithoutProfilesOrWithADeletedVoiceTheRenameStillReachesTheTranscript)
{
    auto& app = build();
    auto& t = meeting({ { "Speaker 1", 1, "one" } });
    ASSERT_TRUE(app.meetingReview()
                    .updateMeetingSpeakerLabel(t, QStringLiteral("Speaker 1"), QStringLiteral("Ola"))
                    .has_value());
    EXPECT_EQ(t.segments()[0].speaker, SpeakerLabel::remote(QStringLiteral("Ola")));
    // Renaming without stored profiles succeeds and must not create a profile file as a side
    // effect.
    EXPECT_FALSE(QFile::exists(app.transcriptionLabSpeakerProfileStore().profilesPath(t.sessionID())));

    // The voice ID is freshly made and was not put in the voice store, so the link leads nowhere.
    // The name matches what the first rename left in the transcript.
    const TranscriptionLabSpeakerProfile linked { t.sessionID(), "S1", "Ola", false, QUuid::createUuid(), "one" };
    ASSERT_TRUE(app.transcriptionLabSpeakerProfileStore().upsert(linked).has_value());
    ASSERT_TRUE(app.meetingReview()
                    .updateMeetingSpeakerLabel(t, QStringLiteral("Ola"), QStringLiteral("Ola Berg"))
                    .has_value());
    EXPECT_EQ(app.transcriptionLabSpeakerProfileStore().loadProfiles(t.sessionID())->first().displayName,
        QStringLiteral("Ola Berg"));
    EXPECT_EQ(t.segments()[0].speaker, SpeakerLabel::remote(QStringLiteral("Ola Berg")));
    const auto pushed = app.meetingReview().updateGlobalVoiceProfile(linked);
    // Two layers are checked: the outer value says that the call did not fail, the inner empty
    // optional says that there was no voice to update.
    ASSERT_TRUE(pushed.has_value());
    EXPECT_FALSE(pushed->has_value()) << "the linked voice is gone";

    // A blank old name matches no speaker. The call counts as a success and leaves the transcript
    // alone.
    ASSERT_TRUE(
        app.meetingReview().updateMeetingSpeakerLabel(t, QStringLiteral("  "), QStringLiteral("Nobody")).has_value());
    EXPECT_EQ(t.segments()[0].speaker, SpeakerLabel::remote(QStringLiteral("Ola Berg")));
}

TEST_F(MeetingSpeakerReview, ADamagedProfileFileEmptiesTheProfileDataAndFailsTheRename)
{
    auto& app = build();
    auto& t = meeting({ { "Speaker 1", 1, "one" } });
    ASSERT_TRUE(AtomicFile::write(app.transcriptionLabSpeakerProfileStore().profilesPath(t.sessionID()), "{not json",
        AtomicFile::Access::ownerOnly));
    // Listing tolerates the unreadable profile file and builds the row from the transcript alone.
    EXPECT_EQ(rows(app.meetingReview().meetingSpeakerReviewItems(t)), QStringList { "Speaker 1|1|00:01|one" });
    const auto renamed
        = app.meetingReview().updateMeetingSpeakerLabel(t, QStringLiteral("Speaker 1"), QStringLiteral("Ola"));
    EXPECT_FALSE(renamed.has_value());
    // The failed rename must leave the transcript untouched, or its names would drift from the
    // profiles that could not be updated.
    EXPECT_EQ(t.segments()[0].speaker, SpeakerLabel::remote(QStringLiteral("Speaker 1")));
}

TEST_F(MeetingSpeakerReview, FallbackNamesFollowFirstAppearance)
{
    SpeakerTaggedTranscript tagged;
    // The order is B, A, B, C, so numbers follow first appearance and not the alphabet, and the
    // second B reuses "Speaker 1" without using up a number.
    for (const char* id : { "B", "A", "B", "C" }) {
        tagged.segments << SpeakerTaggedTranscript::Segment(id, 0, 1, "x");
    }
    const QHash<QString, QString> expected { { "B", "Speaker 1" }, { "A", "Speaker 2" }, { "C", "Speaker 3" } };
    EXPECT_EQ(MeetingReviewRoad::fallbackSpeakerDisplayNames(tagged), expected);
    EXPECT_TRUE(MeetingReviewRoad::fallbackSpeakerDisplayNames({}).isEmpty());
}

} // namespace appstatetest
