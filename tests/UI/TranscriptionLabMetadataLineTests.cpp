/*
 * Checks that a metadata item is identified by its label and value together, and that a list is
 * reduced to one item per identity.
 */
#include "UI/SettingsWindow/TranscriptionLabMetadataLine.h"

#include <gtest/gtest.h>

namespace {

TEST(TranscriptionLabMetadataLine, ItemsWithTheSameLabelAndValueAreOneItemShownOnceInListOrder)
{
    const TranscriptionLabMetadataItem duration { QStringLiteral("Duration"), QStringLiteral("2.0s") };
    const TranscriptionLabMetadataItem again { QStringLiteral("Duration"), QStringLiteral("2.0s") };
    const TranscriptionLabMetadataItem other { QStringLiteral("Duration"), QStringLiteral("3.0s") };
    const TranscriptionLabMetadataItem speech { QStringLiteral("Speech"), QStringLiteral("Whisper") };
    EXPECT_EQ(duration.id(), again.id());
    EXPECT_NE(duration.id(), other.id());
    EXPECT_EQ(duration.id().toStdString(), "Duration-2.0s");

    // Five items go in and three come out: the repeated duration and the second speech item are
    // dropped, and the others keep the position of their first appearance.
    const auto shown = TranscriptionLabMetadataLine::distinctItems({ speech, duration, other, again, speech });
    std::vector<std::string> ids;
    for (const auto& item : shown) {
        ids.push_back(item.id().toStdString());
    }
    EXPECT_EQ(ids, (std::vector<std::string> { "Speech-Whisper", "Duration-2.0s", "Duration-3.0s" }));
    EXPECT_EQ(TranscriptionLabMetadataLine::metadataText(speech).toStdString(), "Speech Whisper");
}

} // namespace
