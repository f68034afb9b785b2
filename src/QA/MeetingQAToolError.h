#pragma once
#include <QString>

// A failed archive tool call; its description is what the model reads back.
class MeetingQAToolError {
public:
    enum class Case { grepFailed, readFailed, writeFailed, timedOut, notADirectory, fileNotFound, invalidArguments };

    MeetingQAToolError(Case c, QString text)
        : case_(c)
        , text_(std::move(text))
    {
    }

    Case kind() const { return case_; }
    const QString& text() const { return text_; }
    // "grep failed: …", "read failed: …", "write failed: …", "<tool> timed out after 30s. Narrow
    // scope and retry.", "Not a directory: …", "File not found: …", "Invalid arguments: …"
    QString description() const;

    friend bool operator==(const MeetingQAToolError&, const MeetingQAToolError&) = default;

private:
    Case case_;
    QString text_;
};
