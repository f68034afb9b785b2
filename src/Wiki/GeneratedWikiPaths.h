#pragma once
#include "Wiki/GeneratedWikiPage.h"

#include <QMap>
#include <QString>

#include <expected>
#include <optional>

// Where the generated wiki's pages live under `<archive>/wikis` and how a page file reads: an
// optional frontmatter block ("---\n", key lines, "\n---\n") and the markdown body. Paths are
// plain absolute file paths; the functions only read. Any thread.
struct GeneratedWikiPaths {
    // The folder `wikis` of the archive.
    static QString root(const QString& archiveRoot);
    // `wikis/<category>/<slug of name>.md`
    static QString pageURL(const QString& archiveRoot, const QString& category, const QString& name);
    // `wikis/meetings/<slug>.md` of the meeting path with "/" as "--" and ".md" removed.
    static QString meetingOverviewURL(const QString& archiveRoot, const QString& meetingPath);
    // The same file; the title is not used.
    static QString meetingOverviewURL(const QString& archiveRoot, const QString& meetingPath, const QString& title);
    // The first `<slug>.md` in people, companies, concepts, meetings, in that order.
    static std::optional<QString> findPage(const QString& archiveRoot, const QString& slug);
    // The file read as UTF-8 and parsed; the read error (or text that is not UTF-8) otherwise.
    static std::expected<GeneratedWikiPage, QString> readPage(const QString& path);
    // Never fails: a text without a block is all body.
    static GeneratedWikiPage parsePage(const QString& text, const QString& url);

    // The frontmatter keys of a page text (empty without a block) and its body text (the whole
    // text without a block). A later line with the same key replaces an earlier one.
    struct Split {
        QMap<QString, QString> keys;
        QString body;
    };
    static Split splitFrontmatter(const QString& text);
    // Text decoded strictly as UTF-8; nothing when the bytes are not UTF-8.
    static std::optional<QString> decodeUtf8(const QByteArray& bytes);
};
