/*
 * Builds the error values a wiki run can end with, giving each kind a fixed domain and code. Both
 * file errors share one domain, so the code tells them apart: 1 for a failed read, 2 for a failed
 * write.
 */
#include "Wiki/GeneratedWikiError.h"

GeneratedWikiError GeneratedWikiError::outsideArchive()
{
    return { Kind::outsideArchive, QStringLiteral("GeneratedWikiEngine"), 1,
        QStringLiteral("Meeting is outside the archive root."), std::nullopt };
}

GeneratedWikiError GeneratedWikiError::unreadableNote(const QString& description)
{
    return { Kind::unreadableNote, QStringLiteral("VorntSaffel.FileSystem"), 1, description, std::nullopt };
}

GeneratedWikiError GeneratedWikiError::model(const LocalStructuredLLM::Failure& failure)
{
    // The failure is kept as a value next to its readable text, so a caller can still branch on
    // what went wrong in the model call.
    return { Kind::model, QStringLiteral("LocalStructuredLLM"), 1, LocalStructuredLLM::errorDescription(failure),
        failure };
}

GeneratedWikiError GeneratedWikiError::cancelled()
{
    return { Kind::cancelled, QStringLiteral("VorntSaffel.Cancellation"), 1,
        QStringLiteral("The wiki generation was cancelled."), std::nullopt };
}

GeneratedWikiError GeneratedWikiError::write(const QString& description)
{
    return { Kind::write, QStringLiteral("VorntSaffel.FileSystem"), 2, description, std::nullopt };
}
