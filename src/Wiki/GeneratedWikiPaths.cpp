/*
 * Maps names and meeting paths to page files under the archive's `wikis` folder, and turns the
 * text of such a file into a page. Reading runs one way: readPage loads and decodes the bytes,
 * parsePage has splitFrontmatter separate the keys from the body, then fills each field from one
 * or the other. The path functions only build strings, except findPage, which looks at the disk.
 * No state is kept between calls.
 */
#include "Wiki/GeneratedWikiPaths.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Support/InternetDateTime.h"
#include "Support/UnicodeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"');
}

// Tells an absent key from an empty one: `name:` gives an empty string, and only a key that is not
// there lets the caller's fallback apply.
std::optional<QString> value(const QMap<QString, QString>& keys, const char* key)
{
    const auto it = keys.constFind(QLatin1String(key));
    if (it == keys.cend()) {
        return std::nullopt;
    }
    return it.value();
}

} // namespace

QString GeneratedWikiPaths::root(const QString& archiveRoot)
{
    return QDir(archiveRoot).filePath(QStringLiteral("wikis"));
}

QString GeneratedWikiPaths::pageURL(const QString& archiveRoot, const QString& category, const QString& name)
{
    return root(archiveRoot) + QLatin1Char('/') + category + QLatin1Char('/')
        + MarkdownArchivePaths::slugForIndexEntry(name) + QStringLiteral(".md");
}

QString GeneratedWikiPaths::meetingOverviewURL(const QString& archiveRoot, const QString& meetingPath)
{
    // The folder stays part of the key, so notes with the same file name in different folders get
    // different keys: `team/standup.md` becomes `team--standup` before it is slugged.
    QString key = meetingPath;
    key.replace(QLatin1Char('/'), QStringLiteral("--"));
    key.remove(QStringLiteral(".md"));
    return root(archiveRoot) + QStringLiteral("/meetings/") + MarkdownArchivePaths::slugForIndexEntry(key)
        + QStringLiteral(".md");
}

QString GeneratedWikiPaths::meetingOverviewURL(const QString& archiveRoot, const QString& meetingPath, const QString&)
{
    return meetingOverviewURL(archiveRoot, meetingPath);
}

std::optional<QString> GeneratedWikiPaths::findPage(const QString& archiveRoot, const QString& slug)
{
    for (const char* folder : { "people", "companies", "concepts", "meetings" }) {
        const QString path = root(archiveRoot) + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + slug
            + QStringLiteral(".md");
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<QString> GeneratedWikiPaths::decodeUtf8(const QByteArray& bytes)
{
    // Stateless makes a character cut off at the end of the bytes count as an error, instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object, and assigning it to a QString is what runs the conversion.
    // With `auto` here, hasError() would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

std::expected<GeneratedWikiPage, QString> GeneratedWikiPaths::readPage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    const auto text = decodeUtf8(file.readAll());
    if (!text) {
        return std::unexpected(QStringLiteral("%1 is not UTF-8 text.").arg(path));
    }
    return parsePage(*text, path);
}

GeneratedWikiPaths::Split GeneratedWikiPaths::splitFrontmatter(const QString& text)
{
    Split split;
    const QString opening = QStringLiteral("---\n");
    const QString closing = QStringLiteral("\n---\n");
    if (!text.startsWith(opening)) {
        split.body = text;
        return split;
    }
    const QString rest = text.mid(opening.size());
    const qsizetype end = rest.indexOf(closing);
    // An opening line without a closing one is treated as ordinary text, so a half-written block
    // stays visible in the body.
    if (end < 0) {
        split.body = text;
        return split;
    }
    split.body = rest.mid(end + closing.size());
    const QStringList lines = rest.left(end).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            continue;
        }
        // The first colon ends the key, so a value may hold more of them: `name: "Plan: B"` gives
        // the key `name` and the value `Plan: B`. Blanks must go first, since the quotes are at
        // the ends only once the blanks around them are gone.
        split.keys.insert(
            line.left(colon), UnicodeText::trimmed(UnicodeText::trimmed(line.mid(colon + 1), isBlank), isQuote));
    }
    return split;
}

GeneratedWikiPage GeneratedWikiPaths::parsePage(const QString& text, const QString& url)
{
    const Split split = splitFrontmatter(text);
    GeneratedWikiPage page;
    page.url = url;
    page.fileVersion = FileVersion::of(text.toUtf8());
    std::optional<QString> title;
    for (const QString& line : split.body.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("# "))) {
            title = line.mid(2).trimmed();
            break;
        }
    }
    // The first `# ` heading wins, then the `name` key, then the file name: `people/ada.md` with
    // neither is titled `ada`. A `## ` heading does not count, as its second character is not a
    // space.
    page.title = title.value_or(value(split.keys, "name").value_or(QFileInfo(url).completeBaseName()));
    page.type = value(split.keys, "type").value_or(QStringLiteral("wiki_page"));
    page.pageID = value(split.keys, "page_id");
    page.entityID = value(split.keys, "entity_id");
    page.sourceMeetingPath = value(split.keys, "source_meeting_path");
    page.body = split.body.trimmed();
    if (const auto updated = value(split.keys, "updated_at")) {
        page.updatedAt = InternetDateTime::parse(*updated);
    }
    // Only the exact text `true` sets a flag; a missing key reads as an empty string and so as
    // false, and so does `True`.
    page.userEdited = split.keys.value(QStringLiteral("user_edited")) == QLatin1String("true");
    page.pendingGeneratedUpdate = split.keys.value(QStringLiteral("pending_generated_update")) == QLatin1String("true");
    return page;
}
