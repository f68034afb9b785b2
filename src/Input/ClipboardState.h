#pragma once
#include "Platform/PasteboardService.h"

#include <QList>

// A snapshot of the clipboard: every representation that could be read from every item, in the
// clipboard's own order.
struct ClipboardState {
    QList<PasteboardService::Item> data;
};
