// The headers of TestHeaders.h plus the widget modules, precompiled once for every desktop test
// executable (tests/CMakeLists.txt).
#pragma once

#include "TestHeaders.h"

#include <QtGui/QtGui>
#include <QtWidgets/QtWidgets>
