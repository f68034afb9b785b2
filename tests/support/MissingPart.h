#pragma once
// What a desktop test does when a part of the session it needs (a program, a sound server) is
// missing: on a developer's machine it skips, but under CI, where scripts/packages.txt installs
// every part, it fails, so that a missing part is never counted as a pass.
#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace MissingPart {

// Whether a run with this value of the environment's "CI" is a CI run: "true" (any case) or "1".
inline bool isCIValue(const QByteArray& value)
{
    const QByteArray trimmed = value.trimmed().toLower();
    return trimmed == "true" || trimmed == "1";
}

// Whether this run is a CI run ("CI" set to "true").
inline bool failsTests()
{
    return isCIValue(qgetenv("CI"));
}

} // namespace MissingPart

// Ends the current test (or test helper) because `what` is missing: a failure naming it under
// CI, a skip elsewhere. `what` is anything a gtest message takes.
#define VS_MISSING_PART(what)                                                                                          \
    do {                                                                                                               \
        if (MissingPart::failsTests()) {                                                                               \
            GTEST_FAIL() << "missing: " << what << " (CI=true: a missing part fails instead of skipping)";             \
        } else {                                                                                                       \
            GTEST_SKIP() << "missing: " << what;                                                                       \
        }                                                                                                              \
    } while (false)
