#pragma once
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One model call of a wiki generation run: its step name and prompts, the output streamed so far
// (the final output once it finished), the local model's latest status line with the largest
// prompt size it announced, the token counts and the call's times.
struct WikiGenerationFunctionRun {
    QUuid id;
    QString name;
    QString system;
    QString user;
    QString output;
    QString modelStatus;
    std::optional<qint64> modelStatusInputTokens;
    std::optional<QDateTime> modelStatusStartedAt;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    QDateTime startedAt;
    std::optional<QDateTime> firstTokenAt;
    std::optional<QDateTime> finishedAt;
    bool isFinished = false;

    bool operator==(const WikiGenerationFunctionRun&) const = default;
};
