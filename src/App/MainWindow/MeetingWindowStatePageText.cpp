// The text rules of the 2vo Vorez page edits: how a page splits into frontmatter and body, which
// frontmatter lines an edit sets, the heading, the "## Aliases" section, the diff summary and the
// page types. Pure functions; only the "updated_at" stamp reads the wiki's clock.
#include "App/MainWindow/MeetingWindowState.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Support/InternetDateTime.h"
#include "Support/UnicodeText.h"
#include "Wiki/GeneratedWikiEngine.h"
#include "Wiki/VorntSaffelHistoryStore.h"
#include "Wiki/WikiClock.h"

#include <QSet>
#include <QStringList>

namespace {

// Turns the stored text of a wiki page into its edited text for a new name, a new type or a new
// body. An edit splits the text, changes single frontmatter lines by key, without a YAML parser,
// and lays both parts out again. The rename also puts the new name in the heading and keeps the
// old title as an alias. Values are quoted or put on one line before they are stored, because the
// line helpers write them as given. The functions return new strings and leave saving to the
// caller.
const QString pageTextOpening = QStringLiteral("---\n");
const QString pageTextClosing = QStringLiteral("\n---\n");

// A page text split into its frontmatter (between the delimiters) and its body; no frontmatter
// unless the text opens with "---\n" and closes it later with "\n---\n".
struct PageTextParts {
    std::optional<QString> frontmatter;
    QString body;
};

PageTextParts splitPageText(const QString& text)
{
    // The delimiters need bare "\n" line breaks, so a text opening with "---\r\n" counts as all
    // body.
    if (!text.startsWith(pageTextOpening)) {
        return { std::nullopt, text };
    }
    // The search starts after the opening, and the first closing found wins, so a later "---" line
    // stays in the body. For "---\nname: A\n---\n\nText" the closing is at 11: the frontmatter is
    // the 7 characters from 4, "name: A", and the body starts at 16 as "\nText".
    const qsizetype end = text.indexOf(pageTextClosing, pageTextOpening.size());
    if (end < 0) {
        return { std::nullopt, text };
    }
    return { text.mid(pageTextOpening.size(), end - pageTextOpening.size()), text.mid(end + pageTextClosing.size()) };
}

// "---\n", the frontmatter, "\n---\n\n", the body, each trimmed, and one final "\n".
QString layoutPageText(const QString& frontmatter, const QString& body)
{
    // Trimming both parts keeps blank lines from piling up when a page is edited again and again.
    return pageTextOpening + frontmatter.trimmed() + QStringLiteral("\n---\n\n") + body.trimmed() + QLatin1Char('\n');
}

// The key a frontmatter line belongs to: the text before its first ":", the whole line without
// one, none for an empty line.
std::optional<QString> frontmatterLineKey(const QString& line)
{
    if (line.isEmpty()) {
        return std::nullopt;
    }
    // Only the first colon counts, so a value may hold more of them. The key is not trimmed: an
    // indented "  name: x" has the key "  name" and does not match "name".
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    return colon < 0 ? line : line.left(colon);
}

// A line break left in a value would become a further frontmatter line, or text below the heading,
// at the next split into lines.
QString singleLine(const QString& value)
{
    return GeneratedWikiEngine::lineBreaksAsSpaces(value);
}

// The value in double quotes, backslashes doubled and quotes escaped, on one line.
QString quotedFrontmatterValue(const QString& value)
{
    QString escaped = singleLine(value);
    // Backslashes go first. In the other order the backslash put before a quote would be doubled
    // too, and a"b would become a\\"b, where the quote ends the value early.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString updatedAtStamp()
{
    return InternetDateTime::format(WikiClock::now());
}

QString fallbackPageID(const GeneratedWikiPage& page)
{
    if (page.pageID) {
        return *page.pageID;
    }
    // The hash input is the page's own type and url, so the same pair gives the same input on a
    // later edit. A type change also hashes page.type, not the new type.
    return QStringLiteral("vqw_") + VorntSaffelHistoryStore::stableHash(page.type + QLatin1Char('|') + page.url);
}

QString fallbackEntityID(const GeneratedWikiPage& page)
{
    // A page without an entity ID uses its page ID, or the derived one, for both lines.
    return page.entityID ? *page.entityID : fallbackPageID(page);
}

// A frontmatter made line by line, in order.
QString frontmatterOfLines(const QList<std::pair<QString, QString>>& lines)
{
    QStringList text;
    for (const auto& [key, value] : lines) {
        text << key + QStringLiteral(": ") + value;
    }
    return text.join(QLatin1Char('\n'));
}

QString stampedAsUserEdited(const QString& frontmatter)
{
    // Both lines are replaced in place where they exist, so repeated edits don't add more of them.
    const QString stamped
        = MeetingWindowState::setFrontmatterValue(QStringLiteral("updated_at"), updatedAtStamp(), frontmatter);
    return MeetingWindowState::setFrontmatterValue(QStringLiteral("user_edited"), QStringLiteral("true"), stamped);
}

QString withMissingValue(const QString& frontmatter, const QString& key, const QString& value)
{
    // Presence is judged by the key alone, so an ID already in the page is kept even if it differs
    // from the one offered, and so is an empty "page_id:".
    return MeetingWindowState::frontmatterContains(key, frontmatter)
        ? frontmatter
        : MeetingWindowState::setFrontmatterValue(key, value, frontmatter);
}

bool isBlankLine(const QString& line)
{
    return line.trimmed().isEmpty();
}

// The distinct non-blank lines of a text.
QSet<QString> distinctContentLines(const QString& text)
{
    QSet<QString> lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!isBlankLine(line)) {
            // Lines go in untrimmed, so a change of indentation makes a different line.
            lines.insert(line);
        }
    }
    return lines;
}

} // namespace

