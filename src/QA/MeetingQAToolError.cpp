/*
 * Turns a failed tool call into one line of text, chosen by the kind of failure and completed with
 * the stored detail.
 */
#include "QA/MeetingQAToolError.h"

QString MeetingQAToolError::description() const
{
    switch (case_) {
    case Case::grepFailed:
        return QStringLiteral("grep failed: ") + text_;
    case Case::readFailed:
        return QStringLiteral("read failed: ") + text_;
    case Case::writeFailed:
        return QStringLiteral("write failed: ") + text_;
    // Here the stored text is the tool's name and leads the sentence; in the other cases it
    // follows a fixed prefix.
    case Case::timedOut:
        return text_ + QStringLiteral(" timed out after 30s. Narrow scope and retry.");
    case Case::notADirectory:
        return QStringLiteral("Not a directory: ") + text_;
    case Case::fileNotFound:
        return QStringLiteral("File not found: ") + text_;
    case Case::invalidArguments:
        return QStringLiteral("Invalid arguments: ") + text_;
    }
    return {};
}
