/*
 * Looks the speech model up in the catalog once, at construction; without an entry the switch
 * stays disabled.
 */
#include "App/RecordingSpeakerFilteringToggleState.h"

#include "Transcription/SpeechModelCatalog.h"

RecordingSpeakerFilteringToggleState::RecordingSpeakerFilteringToggleState(const QString& speechModel)
{
    const auto descriptor = SpeechModelCatalog::model(speechModel);
    isEnabled = descriptor && descriptor->supportsSpeakerFiltering();
}