QString MeetingWindowState::setFrontmatterValue(const QString& key, const QString& value, const QString& frontmatter)
{
    QStringList lines = frontmatter.split(QLatin1Char('\n'));
    const QString line = key + QStringLiteral(": ") + value;
    bool replaced = false;
    for (QString& existing : lines) {
        // A blank line has no key and so matches no key, not even an empty one.
        if (frontmatterLineKey(existing) == key) {
            existing = line;
            replaced = true;
            // Only the first line with the key changes; the other lines keep their text and order.
            break;
        }
    }
    if (!replaced) {
        lines << line;
    }
    // An empty frontmatter splits into one empty line, so adding "type: person" gives "\ntype:
    // person"; the trim removes that leading break.
    return lines.join(QLatin1Char('\n')).trimmed();
}

// Uses the same key rule as setFrontmatterValue, so true means that a set would replace a line and
// false that it would append one.
bool MeetingWindowState::frontmatterContains(const QString& key, const QString& frontmatter)
{
    const QStringList lines = frontmatter.split(QLatin1Char('\n'));
    return std::any_of(
        lines.cbegin(), lines.cend(), [&key](const QString& line) { return frontmatterLineKey(line) == key; });
}

QString MeetingWindowState::replaceBodyAndMarkUserEdited(const QString& text, const QString& body)
{
    const PageTextParts parts = splitPageText(text);
    if (!parts.frontmatter) {
        // Without frontmatter there is no place for the stamps, and none is made here, so the
        // result is just the new body.
        return body.trimmed() + QLatin1Char('\n');
    }
    return layoutPageText(stampedAsUserEdited(*parts.frontmatter), body);
}

std::optional<QString> MeetingWindowState::firstMarkdownHeading(const QString& body)
{
    for (const QString& line : body.split(QLatin1Char('\n'))) {
        // The space after one "#" limits this to level one: "## Notes" does not match. A line of
        // just "# " yields an empty heading, which differs from none.
        if (line.startsWith(QLatin1String("# "))) {
            return line.mid(2).trimmed();
        }
    }
    return std::nullopt;
}

QString MeetingWindowState::replaceFirstMarkdownHeading(const QString& body, const QString& title)
{
    QStringList lines = body.split(QLatin1Char('\n'));
    const QString heading = QStringLiteral("# ") + singleLine(title);
    const auto first = std::find_if(
        lines.begin(), lines.end(), [](const QString& line) { return line.startsWith(QLatin1String("# ")); });
    if (first != lines.end()) {
        *first = heading;
    } else {
        // The blank line goes in first and the heading then lands above it: "Text" becomes "#
        // New", an empty line, "Text".
        lines.insert(0, QString());
        lines.insert(0, heading);
    }
    return lines.join(QLatin1Char('\n'));
}

