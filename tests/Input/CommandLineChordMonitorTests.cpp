#include "Input/CommandLineChordMonitor.h"

#include <gtest/gtest.h>

// The monitor starts only where the bound commands can reach the app; a stop ends the listening
// either way.
TEST(CommandLineChordMonitor, StartsOnlyWhereTheCommandLineCanReachTheApp)
{
    for (const bool reachable : { true, false }) {
        CommandLineChordMonitor monitor(reachable);
        EXPECT_EQ(monitor.start(), reachable) << reachable;
        EXPECT_EQ(monitor.isListening(), reachable) << reachable;
        monitor.stop();
        EXPECT_FALSE(monitor.isListening()) << reachable;
    }
}
