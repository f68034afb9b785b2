/*
 * Checks how the folder for saved transcripts is chosen from two stored settings, a main key and
 * an older path key, and when the default under the home folder is used instead. Each case builds
 * a ScopedHome first, fills the settings directly or through saveSaveDirectory(), then reads back
 * both the answer and what is left in the store. Both matter because loading can change the store:
 * a legacy container folder is erased, while a chosen folder that is merely missing stays
 * recorded.
 */
#include "Meeting/MeetingTranscriptSettings.h"

#include "support/ScopedHome.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

const QString& key = MeetingTranscriptSettings::saveDirectoryKey;
const QString& pathKey = MeetingTranscriptSettings::saveDirectoryPathKey;

} // namespace

TEST(MeetingTranscriptSettings, NothingStoredGivesTheDocumentsDefault)
{
    ScopedHome home;
    EXPECT_FALSE(MeetingTranscriptSettings::loadSaveDirectory().has_value());
    EXPECT_EQ(MeetingTranscriptSettings::defaultSaveDirectory(),
        home.path() + QStringLiteral("/Documents/Vornt Saffel Meetings"));
    EXPECT_EQ(MeetingTranscriptSettings::effectiveSaveDirectory(), MeetingTranscriptSettings::defaultSaveDirectory());
    EXPECT_FALSE(QFileInfo::exists(MeetingTranscriptSettings::effectiveSaveDirectory())) << "nothing is created";
}

TEST(MeetingTranscriptSettings, ASavedFolderComesBackAndReplacesAnOlderPath)
{
    ScopedHome home;
    const QString chosen = home.path() + QStringLiteral("/Archive");
    ASSERT_TRUE(QDir().mkpath(chosen));
    // A value under the older key is planted first, so that its absence after the save proves the
    // save removed it.
    home.defaults().set(pathKey, QString(home.path() + QStringLiteral("/Older")));
    // The trailing slash is deliberate: "/Archive/" goes in and "/Archive" must be what is stored
    // and returned.
    MeetingTranscriptSettings::saveSaveDirectory(chosen + QStringLiteral("/"));
    EXPECT_FALSE(home.defaults().contains(pathKey));
    EXPECT_EQ(home.defaults().string(key), chosen);
    EXPECT_EQ(MeetingTranscriptSettings::loadSaveDirectory(), chosen);
    EXPECT_EQ(MeetingTranscriptSettings::effectiveSaveDirectory(), chosen);
}

TEST(MeetingTranscriptSettings, AFolderSinceDeletedGivesTheDefaultAndIsKept)
{
    ScopedHome home;
    const QString chosen = home.path() + QStringLiteral("/Archive");
    ASSERT_TRUE(QDir().mkpath(chosen));
    MeetingTranscriptSettings::saveSaveDirectory(chosen);
    ASSERT_TRUE(QDir(chosen).removeRecursively());
    // The older key points at a folder that does exist, so falling back to it would produce a
    // value and fail the next check.
    home.defaults().set(pathKey, home.path());
    EXPECT_FALSE(MeetingTranscriptSettings::loadSaveDirectory().has_value()) << "the path key is not consulted";
    EXPECT_EQ(MeetingTranscriptSettings::effectiveSaveDirectory(), MeetingTranscriptSettings::defaultSaveDirectory());
    EXPECT_EQ(home.defaults().string(key), chosen) << "kept for when the folder comes back";
    ASSERT_TRUE(QDir().mkpath(chosen));
    EXPECT_EQ(MeetingTranscriptSettings::loadSaveDirectory(), chosen);
}

TEST(MeetingTranscriptSettings, OtherKindsOfStoredChoiceDoNotResolve)
{
    ScopedHome home;
    // A byte array, a number, an empty string and a relative path all give no folder, yet the
    // entry must survive the load.
    for (const QVariant& stored : { QVariant(QByteArray("bookmark")), QVariant(42), QVariant(QString()),
             QVariant(QStringLiteral("relative/path")) }) {
        SCOPED_TRACE(stored.toString().toStdString());
        home.defaults().set(key, stored);
        EXPECT_FALSE(MeetingTranscriptSettings::loadSaveDirectory().has_value());
        EXPECT_TRUE(home.defaults().contains(key));
    }
}

TEST(MeetingTranscriptSettings, StoredPaths)
{
    ScopedHome home;
    home.defaults().set(pathKey, QString());
    EXPECT_FALSE(MeetingTranscriptSettings::loadSaveDirectory().has_value()) << "an empty path is absent";

    // Only the trailing slash is dropped here. Unlike the main key, this one gives its path even
    // though "/Missing" was never created.
    home.defaults().set(pathKey, QString(home.path() + QStringLiteral("/Missing/")));
    EXPECT_EQ(MeetingTranscriptSettings::loadSaveDirectory(), home.path() + QStringLiteral("/Missing"))
        << "a path is returned as stored, existing or not";

    const QString legacy
        = home.path() + QStringLiteral("/Library/Containers/app.id/Data/Documents/Vornt Saffel Meetings");
    home.defaults().set(pathKey, legacy);
    EXPECT_FALSE(MeetingTranscriptSettings::loadSaveDirectory().has_value());
    EXPECT_FALSE(home.defaults().contains(pathKey)) << "a legacy container folder is forgotten";
}

TEST(MeetingTranscriptSettings, ALegacyContainerFolderUnderTheMainKeyIsRemoved)
{
    ScopedHome home;
    const QString legacy
        = home.path() + QStringLiteral("/Library/Containers/app.id/Data/Documents/Vornt Saffel Meetings");
    // The folder really exists, so its removal from the settings can only come from where it lies.
    // A missing folder would not do, since that alone makes the load return nothing.
    ASSERT_TRUE(QDir().mkpath(legacy));
    home.defaults().set(key, legacy);
    EXPECT_FALSE(MeetingTranscriptSettings::loadSaveDirectory().has_value());
    EXPECT_FALSE(home.defaults().contains(key));
}
