#pragma once
#include "Debug/DebugLogCategory.h"

#include <QString>

#include <functional>

// How services write to the debug log: a category and one line of text, from any thread. The
// closures that DebugLogStore hands out hold the store weakly and never block the caller.
using DebugLogger = std::function<void(DebugLogCategory, const QString&)>;
