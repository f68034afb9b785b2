#pragma once
#include <QString>

// An earlier, finished exchange of a question conversation, handed along with a follow-up
// question so the prompt can show the recent conversation. A plain value.
struct QAHistoryTurn {
    QString question;
    QString answer;

    friend bool operator==(const QAHistoryTurn&, const QAHistoryTurn&) = default;
};
