#pragma once
#include "App/AppStatus.h"

#include <QString>

#include <optional>

// The main window's status line: the status's own text, and for an error what is wrong in
// words, so that the line never reads a bare "Error"; while a meeting records and nothing else
// goes on, it says so instead of "Ready".
struct AppStatusLine {
    // "Error: <message>" for an error with a message; "Error: see “Debug Log...” in the menu"
    // for one without; "Recording meeting..." for a ready app while a meeting records; the
    // status's own text otherwise.
    static QString text(AppStatus status, const std::optional<QString>& errorMessage, bool meetingRecords = false)
    {
        if (status == AppStatus::ready && meetingRecords) {
            return QStringLiteral("Recording meeting...");
        }
        if (status != AppStatus::error) {
            return rawValue(status);
        }
        const QString message = errorMessage.value_or(QString()).trimmed();
        if (message.isEmpty()) {
            return QStringLiteral("Error: see \u201cDebug Log...\u201d in the menu");
        }
        return QStringLiteral("Error: ") + message;
    }
};
