// The row key and the status line of a model status.
#include "App/RuntimeModelStatus.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace {

// Checks the two strings made from a model status: the identity key and the status line. A table
// runs both for each kind of status, and two more tests look at the key alone, for its
// independence from the locale and for how fine a progress step it can tell apart. The locale test
// changes settings of the whole process and puts them back before it checks.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

struct StatusCase {
    RuntimeModelStatus status;
    const char* identityKey;
    const char* statusText;
};

} // namespace

TEST(RuntimeModelStatus, IdentityKeyAndStatusTextOfEveryCase)
{
    // The key rounds to three decimals while the text cuts to whole percent: 0.4236 gives 0.424
    // and 42%. Only the text is clamped, so 1.5 keeps 1.500 in the key but reads 100%.
    const StatusCase cases[] = {
        { RuntimeModelStatus::downloading(0.25), "downloading-0.250", "Downloading 25%" },
        { RuntimeModelStatus::downloading(0.423), "downloading-0.423", "Downloading 42%" },
        { RuntimeModelStatus::downloading(0.4236), "downloading-0.424", "Downloading 42%" },
        { RuntimeModelStatus::downloading(0.29), "downloading-0.290", "Downloading 29%" },
        { RuntimeModelStatus::downloading(0.0), "downloading-0.000", "Downloading 0%" },
        { RuntimeModelStatus::downloading(1.0), "downloading-1.000", "Downloading 100%" },
        { RuntimeModelStatus::downloading(1.5), "downloading-1.500", "Downloading 100%" },
        { RuntimeModelStatus::downloading(std::nullopt), "downloading-indeterminate", "Preparing" },
        // a progress that is no number is no progress at all
        { RuntimeModelStatus::downloading(notANumber), "downloading-indeterminate", "Preparing" },
        { RuntimeModelStatus::downloading(infinity), "downloading-indeterminate", "Preparing" },
        { RuntimeModelStatus::notLoaded(), "not-loaded", "Not loaded" },
        { RuntimeModelStatus::loading(), "loading", "Loading" },
        { RuntimeModelStatus::loaded(), "loaded", "Loaded" },
        { RuntimeModelStatus::systemManaged(), "system-managed", "Managed by the system" },
        { RuntimeModelStatus::failed(QStringLiteral("Connection refused")), "failed-Connection refused",
            "Failed: Connection refused" },
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(c.status.identityKey(), QString::fromUtf8(c.identityKey)) << c.identityKey;
        EXPECT_EQ(c.status.statusText(), QString::fromUtf8(c.statusText)) << c.identityKey;
    }
}

TEST(RuntimeModelStatus, IdentityKeyWritesAPointInEveryLocale)
{
    // A default-constructed QLocale is a copy of the current default, so it has to be taken before
    // the change.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* savedC = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string, because a later setlocale call may overwrite the text behind the
    // pointer.
    const std::string savedCName = savedC ? savedC : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const QString key = RuntimeModelStatus::downloading(0.5).identityKey();
    std::setlocale(LC_NUMERIC, savedCName.c_str());
    QLocale::setDefault(saved);
    // With a German decimal comma the key would end in "0,500".
    EXPECT_EQ(key, QStringLiteral("downloading-0.500"));
}

TEST(RuntimeModelStatus, EveryProgressStepAtThreeDecimalsMakesANewKey)
{
    EXPECT_NE(
        RuntimeModelStatus::downloading(0.421).identityKey(), RuntimeModelStatus::downloading(0.422).identityKey());
    // Both values round to 0.421, so a step this small keeps the key.
    EXPECT_EQ(
        RuntimeModelStatus::downloading(0.4211).identityKey(), RuntimeModelStatus::downloading(0.4212).identityKey());
    EXPECT_NE(RuntimeModelStatus::downloading(0.0).identityKey(),
        RuntimeModelStatus::downloading(std::nullopt).identityKey());
}