QString MeetingWindowState::addAlias(const QString& alias, const QString& body)
{
    const QString trimmedAlias = singleLine(alias).trimmed();
    // A blank alias would leave an empty bullet, so the body comes back unchanged.
    if (trimmedAlias.isEmpty()) {
        return body;
    }
    const QString bullet = QStringLiteral("- ") + trimmedAlias;
    QStringList lines = body.split(QLatin1Char('\n'));
    const auto isSectionHeading = [](const QString& line) { return line.startsWith(QLatin1String("## ")); };
    const auto heading = std::find_if(lines.cbegin(), lines.cend(),
        [](const QString& line) { return UnicodeText::trimmedBlanks(line) == QLatin1String("## Aliases"); });
    if (heading != lines.cend()) {
        // Kept as an index, since inserting into the list invalidates its iterators.
        const qsizetype start = heading - lines.cbegin() + 1;
        qsizetype end = start;
        // The section runs to the next "## " line or the end of the body; "### " lines still
        // belong to it.
        while (end < lines.size() && !isSectionHeading(lines.at(end))) {
            // The comparison is exact, including case, so adding the same alias twice changes
            // nothing, while "acme" and "Acme" both stay.
            if (lines.at(end).trimmed() == bullet) {
                return lines.join(QLatin1Char('\n'));
            }
            ++end;
        }
        lines.insert(end, bullet);
        return lines.join(QLatin1Char('\n'));
    }
    const QStringList section { QString(), QStringLiteral("## Aliases"), QString(), bullet };
    // The search skips the first line, normally the title. With "# A", "", "Text", "## Notes" the
    // new section goes in at index 3, ahead of "## Notes"; without a later section it goes to the
    // end.
    const auto next
        = lines.size() < 2 ? lines.cend() : std::find_if(lines.cbegin() + 1, lines.cend(), isSectionHeading);
    const qsizetype at = next - lines.cbegin();
    for (qsizetype i = 0; i < section.size(); ++i) {
        lines.insert(at + i, section.at(i));
    }
    return lines.join(QLatin1Char('\n'));
}

QString MeetingWindowState::bodyPreservingOldTitleAlias(const QString& body, const QString& oldTitle)
{
    const std::optional<QString> heading = firstMarkdownHeading(body);
    if (!heading || oldTitle.trimmed().isEmpty()) {
        return body;
    }
    // Comparing slugs instead of titles avoids an alias for a change that leaves the slug the
    // same.
    if (MarkdownArchivePaths::slugForIndexEntry(*heading) == MarkdownArchivePaths::slugForIndexEntry(oldTitle)) {
        return body;
    }
    return addAlias(oldTitle, body);
}

// Compares sets of lines, so moved lines and changed repeat counts don't show. From "a\nb\nb" to
// "b\nc" it gives "+1 lines, -1 lines": c is new and a is gone.
QString MeetingWindowState::diffSummary(const QString& before, const QString& after)
{
    const QSet<QString> beforeLines = distinctContentLines(before);
    const QSet<QString> afterLines = distinctContentLines(after);
    const auto countMissing = [](const QSet<QString>& lines, const QSet<QString>& from) {
        return std::count_if(
            lines.cbegin(), lines.cend(), [&from](const QString& line) { return !from.contains(line); });
    };
    return QStringLiteral("+%1 lines, -%2 lines")
        .arg(countMissing(afterLines, beforeLines))
        .arg(countMissing(beforeLines, afterLines));
}

