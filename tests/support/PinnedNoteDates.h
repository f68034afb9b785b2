#pragma once
// Note date texts in a fixed US English form, whatever the machine's locale.
#include "Meeting/NoteDateFormatter.h"

#include <QLocale>

inline NoteDateFormatter pinnedNoteDateFormatter()
{
    return NoteDateFormatter {
        .startText =
            [](const QDateTime& when) {
                return QLocale::c().toString(when.toLocalTime(), QStringLiteral("MMM d, yyyy 'at' h:mm AP"));
            },
        .endText
        = [](const QDateTime& when) { return QLocale::c().toString(when.toLocalTime(), QStringLiteral("h:mm AP")); },
        .readStart = {},
        .readEnd = {},
    };
}
