#pragma once
#include "Audio/AudioStartError.h"

#include <ostream>

// Readable start errors in test failure messages.
inline void PrintTo(const AudioStartError& error, std::ostream* out)
{
    *out << error.localizedDescription().toStdString();
}
