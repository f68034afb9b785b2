#pragma once
#include "Input/ChordAction.h"
#include "Input/KeyChord.h"

#include <map>

// The chord bound to each action; an action without an entry has no chord. Iterates in the
// actions' declaration order.
using ChordBindings = std::map<ChordAction, KeyChord>;
