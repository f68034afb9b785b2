/*
 * Checks the value types of a speaker-tagged transcript: what their constructors fill in, when two
 * values count as equal and how an attribution is stored as JSON. Constructing an attribution
 * brings its numbers into range, whereas reading one from JSON keeps them as found, so the two
 * paths are tested apart. A segment given no attribution builds one from its own speaker and
 * times. The last tests write attributions out, read them back and feed in objects that must be
 * refused.
 */
#include "SpeakerIdentity/SpeakerTaggedTranscript.h"
#include "SpeakerIdentity/SpeakerTaggedTranscriptionResult.h"

#include <QJsonDocument>

#include <limits>

#include <gtest/gtest.h>

namespace {

using Attribution = SpeakerTaggedTranscript::Attribution;
using Segment = SpeakerTaggedTranscript::Segment;
using Source = Attribution::Source;

Attribution attribution(double confidence, double evidence)
{
    return Attribution(QStringLiteral("S1"), std::nullopt, std::nullopt, confidence, evidence, Source::diarization);
}

// The text must be valid JSON. A parse failure would give an empty object, which is refused for
// its missing keys and not for the reason a test has in mind.
std::expected<Attribution, QString> read(const char* json)
{
    return Attribution::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
}

} // namespace

TEST(SpeakerTaggedTranscript, AttributionHoldsConfidenceAndEvidenceInRange)
{
    // Confidence is held within 0 to 1, so 1.7 becomes 1.0; evidence is raised to 0 but 2.0 shows
    // it is not capped at 1. NaN becomes 0 in both, which needs care because comparisons with NaN
    // are false and an ordinary clamp lets it through.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double confidence, evidence, heldConfidence, heldEvidence;
    } rows[] {
        { 1.7, 2.0, 1.0, 2.0 },
        { -0.2, 2.0, 0.0, 2.0 },
        { 0.4, -3.0, 0.4, 0.0 },
        { nan, nan, 0.0, 0.0 },
        { 0.25, 0.5, 0.25, 0.5 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.confidence);
        const Attribution held = attribution(row.confidence, row.evidence);
        EXPECT_EQ(held.confidence, row.heldConfidence);
        EXPECT_EQ(held.evidenceDuration, row.heldEvidence);
    }
}

TEST(SpeakerTaggedTranscript, SegmentWithoutAttributionGetsTheDefaultOne)
{
    // The end lies before the start, so the evidence is 0 and not 1.5 - 2.0 = -0.5.
    const Segment backwards(QStringLiteral("S2"), 2.0, 1.5, QStringLiteral("words"));
    EXPECT_EQ(backwards.attribution.speakerID, QStringLiteral("S2"));
    EXPECT_EQ(backwards.attribution.recognizedVoiceID, std::nullopt);
    EXPECT_EQ(backwards.attribution.displayName, std::nullopt);
    EXPECT_EQ(backwards.attribution.confidence, 1.0);
    EXPECT_EQ(backwards.attribution.evidenceDuration, 0.0);
    EXPECT_EQ(backwards.attribution.source, Source::diarization);
    EXPECT_EQ(Segment(QStringLiteral("S2"), 1.0, 3.5, QStringLiteral("w")).attribution.evidenceDuration, 2.5);

    const Attribution given(
        QStringLiteral("other"), QUuid::createUuid(), QStringLiteral("Ada"), 0.3, 9, Source::userAssignedIdentity);
    // A given attribution is kept whole, even where its speaker ID and its evidence of 9 disagree
    // with the segment's S2 and 2.5 s.
    EXPECT_EQ(Segment(QStringLiteral("S2"), 1.0, 3.5, QStringLiteral("w"), given).attribution, given);
}

