/*
 * Checks the text id that links a speaker of one recording to a recognized voice: the entry's UUID
 * in upper case, a hyphen, then the speaker id as it stands.
 */
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Sets only the two fields the link id is checked against; the others keep their defaults.
TranscriptionLabSpeakerProfile linkProfile(const char* entryID, const char* speakerID)
{
    TranscriptionLabSpeakerProfile profile;
    profile.entryID = QUuid(QString::fromLatin1(entryID));
    profile.speakerID = QString::fromUtf8(speakerID);
    return profile;
}

TEST(TranscriptionLabSpeakerProfile, LinkIDIsTheUpperCaseEntryIDAHyphenAndTheSpeakerIDUnchanged)
{
    const auto profile = linkProfile("3f2504e0-4f89-11d3-9a0c-0305e82c3301", "speaker 2");
    const QString id = profile.recognizedVoiceLinkID();
    EXPECT_EQ(id.toStdString(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301-speaker 2");
    // A UUID without braces takes 36 characters, so index 36 holds the hyphen that joins the two
    // parts.
    EXPECT_EQ(id.left(36), id.left(36).toUpper());
    EXPECT_EQ(id.at(36), QLatin1Char('-'));
}

TEST(TranscriptionLabSpeakerProfile, LinkIDsDifferAcrossSpeakersOfOneRecordingAndRecordingsOfOneSpeaker)
{
    // A set drops duplicates, so a size of 3 proves that no two of the ids are equal.
    const QSet<QString> ids {
        linkProfile("3f2504e0-4f89-11d3-9a0c-0305e82c3301", "Speaker 1").recognizedVoiceLinkID(),
        linkProfile("3f2504e0-4f89-11d3-9a0c-0305e82c3301", "Speaker 2").recognizedVoiceLinkID(),
        linkProfile("9a7b1c20-0000-4000-8000-000000000001", "Speaker 1").recognizedVoiceLinkID(),
    };
    EXPECT_EQ(ids.size(), 3);
}

} // namespace
