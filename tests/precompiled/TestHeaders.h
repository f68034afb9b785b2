// The headers nearly every headless test parses: gtest, gmock and the Qt modules the code under
// test is built on. They are compiled once into a precompiled header that every headless test
// executable reuses (tests/CMakeLists.txt); parsing them per test file was most of the time of a
// build from nothing.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QtCore>
#include <QtNetwork/QtNetwork>
