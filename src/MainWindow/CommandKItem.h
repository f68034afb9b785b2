#pragma once
#include <QString>

#include <functional>
#include <optional>

class MeetingWindowState;

// One row of the quick search: the id of the entry it came from (the ask row's "ask-" + the
// query), its texts, and what choosing it does to the window state (open the page, dossier or
// note it names; the payload is captured by value). The ask row's `activate` does nothing: the
// sheet hands its query to the ask panel instead. A value; main thread for `activate`.
struct CommandKItem {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    bool isAskQuestion = false;
    std::function<void(MeetingWindowState&)> activate;
};
