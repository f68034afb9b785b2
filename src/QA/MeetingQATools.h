#pragma once
#include <QString>

#include <expected>
#include <functional>
#include <optional>

// The file operations a model may run through the agent loop, all confined to `root` by
// `PathSandbox`: a recursive grep over the ".md" files, a numbered slice of one file, a folder
// listing, and an atomic write of one flat ".md" file. Each returns text for the model; a failure
// is the description of a `MeetingQAToolError` or `PathSandboxError`, which the model reads too.
//
// grep runs `grepProgram` (/usr/bin/grep) as a child process with an argument list, its pipes
// drained as it runs, and stops it after `timeout` seconds; its callback runs exactly once, on
// the main thread. The other operations are synchronous. Main thread.
struct MeetingQATools {
    using Result = std::expected<QString, QString>;
    using Callback = std::function<void(const Result&)>;

    explicit MeetingQATools(QString root)
        : root(std::move(root))
    {
    }

    QString root;
    double timeout = 30;
    QString grepProgram = QStringLiteral("/usr/bin/grep");

    // `path` absent, "" or "." searches the whole root; `maxResults` is clamped to 1…200 groups.
    void grep(const QString& pattern, const std::optional<QString>& path, bool caseInsensitive, int maxResults,
        Callback done) const;
    // Lines from `offset` (at least 1), `limit` of them clamped to 1…1000, each as
    // "<number>\t<text>", with a note on how to continue.
    Result readFile(const QString& path, int offset, int limit) const;
    // Visible entries, folders with a trailing "/", sorted by code point, one per line.
    Result listDir(const QString& path) const;
    // Only a flat "<name>.md" not beginning with "." or "_"; replaces the file atomically.
    Result writeFile(const QString& path, const QString& content) const;

private:
    struct ProcessResult {
        QString stdoutText;
        QString stderrText;
        int exitCode = 0;
    };
    using ProcessCallback = std::function<void(const std::expected<ProcessResult, QString>&)>;
    void runProcess(const QString& launchPath, const QStringList& arguments, ProcessCallback done) const;
    QString shapeGrepOutput(const QString& output, int maxResults) const;
};
