#pragma once
#include <QJsonObject>
#include <QString>

// A tool offered to the model: the name it calls it by, what it does, and a JSON Schema of its
// arguments.
struct LLMTool {
    QString name;
    QString description;
    QJsonObject inputSchema;

    friend bool operator==(const LLMTool&, const LLMTool&) = default;
};
