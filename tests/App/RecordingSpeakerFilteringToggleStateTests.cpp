// When the "Ignore other speakers" switch can be used.
#include "App/RecordingSpeakerFilteringToggleState.h"

#include "Transcription/SpeechModelCatalog.h"

#include <gtest/gtest.h>

namespace {

// Checks that the toggle is enabled just for a speech model that is offered and drops other
// speakers. What is offered comes from an engine predicate that the catalog holds for the whole
// program, so each test keeps an OfferedModels alive while it builds toggle states. The destructor
// sets an empty predicate, so that a later test does not inherit the choice.
struct OfferedModels {
    explicit OfferedModels(SpeechModelCatalog::EnginePredicate predicate)
    {
        SpeechModelCatalog::setEnginePredicate(std::move(predicate));
    }
    ~OfferedModels() { SpeechModelCatalog::setEnginePredicate({}); }
};

} // namespace

TEST(RecordingSpeakerFilteringToggleState, OnlyAnOfferedModelThatDropsOtherSpeakersEnablesIt)
{
    const OfferedModels everything([](const SpeechModelDescriptor&) { return true; });
    const struct {
        const char* speechModel;
        bool enabled;
    } cases[] = {
        { "openai_whisper-small.en", false },
        { "openai_whisper-small", false },
        { "toolkit_parakeet-v3", true },
        { "toolkit_qwen3-asr-0.6b-int8", true },
        { "apple_speech-analyzer", false },
        { "no-such-model", false },
        { "", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingSpeakerFilteringToggleState(QString::fromUtf8(c.speechModel)).isEnabled, c.enabled)
            << c.speechModel;
    }
}

TEST(RecordingSpeakerFilteringToggleState, AToolkitModelThisSystemDoesNotRunDisablesIt)
{
    const OfferedModels whisperOnly(
        [](const SpeechModelDescriptor& d) { return d.backend == SpeechBackendKind::whisperEngine; });
    // The test above expects this same model to enable the switch, so only the predicate makes the
    // difference here.
    EXPECT_FALSE(RecordingSpeakerFilteringToggleState(QStringLiteral("toolkit_parakeet-v3")).isEnabled);
}
