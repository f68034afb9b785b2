/*
 * Checks how SpeakerIdentityResolver links the speakers of one transcription to stored voices, and
 * the vector arithmetic underneath. The main test is a table: each row gives speakers, stored
 * speaker profiles and known voices, and resolve() must return exactly the expected voices and
 * profiles. Small builders make both inputs and expectations, with a fixed clock and counted ids
 * so that results can be compared whole. The remaining tests pin the static functions for
 * validity, distance, normalizing and merging, which several table rows use to compute their
 * expected embeddings.
 */
#include "SpeakerIdentity/SpeakerIdentityResolver.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using Embedding = std::vector<float>;

const QUuid entry = QUuid::fromString(QStringLiteral("eeeeeeee-0000-4000-8000-000000000001"));
// A fixed time handed to resolve(), so created and updated times can be compared exactly.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);

QDateTime earlier(int minutes)
{
    return now.addSecs(-60 * minutes);
}

// Pads n with zeros to the twelve digits of a UUID's last group, so newID(1) ends in 000000000001.
// The first group differs from that of storedID(), which keeps new and stored voices apart for the
// same n.
QUuid newID(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

QUuid storedID(int n)
{
    return QUuid::fromString(QStringLiteral("11111111-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Takes 0.45 as the largest matching distance, 1.0 s as the shortest eligible speech, and a source
// of ids. The counter is shared through a pointer so that copies of the callable go on from the
// same number. Each call to resolver() starts again at newID(1).
SpeakerIdentityResolver resolver()
{
    auto counter = std::make_shared<int>(0);
    return SpeakerIdentityResolver { 0.45f, 1.0, [counter] { return newID(++*counter); } };
}

// The default of 2.0 s is above the one-second limit, so a speaker is eligible unless a row says
// otherwise.
SpeakerIdentityInput speaker(
    const char* id, std::optional<Embedding> embedding, double seconds = 2.0, const char* words = "words")
{
    return SpeakerIdentityInput { QString::fromLatin1(id), seconds, QString::fromLatin1(words), std::move(embedding) };
}

// Creation lies 100 + n minutes back, so it differs by n, while minutesAgo sets the update time
// that decides the place in the expected list. The text "old words" shows whether a voice's
// evidence was replaced.
RecognizedVoiceProfile storedVoice(int n, const char* name, Embedding embedding, int minutesAgo, qint64 count = 1)
{
    return RecognizedVoiceProfile { storedID(n), QString::fromLatin1(name), false, std::move(embedding), count,
        earlier(100 + n), earlier(minutesAgo), QStringLiteral("old words") };
}

// A voice as the resolver should create it: n picks the generated id and number the one in the
// name. They are separate because ids restart in each row while the number depends on how many
// voices already exist.
RecognizedVoiceProfile newVoice(int n, int number, Embedding embedding, const char* words = "words")
{
    return RecognizedVoiceProfile { newID(n), QStringLiteral("Recognized Voice %1").arg(number), false,
        std::move(embedding), 1, now, now, QString::fromLatin1(words) };
}

// What a merge should do to a voice: new embedding, one more update, the current time and the new
// evidence. Id, name, flag and creation time stay as they were.
RecognizedVoiceProfile updated(RecognizedVoiceProfile voice, Embedding embedding, const char* words = "words")
{
    voice.embedding = std::move(embedding);
    voice.updateCount += 1;
    voice.updatedAt = now;
    voice.evidenceTranscript = QString::fromLatin1(words);
    return voice;
}

TranscriptionLabSpeakerProfile profile(const char* speaker, const QString& name, std::optional<QUuid> voice,
    const char* words = "words", bool isMe = false)
{
    return TranscriptionLabSpeakerProfile { entry, QString::fromLatin1(speaker), name, isMe, voice,
        QString::fromLatin1(words) };
}

// Unit vectors at the given cosine from (1, 0), computed as the resolver computes.
Embedding atCosine(float cosine)
{
    // The second part is sqrt(1 - c²), about 0.835 for 0.55, so the length is 1 apart from
    // rounding. The cosine must lie within -1 to 1, or the root is NaN.
    return { cosine, std::sqrt(1.0f - cosine * cosine) };
}

const Embedding east { 1, 0 };
const Embedding north { 0, 1 };
// (0.5, 0.5) at unit length
const float halfRoot = 0.5f / std::sqrt(0.5f);

// The expected value holds the voices first and the profiles second. Voices run from the latest
// update to the oldest, with newer creation first on a tie, which puts new voices before updated
// ones and untouched ones last. Profiles come by speaker ID, not in input order: the first row
// passes S2 before S1 and expects S1 first.
struct Row {
    const char* name;
    QList<SpeakerIdentityInput> speakers;
    QList<TranscriptionLabSpeakerProfile> stored;
    QList<RecognizedVoiceProfile> voices;
    SpeakerIdentityResolution expected;
};

} // namespace

TEST(SpeakerIdentityResolver, ResolvesSpeakersToVoicesAsTheRulesSay)
{
    // The two voices are at right angles, a distance of 1, so an embedding along one of them
    // cannot match the other by the 0.45 limit. A stored link can still join them, as the
    // far-embedding row shows: (1, 0) and (0, 1) average to (0.5, 0.5) and are then scaled to unit
    // length.
    const RecognizedVoiceProfile eastVoice = storedVoice(1, "East", east, 10);
    const RecognizedVoiceProfile northVoice = storedVoice(2, "North", north, 20);
    RecognizedVoiceProfile me = storedVoice(3, "Me", east, 30);
    me.isMe = true;
    // Its cosine to east is about 0.9986, a distance near 0.0014, so it matches easily yet still
    // moves the merged embedding.
    const Embedding nearlyEast = SpeakerIdentityResolver::normalizedEmbedding({ 0.95f, 0.05f });
    // Differs from the names of the stored voices, so the rows show that a speaker's own name
    // survives linking and relinking.
    const QString renamed = QStringLiteral("Grandma");

    // Speakers are resolved in input order, and a voice made for one can be matched by the next. A
    // stored link is tried before matching and skips the distance test; matching finds the closest
    // voice within the limit, or a new one is made. A new voice's number is the count of voices
    // plus one: three stored voices give 4, even where that name is taken. A speaker without a
    // usable embedding, or with too little speech, gets no new link and, if it has no stored
    // profile, is named by its ID.
    const QList<Row> rows {
        { "no voices, two dissimilar speakers: two new voices in input order",
            { speaker("S2", north, 3.0, " hello\n"), speaker("S1", Embedding { 3, 0 }, 3.0, "bye") }, {}, {},
            { { newVoice(1, 1, north, "hello"), newVoice(2, 2, east, "bye") },
                { profile("S1", "Recognized Voice 2", newID(2), "bye"),
                    profile("S2", "Recognized Voice 1", newID(1), "hello") } } },
        { "similar speakers: the second matches the voice just made",
            { speaker("S1", east), speaker("S2", nearlyEast) }, {}, {},
            { { updated(newVoice(1, 1, east), *SpeakerIdentityResolver::mergedEmbedding(east, 1, nearlyEast)) },
                { profile("S1", "Recognized Voice 1", newID(1)), profile("S2", "Recognized Voice 1", newID(1)) } } },
        { "exactly one second is eligible, 0.999 s is not", { speaker("S1", north, 1.0), speaker("S2", north, 0.999) },
            {}, {},
            { { newVoice(1, 1, north) },
                { profile("S1", "Recognized Voice 1", newID(1)), profile("S2", "S2", std::nullopt) } } },
        { "a distance of exactly 0.45 matches", { speaker("S1", atCosine(0.55f)) }, {}, { eastVoice },
            { { updated(eastVoice, *SpeakerIdentityResolver::mergedEmbedding(east, 1, atCosine(0.55f))) },
                { profile("S1", "East", storedID(1)) } } },
        { "a larger distance makes a new voice", { speaker("S1", atCosine(0.5499f)) }, {}, { eastVoice },
            { { newVoice(1, 2, SpeakerIdentityResolver::normalizedEmbedding(atCosine(0.5499f))), eastVoice },
                { profile("S1", "Recognized Voice 2", newID(1)) } } },
        { "equally close voices: the earlier in the list wins", { speaker("S1", atCosine(0.9f)) }, {},
            { storedVoice(4, "First", east, 40), storedVoice(5, "Second", east, 10) },
            { { updated(storedVoice(4, "First", east, 40),
                    *SpeakerIdentityResolver::mergedEmbedding(east, 1, atCosine(0.9f))),
                  storedVoice(5, "Second", east, 10) },
                { profile("S1", "First", storedID(4)) } } },
        { "no embedding but linked: link kept, voice untouched, evidence updated",
            { speaker("S1", std::nullopt, 5.0, "new words") }, { profile("S1", renamed, storedID(1), "old") },
            { eastVoice }, { { eastVoice }, { profile("S1", renamed, storedID(1), "new words") } } },
        { "linked voice takes a far embedding without a distance test", { speaker("S1", north) },
            { profile("S1", renamed, storedID(1)) }, { northVoice, eastVoice },
            { { updated(eastVoice, { halfRoot, halfRoot }), northVoice }, { profile("S1", renamed, storedID(1)) } } },
        { "a link to a voice no longer stored is replaced by what matching finds", { speaker("S1", north) },
            { profile("S1", renamed, storedID(9), "old", true) }, { northVoice },
            { { updated(northVoice, north) }, { profile("S1", renamed, storedID(2), "words", true) } } },
        { "a new speaker matched to the user's voice takes its name and flag", { speaker("S1", east) }, {}, { me },
            { { updated(me, east) }, { profile("S1", "Me", storedID(3), "words", true) } } },
        { "blank evidence keeps the stored text and gives a new voice none", { speaker("S1", north, 2.0, " \n ") },
            { profile("S1", renamed, std::nullopt, "kept") }, {},
            { { newVoice(1, 1, north, "") }, { profile("S1", renamed, newID(1), "kept") } } },
        { "the new voice's number counts voices, not names", { speaker("S1", Embedding { 0, 0, 1 }) }, {},
            { storedVoice(1, "Recognized Voice 4", { 1, 0, 0 }, 10), storedVoice(2, "B", { 0, 1, 0 }, 20),
                storedVoice(3, "C", { 0, 1, 0 }, 30) },
            { { newVoice(1, 4, { 0, 0, 1 }), storedVoice(1, "Recognized Voice 4", { 1, 0, 0 }, 10),
                  storedVoice(2, "B", { 0, 1, 0 }, 20), storedVoice(3, "C", { 0, 1, 0 }, 30) },
                { profile("S1", "Recognized Voice 4", newID(1)) } } },
        { "a count of 0 merges with weight 1", { speaker("S1", atCosine(0.9f)) }, {},
            { storedVoice(1, "East", east, 10, 0) },
            { { [&] {
                 // The embedding passed here is a placeholder, replaced on the next line; the call
                 // is for the count, 0 + 1 = 1, the time and the evidence.
                 RecognizedVoiceProfile voice = updated(storedVoice(1, "East", east, 10, 0), {});
                 // The weight is 1 although the stored count is 0. With weight 0 the old embedding
                 // would drop out of the average altogether.
                 voice.embedding = *SpeakerIdentityResolver::mergedEmbedding(east, 1, atCosine(0.9f));
                 return voice;
             }() },
                { profile("S1", "East", storedID(1)) } } },
        { "new voices first, then updated ones, then the untouched; stored speakers not asked about are left out",
            { speaker("S3", Embedding { 0, 0, 1 }), speaker("S1", Embedding { 1, 0, 0 }), speaker("S2", std::nullopt) },
            { profile("S9", renamed, std::nullopt) },
            { storedVoice(1, "Old", { 1, 0, 0 }, 50), storedVoice(2, "Untouched", { 0, 1, 0 }, 5) },
            { { newVoice(1, 3, { 0, 0, 1 }), updated(storedVoice(1, "Old", { 1, 0, 0 }, 50), { 1, 0, 0 }),
                  storedVoice(2, "Untouched", { 0, 1, 0 }, 5) },
                { profile("S1", "Old", storedID(1)), profile("S2", "S2", std::nullopt),
                    profile("S3", "Recognized Voice 3", newID(1)) } } },
        { "no speakers: every voice in voice order and no profiles", {}, { profile("S1", renamed, storedID(1)) },
            { northVoice, eastVoice }, { { eastVoice, northVoice }, {} } },
        { "embeddings the validity test refuses leave voices alone",
            { speaker("S1", Embedding { 0.05f, 0 }),
                speaker("S2", Embedding { std::numeric_limits<float>::quiet_NaN(), 1 }), speaker("S3", Embedding {}) },
            {}, { eastVoice },
            { { eastVoice },
                { profile("S1", "S1", std::nullopt), profile("S2", "S2", std::nullopt),
                    profile("S3", "S3", std::nullopt) } } },
        { "a linked voice longer than the new embedding stays as it is, its link kept",
            { speaker("S1", Embedding { 1, 0 }, 3.0, "new words") }, { profile("S1", renamed, storedID(6), "old") },
            { storedVoice(6, "Wide", { 0, 0, 1 }, 10) },
            { { storedVoice(6, "Wide", { 0, 0, 1 }, 10) }, { profile("S1", renamed, storedID(6), "new words") } } },
        { "a longer new embedding merges into a linked voice, its extra elements ignored",
            { speaker("S1", Embedding { 0, 1, 5 }) }, { profile("S1", renamed, storedID(1)) }, { eastVoice },
            { { updated(eastVoice, *SpeakerIdentityResolver::mergedEmbedding(east, 1, { 0, 1, 5 })) },
                { profile("S1", renamed, storedID(1)) } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new resolver for each row restarts the id counter, so rows do not depend on one
        // another's order.
        EXPECT_EQ(resolver().resolve(entry, row.speakers, row.stored, row.voices, now), row.expected);
    }
}

TEST(SpeakerIdentityResolver, TheExactThresholdCaseLandsOnTheThresholdInSinglePrecision)
{
    // Guards the table row for exactly 0.45: it tests an inclusive limit only if the float result
    // is equal to 0.45f, not merely close. A change in how the distance is computed could move it
    // by one rounding step, and this check would show that directly.
    EXPECT_EQ(
        SpeakerIdentityResolver::cosineDistance(SpeakerIdentityResolver::normalizedEmbedding(atCosine(0.55f)), east),
        0.45f);
    EXPECT_GT(
        SpeakerIdentityResolver::cosineDistance(SpeakerIdentityResolver::normalizedEmbedding(atCosine(0.5499f)), east),
        0.45f);
}

TEST(SpeakerIdentityResolver, ValidityAndDistanceKeepTheToolkitContract)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // The limit is exclusive: a magnitude of 0.1f is refused and 0.11f accepted. Size is judged
    // without sign, as { -3, 4 } shows, and an empty or non-finite embedding is refused.
    const struct {
        Embedding embedding;
        bool valid;
    } validity[] {
        { {}, false },
        { { nan, 1 }, false },
        { { infinity, 1 }, false },
        { { 0.1f }, false },
        { { 0.0f, 0.1f }, false },
        { { 0.11f }, true },
        { { -3, 4 }, true },
    };
    for (const auto& row : validity) {
        EXPECT_EQ(SpeakerIdentityResolver::isValidEmbedding(row.embedding, 0.1f), row.valid) << row.embedding.size();
    }

    // Distance is 1 minus the cosine, so it runs from 0 to 2: { 1, 0 } against { -2, 0 } gives -2
    // / (1 · 2) = -1 and so 2. Vectors that cannot be compared give infinity, which lies beyond
    // any finite limit and so cannot match.
    const struct {
        const char* name;
        Embedding lhs, rhs;
        float distance;
    } distances[] {
        { "same direction", { 1, 2 }, { 2, 4 }, 0 },
        { "orthogonal", { 1, 0 }, { 0, 3 }, 1 },
        { "opposite", { 1, 0 }, { -2, 0 }, 2 },
        { "lengths differ", { 1, 0 }, { 1, 0, 0 }, infinity },
        { "empty", {}, {}, infinity },
        { "zero norm", { 0, 0 }, { 1, 0 }, infinity },
    };
    for (const auto& row : distances) {
        EXPECT_EQ(SpeakerIdentityResolver::cosineDistance(row.lhs, row.rhs), row.distance) << row.name;
    }
    // NaN is not equal to itself, so these cases cannot go in the table, which compares with
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(SpeakerIdentityResolver::cosineDistance({ nan, 1 }, { 1, 0 })));
    EXPECT_TRUE(std::isnan(SpeakerIdentityResolver::cosineDistance({ infinity, 1 }, { 1, 0 })));
}

TEST(SpeakerIdentityResolver, NormalizesAndMergesInSinglePrecision)
{
    EXPECT_EQ(SpeakerIdentityResolver::normalizedEmbedding({ 3, 4 }), (Embedding { 0.6f, 0.8f }));
    // A zero vector comes back unchanged instead of being divided by its length of 0.
    EXPECT_EQ(SpeakerIdentityResolver::normalizedEmbedding({ 0, 0 }), (Embedding { 0, 0 }));
    EXPECT_EQ(SpeakerIdentityResolver::normalizedEmbedding({}), Embedding {});
    // weight 3: (1·3 + 0)/4 and (0·3 + 1)/4, then unit length
    const float length = std::sqrt(0.75f * 0.75f + 0.25f * 0.25f);
    // Both sides are brought to unit length before averaging. With the raw values the mean would
    // be (1.5, 1.25), and the loudness of one embedding would sway the direction.
    EXPECT_EQ(SpeakerIdentityResolver::mergedEmbedding({ 2, 0 }, 3, { 0, 5 }),
        (Embedding { 0.75f / length, 0.25f / length }));
    // An empty stored embedding gives an empty result, while one longer than the new embedding
    // gives no result, which is how resolve() comes to leave such a voice alone. A longer new
    // embedding is cut to the stored size.
    EXPECT_EQ(SpeakerIdentityResolver::mergedEmbedding({}, 3, { 0, 5 }), Embedding {});
    EXPECT_EQ(SpeakerIdentityResolver::mergedEmbedding({ 1, 0, 0 }, 1, { 1, 0 }), std::nullopt);
    EXPECT_EQ(SpeakerIdentityResolver::mergedEmbedding({ 1, 0 }, 1, { 0, 1, 5 })->size(), 2u);
}
