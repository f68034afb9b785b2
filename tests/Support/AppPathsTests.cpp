#include "Support/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

TEST(AppPaths, MeetingChunksLiveInTheUsersCacheUnderTheUpperCaseSessionID)
{
    const QUuid session = QUuid::fromString(QStringLiteral("{0f8e2b6a-3c1d-4e5f-a6b7-c8d9e0f1a2b3}"));
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    ASSERT_FALSE(cache.isEmpty());
    EXPECT_EQ(AppPaths::meetingChunkDirectory(session),
        cache + QStringLiteral("/VorntSaffel/meeting-0F8E2B6A-3C1D-4E5F-A6B7-C8D9E0F1A2B3/chunks"));
    // not the shared temporary folder (a HOME that itself lies under it is fine)
    EXPECT_FALSE(
        AppPaths::meetingChunkDirectory(session).startsWith(QDir::tempPath() + QStringLiteral("/VorntSaffel")));
}
