#include "support/EventLoop.h"
