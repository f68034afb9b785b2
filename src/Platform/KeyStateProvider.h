#pragma once
#include "Platform/PhysicalKey.h"

#include <QtGlobal>

#include <functional>

// Whether a key is down right now anywhere on the desktop (the combined state of every keyboard),
// by its stored key code. Callable from any thread; each call asks the system afresh. The hotkey
// monitor reads it when shortcut capture ends; the text paster can read it to learn whether the
// keys of a chord are still held.
using KeyStateProvider = std::function<bool(PhysicalKey)>;

// The desktop's modifier flags right now, as a ModifierFlags word. Callable from any thread.
using ModifierFlagsProvider = std::function<quint64()>;
