/*
 * Runs the registration of the login item against a fake item and a UserDefaults object. The
 * stored hasSetLaunchAtLogin flag decides whether registerIfNeeded goes to the item at all: it is
 * set after a success and stays absent after a failure, which keeps the next call free to try
 * again. registerNow goes to the item whatever the flag says. Log collects the logged lines, so a
 * test can tell a silent success from a reported failure.
 */
#include "App/LoginItemRegistration.h"

#include "Support/UserDefaults.h"

#include "support/FakeLoginItem.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Log {
    QStringList lines;
    // The returned function writes through this Log, so the Log must outlive it.
    DebugLogger logger()
    {
        return [this](DebugLogCategory, const QString& line) { lines << line; };
    }
};

} // namespace

TEST(LoginItemRegistration, RegistersOnceAndStoresTheFlagAfterTheEntryWasWritten)
{
    UserDefaults defaults;
    FakeLoginItem item;
    Log log;
    EXPECT_EQ(LoginItemRegistration::registerIfNeeded(defaults, &item, log.logger()),
        LoginItemRegistration::Outcome::registered);
    EXPECT_EQ(item.registrations, 1);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("hasSetLaunchAtLogin")));
    // a later launch leaves a removed login item removed
    EXPECT_EQ(LoginItemRegistration::registerIfNeeded(defaults, &item, log.logger()),
        LoginItemRegistration::Outcome::alreadyRegistered);
    EXPECT_EQ(item.registrations, 1);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(LoginItemRegistration, AFailureIsLoggedLeavesTheFlagUnsetAndIsRetried)
{
    UserDefaults defaults;
    FakeLoginItem item;
    item.failure = PlatformError { QStringLiteral("Read-only file system") };
    Log log;
    EXPECT_EQ(
        LoginItemRegistration::registerIfNeeded(defaults, &item, log.logger()), LoginItemRegistration::Outcome::failed);
    EXPECT_FALSE(defaults.contains(QStringLiteral("hasSetLaunchAtLogin")));
    EXPECT_EQ(log.lines, QStringList { QStringLiteral("Failed to register the login item: Read-only file system") });

    item.failure.reset();
    EXPECT_EQ(LoginItemRegistration::registerIfNeeded(defaults, &item, log.logger()),
        LoginItemRegistration::Outcome::registered);
    // The fake counts attempts, not successes: one failed and one successful call make 2.
    EXPECT_EQ(item.registrations, 2);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("hasSetLaunchAtLogin")));
}

TEST(LoginItemRegistration, WithoutLoginItemsNothingIsStored)
{
    UserDefaults defaults;
    Log log;
    // A null item ends as a failure with one logged line.
    EXPECT_EQ(LoginItemRegistration::registerIfNeeded(defaults, nullptr, log.logger()),
        LoginItemRegistration::Outcome::failed);
    EXPECT_FALSE(defaults.contains(QStringLiteral("hasSetLaunchAtLogin")));
    EXPECT_EQ(log.lines.size(), 1);
}

TEST(LoginItemRegistration, SettingsRegisterAgainEvenWithTheFlagSet)
{
    UserDefaults defaults;
    defaults.set(QStringLiteral("hasSetLaunchAtLogin"), true);
    FakeLoginItem item;
    // With the flag set, registerIfNeeded would stop at alreadyRegistered; the count of 1 shows
    // that this call reached the item.
    EXPECT_EQ(LoginItemRegistration::registerNow(defaults, &item, {}), LoginItemRegistration::Outcome::registered);
    EXPECT_EQ(item.registrations, 1);
}