// The name is overwritten, while the IDs are only filled in where missing, so a page keeps its
// identity through a rename. A page without frontmatter gets a full one here.
QString MeetingWindowState::renameGeneratedWikiText(
    const QString& text, const GeneratedWikiPage& page, const QString& newName)
{
    const PageTextParts parts = splitPageText(text);
    QString frontmatter;
    if (parts.frontmatter) {
        frontmatter = setFrontmatterValue(QStringLiteral("name"), quotedFrontmatterValue(newName), *parts.frontmatter);
        frontmatter = stampedAsUserEdited(frontmatter);
        frontmatter
            = withMissingValue(frontmatter, QStringLiteral("page_id"), quotedFrontmatterValue(fallbackPageID(page)));
        if (isEntityPageType(page.type)) {
            frontmatter = withMissingValue(
                frontmatter, QStringLiteral("entity_id"), quotedFrontmatterValue(fallbackEntityID(page)));
        }
    } else {
        QList<std::pair<QString, QString>> lines { { QStringLiteral("type"), singleLine(page.type) },
            { QStringLiteral("page_id"), quotedFrontmatterValue(fallbackPageID(page)) } };
        if (isEntityPageType(page.type)) {
            lines.append({ QStringLiteral("entity_id"), quotedFrontmatterValue(fallbackEntityID(page)) });
        }
        lines.append({ QStringLiteral("name"), quotedFrontmatterValue(newName) });
        lines.append({ QStringLiteral("updated_at"), updatedAtStamp() });
        lines.append({ QStringLiteral("user_edited"), QStringLiteral("true") });
        frontmatter = frontmatterOfLines(lines);
    }
    // The heading is replaced before the alias is added. Renaming "Old" to "New" turns "#
    // Old\n\nText" into "# New\n\nText\n\n## Aliases\n\n- Old".
    return layoutPageText(frontmatter, addAlias(page.title, replaceFirstMarkdownHeading(parts.body, newName)));
}

// Unlike a rename, this fills in entity_id whatever the new type is, and leaves the body alone
// apart from trimming. The new type is stored as passed, on one line but not normalized.
QString MeetingWindowState::changeGeneratedWikiTypeText(
    const QString& text, const GeneratedWikiPage& page, const QString& newType)
{
    const PageTextParts parts = splitPageText(text);
    QString frontmatter;
    if (parts.frontmatter) {
        frontmatter = setFrontmatterValue(QStringLiteral("type"), singleLine(newType), *parts.frontmatter);
        frontmatter = stampedAsUserEdited(frontmatter);
        frontmatter
            = withMissingValue(frontmatter, QStringLiteral("page_id"), quotedFrontmatterValue(fallbackPageID(page)));
        frontmatter = withMissingValue(
            frontmatter, QStringLiteral("entity_id"), quotedFrontmatterValue(fallbackEntityID(page)));
    } else {
        frontmatter = frontmatterOfLines({ { QStringLiteral("type"), singleLine(newType) },
            { QStringLiteral("page_id"), quotedFrontmatterValue(fallbackPageID(page)) },
            { QStringLiteral("entity_id"), quotedFrontmatterValue(fallbackEntityID(page)) },
            { QStringLiteral("name"), quotedFrontmatterValue(page.title) },
            { QStringLiteral("updated_at"), updatedAtStamp() },
            { QStringLiteral("user_edited"), QStringLiteral("true") } });
    }
    return layoutPageText(frontmatter, parts.body);
}

QString MeetingWindowState::normalizedGeneratedWikiEntityType(const QString& type)
{
    static const QList<std::pair<QString, QStringList>> table {
        { QStringLiteral("person"), { QStringLiteral("person"), QStringLiteral("people") } },
        { QStringLiteral("company"),
            { QStringLiteral("company"), QStringLiteral("companies"), QStringLiteral("organization"),
                QStringLiteral("organisation"), QStringLiteral("fund"), QStringLiteral("firm"),
                QStringLiteral("institution"), QStringLiteral("product") } },
        { QStringLiteral("concept"), { QStringLiteral("concept"), QStringLiteral("topic"), QStringLiteral("idea") } },
    };
    // Trimming and lower-casing make " Organisation " match the company row.
    const QString key = type.trimmed().toLower();
    for (const auto& [result, accepted] : table) {
        if (accepted.contains(key)) {
            return result;
        }
    }
    // An unknown type is not an error: "Memo" comes back as "memo".
    return key;
}

QString MeetingWindowState::generatedWikiCategory(const QString& pageType)
{
    const QString type = normalizedGeneratedWikiEntityType(pageType);
    if (type == QLatin1String("person")) {
        return QStringLiteral("people");
    }
    if (type == QLatin1String("company")) {
        return QStringLiteral("companies");
    }
    // Takes concepts and also each type the table doesn't know, so every page has a category.
    return QStringLiteral("concepts");
}

bool MeetingWindowState::isEntityPageType(const QString& type)
{
    // Compares exactly, without normalizing: "People" and "Person" both give false.
    return type == QLatin1String("person") || type == QLatin1String("company") || type == QLatin1String("concept");
}

std::optional<QString> MeetingWindowState::relativePath(const QString& file, const QString& root)
{
    return VorntSaffelHistoryStore::relativePath(file, root);
}