TEST(SpeakerTaggedTranscript, EqualityAllowsOnlyATinyDifferenceInConfidenceAndEvidence)
{
    // A difference of 0.00005 passes and 0.0002 does not. Such equality does not carry over: small
    // steps can link two values that are unequal to each other, so it does not suit hashing or use
    // as a key.
    EXPECT_EQ(attribution(0.50000, 1), attribution(0.50005, 1));
    EXPECT_NE(attribution(0.5000, 1), attribution(0.5002, 1));
    EXPECT_EQ(attribution(0.5, 1.00005), attribution(0.5, 1));
    EXPECT_NE(attribution(0.5, 1.0002), attribution(0.5, 1));
    EXPECT_NE(attribution(0.5, 1),
        Attribution(QStringLiteral("S1"), std::nullopt, QStringLiteral("n"), 0.5, 1, Source::diarization));
    EXPECT_NE(attribution(0.5, 1),
        Attribution(QStringLiteral("S1"), std::nullopt, std::nullopt, 0.5, 1, Source::singleSpeakerFallback));

    const Segment first(QStringLiteral("A"), 1.0, 2.0, QStringLiteral("t"), attribution(0.5, 1));
    // The tolerance does not extend to segment times: a shift of 0.00001, smaller than what
    // confidence may differ by, already makes the segments unequal.
    const Segment shifted(QStringLiteral("A"), 1.00001, 2.0, QStringLiteral("t"), attribution(0.5, 1));
    EXPECT_EQ(first.attribution, shifted.attribution);
    EXPECT_NE(first, shifted);
    EXPECT_EQ(SpeakerTaggedTranscript {}, SpeakerTaggedTranscript {});
    // An empty transcript is a value and differs from having no transcript at all.
    EXPECT_NE(std::optional<SpeakerTaggedTranscript>(SpeakerTaggedTranscript {}), std::nullopt);

    const SpeakerTaggedTranscriptionResult result { QStringLiteral("text"), {}, SpeakerTaggedTranscript { { first } } };
    EXPECT_EQ(result,
        (SpeakerTaggedTranscriptionResult { QStringLiteral("text"), {}, SpeakerTaggedTranscript { { first } } }));
    EXPECT_NE(result, (SpeakerTaggedTranscriptionResult { QStringLiteral("text"), {}, std::nullopt }));
}

TEST(SpeakerTaggedTranscript, AttributionJsonWritesOnlyPresentKeysAndReadsBack)
{
    const Attribution bare = attribution(0.75, 2);
    const QJsonObject bareJson = bare.toJson();
    EXPECT_EQ(bareJson.keys(), (QStringList { "confidence", "evidenceDuration", "source", "speakerID" }));
    EXPECT_EQ(Attribution::fromJson(bareJson).value(), bare);

    const QUuid voice = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000abcd"));
    const Attribution full(QStringLiteral("S1"), voice, QStringLiteral("Ada"), 0.5, 1, Source::singleSpeakerFallback);
    // Voice ids are written in upper case, while QUuid's own text form is lower case, so the
    // writer has to convert.
    EXPECT_EQ(full.toJson().value(QStringLiteral("recognizedVoiceID")).toString(),
        QStringLiteral("A1B2C3D4-0000-4000-8000-00000000ABCD"));
    EXPECT_EQ(Attribution::fromJson(full.toJson()).value(), full);
}

TEST(SpeakerTaggedTranscript, AttributionReadsAsFoundAndRefusesAnUnknownSource)
{
    // Covers what the reader lets through: a lower-case id, null for an optional name, which reads
    // as absent, and an unknown key.
    const auto lower
        = read(R"({"speakerID":"S1","recognizedVoiceID":"a1b2c3d4-0000-4000-8000-00000000abcd","displayName":null,
                                "confidence":1.7,"evidenceDuration":-3,"source":"userAssignedIdentity","extra":1})");
    ASSERT_TRUE(lower.has_value()) << lower.error().toStdString();
    EXPECT_EQ(lower->recognizedVoiceID, QUuid::fromString(QStringLiteral("A1B2C3D4-0000-4000-8000-00000000ABCD")));
    EXPECT_EQ(lower->displayName, std::nullopt);
    // Out-of-range numbers stay as they are in the file; the constructor would have held them to
    // 1.0 and 0.
    EXPECT_EQ(lower->confidence, 1.7);
    EXPECT_EQ(lower->evidenceDuration, -3.0);
    EXPECT_EQ(lower->source, Source::userAssignedIdentity);

    // The sources differ from a valid one in case or are unknown, then a required key is missing,
    // and last an optional id is malformed: an optional key may be absent, but a bad value is an
    // error and is not treated as absent.
    for (const char* broken :
        { R"({"speakerID":"S1","confidence":1,"evidenceDuration":1,"source":"Diarization"})",
            R"({"speakerID":"S1","confidence":1,"evidenceDuration":1,"source":"manual"})",
            R"({"speakerID":"S1","confidence":1,"evidenceDuration":1})",
            R"({"speakerID":"S1","evidenceDuration":1,"source":"diarization"})",
            R"({"speakerID":"S1","confidence":1,"evidenceDuration":1,"source":"diarization","recognizedVoiceID":"x"})" }) {
        EXPECT_FALSE(read(broken).has_value()) << broken;
    }
}
