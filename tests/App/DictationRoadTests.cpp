#include "App/EmptyTranscriptionDisposition.h"

#include <gtest/gtest.h>

TEST(DictationRoad, AnEmptyTranscriptWarnsOfNoSoundFromHalfASecond)
{
    const std::pair<std::size_t, EmptyTranscriptionDisposition> cases[] = {
        {0, EmptyTranscriptionDisposition::shortRecording},
        {7999, EmptyTranscriptionDisposition::shortRecording},
        {8000, EmptyTranscriptionDisposition::noSoundDetected},
        {16000 * 60, EmptyTranscriptionDisposition::noSoundDetected},
    };
    for (const auto& [samples, expected] : cases) {
        EXPECT_EQ(DictationThresholds::emptyTranscriptionDisposition(samples), expected) << samples;
    }
}

TEST(DictationRoad, OnlyRecordingsFromEightHundredSamplesAreArchivedForTheLab)
{
    EXPECT_FALSE(DictationThresholds::shouldArchiveForLab(true, 799));
    EXPECT_TRUE(DictationThresholds::shouldArchiveForLab(true, 800));
    EXPECT_FALSE(DictationThresholds::shouldArchiveForLab(false, 800));
    EXPECT_FALSE(DictationThresholds::shouldArchiveForLab(false, 16000));
}
