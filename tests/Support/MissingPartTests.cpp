// The desktop tests' rule for a missing part: a skip on a developer's machine, a failure that
// names the part under CI.
#include "support/MissingPart.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Reported {
    std::vector<::testing::TestPartResult::Type> types;
    std::string message;
    // whether the code after the macro ran
    bool wentOn = false;
};

// Runs the macro for a missing terminal with "CI" set to `ci` (unset: none) and intercepts what
// it reports, so that the test itself neither fails nor skips.
Reported missingTerminalWith(const std::optional<QByteArray>& ci)
{
    const bool hadCI = qEnvironmentVariableIsSet("CI");
    const QByteArray savedCI = qgetenv("CI");
    if (ci) {
        qputenv("CI", *ci);
    } else {
        qunsetenv("CI");
    }
    Reported reported;
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        [&reported] {
            VS_MISSING_PART("the terminal "
                << "xterm"
                << " (no \"xterm\" on PATH)");
            reported.wentOn = true;
        }();
    }
    if (hadCI) {
        qputenv("CI", savedCI);
    } else {
        qunsetenv("CI");
    }
    for (int i = 0; i < results.size(); ++i) {
        reported.types.push_back(results.GetTestPartResult(i).type());
        reported.message += results.GetTestPartResult(i).message();
    }
    return reported;
}

} // namespace

TEST(MissingPart, FailsNamingThePartUnderCIAndSkipsElsewhere)
{
    using Type = ::testing::TestPartResult::Type;
    const struct {
        std::optional<QByteArray> ci;
        Type expected;
    } cases[] = {
        { std::nullopt, Type::kSkip },
        { QByteArray(""), Type::kSkip },
        { QByteArray("false"), Type::kSkip },
        { QByteArray("true"), Type::kFatalFailure },
        { QByteArray("1"), Type::kFatalFailure },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ci ? c.ci->constData() : "<unset>");
        const Reported reported = missingTerminalWith(c.ci);
        EXPECT_EQ(reported.types, std::vector<Type> { c.expected });
        EXPECT_NE(reported.message.find("missing: the terminal xterm (no \"xterm\" on PATH)"), std::string::npos)
            << reported.message;
        EXPECT_FALSE(reported.wentOn) << "the test ends where the part is missing";
    }
}

TEST(MissingPart, OnlyTrueOrOneMarksACIRun)
{
    const std::pair<const char*, bool> cases[] = {
        { "true", true },
        { "TRUE", true },
        { "True", true },
        { "1", true },
        { " true\n", true },
        { "", false },
        { "false", false },
        { "0", false },
        { "no", false },
        { "truely", false },
    };
    for (const auto& [value, ci] : cases) {
        EXPECT_EQ(MissingPart::isCIValue(value), ci) << '"' << value << '"';
    }
}
