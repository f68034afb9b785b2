/*
 * Checks the caption for the number of linked speaker prints: 0 and 3 take the plural "prints",
 * while exactly 1 takes the singular "print".
 */
#include "UI/SettingsWindow/RecognizedVoiceProfileEditor.h"

#include <gtest/gtest.h>

namespace {

TEST(RecognizedVoiceProfileEditor, LinkedCountTextHasASingularFormOnlyForOne)
{
    EXPECT_EQ(RecognizedVoiceProfileEditor::linkedSpeakerPrintCountText(0).toStdString(), "0 linked speaker prints");
    EXPECT_EQ(RecognizedVoiceProfileEditor::linkedSpeakerPrintCountText(1).toStdString(), "1 linked speaker print");
    EXPECT_EQ(RecognizedVoiceProfileEditor::linkedSpeakerPrintCountText(3).toStdString(), "3 linked speaker prints");
}

} // namespace
