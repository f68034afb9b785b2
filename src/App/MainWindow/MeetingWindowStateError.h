#pragma once
#include <QString>

#include <utility>

// Why an edit made from the main window (a page save, rename or type change, the 2vo Vorez
// archive) failed: a domain, a code and the text the user reads. The edits' own refusals carry
// the domain "MeetingWindowState" (codes 20, 21, 22, 24, 25) or "VorntSaffel.SecondBrainArchive"
// (code 1); a failure of the file system carries the domain "FileSystem", code 0 and the file
// system's own description. A value; any thread.
class MeetingWindowStateError {
public:
    static inline const QString stateDomain = QStringLiteral("MeetingWindowState");
    static inline const QString archiveDomain = QStringLiteral("VorntSaffel.SecondBrainArchive");
    static inline const QString fileSystemDomain = QStringLiteral("FileSystem");

    MeetingWindowStateError(QString domain, int code, QString text)
        : domain_(std::move(domain))
        , code_(code)
        , text_(std::move(text))
    {
    }

    // Code 20.
    static MeetingWindowStateError emptyName() { return { stateDomain, 20, QStringLiteral("Name cannot be empty.") }; }
    // Code 21.
    static MeetingWindowStateError notRenamable()
    {
        return { stateDomain, 21,
            QStringLiteral("Meeting overviews are derived from source meetings and cannot be renamed here.") };
    }
    // Code 22; `name` is the trimmed new name.
    static MeetingWindowStateError pageNameTaken(const QString& name)
    {
        return { stateDomain, 22,
            QStringLiteral("A 2vo Vorez page named ") + name + QStringLiteral(" already exists.") };
    }
    // Code 24.
    static MeetingWindowStateError typeNotChangeable()
    {
        return { stateDomain, 24, QStringLiteral("Only Person, Company, and Concept pages can change type here.") };
    }
    // Code 25; the new type's label ("Person", …) and the page's title.
    static MeetingWindowStateError typeTargetTaken(const QString& label, const QString& title)
    {
        return { stateDomain, 25,
            QStringLiteral("A ") + label + QStringLiteral(" page named ") + title
                + QStringLiteral(" already exists.") };
    }
    // Code 26: the page file was changed in another program after the view read it; the file
    // stays as it is and the edited version is kept in the change log at `keptAt`.
    static MeetingWindowStateError changedElsewhere(const QString& keptAt)
    {
        return { stateDomain, 26,
            QStringLiteral(
                "This page was changed in another program and now shows that version. Your version is kept in ")
                + keptAt + QLatin1Char('.') };
    }
    static constexpr int changedElsewhereCode = 26;
    // Code 1 of the archive.
    static MeetingWindowStateError nothingToArchive()
    {
        return { archiveDomain, 1, QStringLiteral("No 2vo Vorez files were found to archive.") };
    }
    static MeetingWindowStateError fileSystem(QString description)
    {
        return { fileSystemDomain, 0, std::move(description) };
    }

    const QString& domain() const { return domain_; }
    int code() const { return code_; }
    // The user-facing description.
    const QString& text() const { return text_; }

    bool operator==(const MeetingWindowStateError&) const = default;

private:
    QString domain_;
    int code_;
    QString text_;
};
