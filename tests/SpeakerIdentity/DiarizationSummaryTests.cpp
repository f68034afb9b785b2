/*
 * Checks how DiarizationSummary is written to and read from JSON, how span durations behave and
 * what equality takes into account. A sample from filtered() is sent through JSON text and back by
 * roundTrip(), changed in one field and compared, or damaged as an object before it is read. The
 * sample is built anew on each call, so one test's changes do not reach another.
 */
#include "SpeakerIdentity/DiarizationSummary.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using Reason = DiarizationSummary::FallbackReason;

// S1 is kept and S2 is not, so both durations count S1's 2.5 s and leave out the 0.5 s of S2.
DiarizationSummary filtered()
{
    return DiarizationSummary { { { QStringLiteral("S1"), 0.0, 2.5, true }, { QStringLiteral("S2"), 2.5, 3.0, false } },
        { { 0.0, 2.5 } }, QStringLiteral("S1"), 2.5, 2.5, false, std::nullopt };
}

// Goes through text, not just the object, so number formatting and parsing are covered too. The
// check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value; the default summary lets the caller's comparison still run after a failed read.
DiarizationSummary roundTrip(const DiarizationSummary& summary)
{
    const QByteArray text = QJsonDocument(summary.toJson()).toJson();
    const auto decoded = DiarizationSummary::fromJson(QJsonDocument::fromJson(text).object());
    EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : decoded.error().toStdString());
    return decoded.value_or(DiarizationSummary {});
}

} // namespace

TEST(DiarizationSummary, WritesOptionalKeysOnlyWhenPresentAndReadsBackEqual)
{
    const DiarizationSummary noSpeaker { {}, {}, std::nullopt, 0, 0, false, std::nullopt };
    const QJsonObject json = noSpeaker.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("targetSpeakerID")));
    EXPECT_FALSE(json.contains(QStringLiteral("fallbackReason")));
    // QJsonObject::keys() comes sorted, so this list is alphabetical whatever order the writer
    // inserts in.
    EXPECT_EQ(json.keys(),
        (QStringList { "keptAudioDuration", "mergedKeptSpans", "spans", "targetSpeakerDuration", "usedFallback" }));
    EXPECT_EQ(roundTrip(noSpeaker), noSpeaker);

    const DiarizationSummary single { { { QStringLiteral("S1"), 0.0, 1.0, true } }, { { 0.0, 1.0 } },
        QStringLiteral("S1"), 1.0, 1.0, true, Reason::singleDetectedSpeaker };
    EXPECT_EQ(
        single.toJson().value(QStringLiteral("fallbackReason")).toString(), QStringLiteral("singleDetectedSpeaker"));
    EXPECT_EQ(roundTrip(single), single);
    EXPECT_EQ(roundTrip(filtered()), filtered());
    EXPECT_EQ(filtered().toJson().value(QStringLiteral("spans")).toArray().at(0).toObject(),
        (QJsonObject { { "speakerID", "S1" }, { "startTime", 0.0 }, { "endTime", 2.5 }, { "isKept", true } }));
}

TEST(DiarizationSummary, DurationsAreNeverNegative)
{
    // An end before the start gives 0, not 2.0 - 3.0 = -1.0.
    EXPECT_EQ((DiarizationSummary::Span { QStringLiteral("S1"), 3.0, 2.0, false }.duration()), 0.0);
    EXPECT_EQ((DiarizationSummary::MergedSpan { 1.0, 0.5 }.duration()), 0.0);
    EXPECT_DOUBLE_EQ((DiarizationSummary::MergedSpan { 0.5, 1.75 }.duration()), 1.25);
}

TEST(DiarizationSummary, EqualityComparesEveryField)
{
    DiarizationSummary other = filtered();
    other.spans[1].isKept = true;
    EXPECT_NE(other, filtered());
    other = filtered();
    other.fallbackReason = Reason::emptyFilteredTranscription;
    EXPECT_NE(other, filtered());
}

TEST(DiarizationSummary, RejectsMissingKeysWrongTypesAndUnknownReasons)
{
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> spoil;
    };
    const Case cases[] = {
        { "missing spans", [](QJsonObject& o) { o.remove(QStringLiteral("spans")); } },
        { "missing usedFallback", [](QJsonObject& o) { o.remove(QStringLiteral("usedFallback")); } },
        { "duration as text",
            [](QJsonObject& o) { o.insert(QStringLiteral("keptAudioDuration"), QStringLiteral("2.5")); } },
        { "reason in other case",
            [](QJsonObject& o) {
                // Reasons are matched by exact case: the accepted spelling starts with a small s.
                o.insert(QStringLiteral("fallbackReason"), QStringLiteral("SingleDetectedSpeaker"));
            } },
        { "span without isKept",
            [](QJsonObject& o) {
                QJsonArray spans = o.value(QStringLiteral("spans")).toArray();
                QJsonObject span = spans.at(0).toObject();
                span.remove(QStringLiteral("isKept"));
                // toArray() and toObject() return copies, so the changed span must go back into
                // the array and the array into the object, or the case would test an unspoilt
                // summary.
                spans[0] = span;
                o.insert(QStringLiteral("spans"), spans);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh valid object for each case, so a refusal comes from the one thing spoilt.
        QJsonObject json = filtered().toJson();
        c.spoil(json);
        EXPECT_FALSE(DiarizationSummary::fromJson(json).has_value());
    }
    QJsonObject extra = filtered().toJson();
    extra.insert(QStringLiteral("somethingElse"), 1);
    EXPECT_EQ(DiarizationSummary::fromJson(extra), filtered()) << "unknown keys are ignored";
}
