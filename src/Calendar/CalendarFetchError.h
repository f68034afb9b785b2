#pragma once
#include <QString>

// Why a calendar-list or events request gave no list: "no access token", "bad URL",
// "non-HTTP response", "HTTP <status>", "malformed JSON", or the transport's or JSON parser's own
// description. A value; any thread.
struct CalendarFetchError {
    QString message;
};
