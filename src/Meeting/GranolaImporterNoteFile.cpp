// The note file of a Granola import: part of GranolaImporter.
#include "Meeting/GranolaImporter.h"

#include "Support/GraphemeClusters.h"
#include "Support/LineBreaks.h"
#include "Support/Regex.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <functional>

namespace {

// Marks the start of the import data, which runs to the end of the note. buildMarkdown writes it,
// the merge cuts at it and hasGranolaEnrichment looks for it, so with another wording the sections
// in notes already written would no longer be recognised.
const QString importDataHeading = QStringLiteral("## Granola Import Data");
// A Transcript section holding exactly this counts as having no transcript.
const QString transcriptPlaceholder = QStringLiteral("*No transcript yet.*");

// The frontmatter keys that carry a note's import data; a merge replaces exactly these.
const QStringList enrichmentKeys { QStringLiteral("granola_created_at"), QStringLiteral("granola_id"),
    QStringLiteral("attendee_emails"), QStringLiteral("attendee_domains"), QStringLiteral("granola_attendees"),
    QStringLiteral("source_type"), QStringLiteral("imported_from") };

// One line of text: every line break (CR LF counted once) as one space.
QString singleLine(const QString& value)
{
    QString line;
    line.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') {
            continue;
        }
        line += LineBreaks::isLineBreak(value[i]) ? QChar(u' ') : value[i];
    }
    return line;
}

QString escapedScalar(const QString& value)
{
    return u'"' + GranolaImporter::escapedYAMLString(singleLine(value)) + u'"';
}

QString quotesOnlyScalar(const QString& value)
{
    QString text = singleLine(value);
    text.replace(u'"', QStringLiteral("\\\""));
    return u'"' + text + u'"';
}

QString rawScalar(const QString& value)
{
    return u'"' + singleLine(value) + u'"';
}

QString listValue(const QStringList& items)
{
    QStringList quoted;
    for (const QString& item : items) {
        quoted << escapedScalar(item);
    }
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

// JSON cannot express infinity or NaN, so prettyJSONString refuses a value holding one at any
// depth. Strings, booleans and null pass.
bool holdsOnlyFiniteNumbers(const QJsonValue& value)
{
    if (value.isDouble()) {
        return std::isfinite(value.toDouble());
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(
            array.begin(), array.end(), [](const QJsonValue& element) { return holdsOnlyFiniteNumbers(element); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(
            object.begin(), object.end(), [](const QJsonValue& element) { return holdsOnlyFiniteNumbers(element); });
    }
    return true;
}

bool isNonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

} // namespace

// Lays out a whole note as a list of lines: frontmatter, title, attendees, the sections that have
// content, and the raw payload last. The caller has to choose the texts beforehand, as nothing
// here looks at an existing file.
QString GranolaImporter::buildMarkdown(const QString& docId, const QString& title, const QString& createdAt,
    const std::optional<QString>& summary, const std::optional<QString>& notes,
    const std::optional<QList<QJsonObject>>& chapters, const QJsonValue& people,
    const std::optional<QString>& transcript, const std::optional<QString>& chaptersMarkdown,
    const QJsonValue& rawGranolaPayload)
{
    // people comes first, so its records win over duplicates found in the payload.
    const QList<GranolaAttendeeMetadata> records = extractAttendeeMetadata({ people, rawGranolaPayload });
    QStringList recordNames;
    QStringList recordEmails;
    QStringList recordDomains;
    for (const GranolaAttendeeMetadata& record : records) {
        recordNames << record.name;
        if (!record.email.isEmpty()) {
            recordEmails << record.email;
        }
        if (record.domain) {
            recordDomains << *record.domain;
        }
    }
    // The union is needed because the two extractions read different keys and shapes. Where a
    // record has only an address, that address appears among the names.
    const QStringList names = uniqueStrings(recordNames + extractAttendees(people));
    const QStringList emails = uniqueStrings(recordEmails);
    const QStringList domains = uniqueStrings(recordDomains);

    QStringList lines { QStringLiteral("---"), QStringLiteral("title: ") + quotesOnlyScalar(title) };
    if (!createdAt.isEmpty()) {
        lines << QStringLiteral("date: ") + rawScalar(createdAt);
        lines << QStringLiteral("granola_created_at: ") + escapedScalar(createdAt);
    }
    // frontmatterGranolaId strips the surrounding quotes and unescapes nothing, so the id is
    // written unescaped to read back the same.
    lines << QStringLiteral("granola_id: ") + rawScalar(docId);
    if (!names.isEmpty()) {
        lines << QStringLiteral("attendees: ") + listValue(names);
    }
    if (!emails.isEmpty()) {
        lines << QStringLiteral("attendee_emails: ") + listValue(emails);
    }
    if (!domains.isEmpty()) {
        lines << QStringLiteral("attendee_domains: ") + listValue(domains);
    }
    // The people are indented below the key. frontmatterLines takes indented lines along with
    // their key, so a merge drops or copies the block as one.
    if (!records.isEmpty()) {
        lines << QStringLiteral("granola_attendees:");
        for (const GranolaAttendeeMetadata& record : records) {
            lines << QStringLiteral("  - name: ") + escapedScalar(record.name);
            if (!record.email.isEmpty()) {
                lines << QStringLiteral("    email: ") + escapedScalar(record.email);
            }
            if (record.domain) {
                lines << QStringLiteral("    domain: ") + escapedScalar(*record.domain);
            }
        }
    }
    // splitFrontmatter finds the end by "---" between two line breaks, so something has to follow
    // this marker; the empty line sees to that.
    lines << QStringLiteral("source_type: meeting") << QStringLiteral("imported_from: granola") << QStringLiteral("---")
          << QString();

    lines << QStringLiteral("# ") + singleLine(title) << QString();
    if (!names.isEmpty()) {
        lines << QStringLiteral("**Attendees:** ") + names.join(QStringLiteral(", ")) << QString();
    }
    if (isNonEmpty(summary)) {
        lines << QStringLiteral("## Summary") << QString() << *summary << QString();
    }
    if (isNonEmpty(notes)) {
        lines << QStringLiteral("## Notes") << QString() << *notes << QString();
    }
    // Structured chapters take precedence; chaptersMarkdown is used only when there are none or
    // the list is empty.
    if (chapters && !chapters->isEmpty()) {
        lines << QStringLiteral("## Chapters") << QString();
        for (const QJsonObject& chapter : *chapters) {
            const auto firstString = [&chapter](const char* first, const char* second) {
                for (const char* key : { first, second }) {
                    if (chapter.value(QLatin1String(key)).isString()) {
                        return chapter.value(QLatin1String(key)).toString();
                    }
                }
                return QString();
            };
            const QString heading = firstString("title", "heading");
            const QString body = firstString("summary", "content");
            if (!heading.isEmpty()) {
                lines << QStringLiteral("### ") + heading << QString();
            }
            if (!body.isEmpty()) {
                lines << body << QString();
            }
        }
    } else if (isNonEmpty(chaptersMarkdown)) {
        lines << QStringLiteral("## Chapters") << QString() << *chaptersMarkdown << QString();
    }
    if (isNonEmpty(transcript)) {
        lines << QStringLiteral("## Transcript") << QString() << *transcript << QString();
    }
    // Has to stay the last section, as removingGranolaImportDataSection cuts everything from this
    // heading on. A null payload gives no section.
    if (const auto json = prettyJSONString(rawGranolaPayload)) {
        lines << importDataHeading << QString() << QStringLiteral("```json") << *json << QStringLiteral("```")
              << QString();
    }
    return lines.join(u'\n');
}

QString GranolaImporter::escapedYAMLString(const QString& value)
{
    QString text = value;
    // Backslashes go first. In the other order the backslash put before a quote would itself be
    // doubled, and a"b would become a\\"b instead of a\"b.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'"', QStringLiteral("\\\""));
    return text;
}

// Keeps the order and the first spelling, trimmed: " Ann ", "ann" and a blank text give just
// "Ann". The folded list runs alongside the taken one and serves only for comparison.
QStringList GranolaImporter::uniqueStrings(const QStringList& values)
{
    QStringList taken;
    QStringList folded;
    for (const QString& value : values) {
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty() || folded.contains(trimmed.toLower())) {
            continue;
        }
        taken << trimmed;
        folded << trimmed.toLower();
    }
    return taken;
}

std::optional<QString> GranolaImporter::prettyJSONString(const QJsonValue& value)
{
    // QJsonDocument takes only an array or an object at the top, so a bare string or number gives
    // nothing.
    if (!(value.isArray() || value.isObject()) || !holdsOnlyFiniteNumbers(value)) {
        return std::nullopt;
    }
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    QString text = QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    // Indented output ends with a line break, which would leave an empty line before the closing
    // fence in buildMarkdown.
    while (text.endsWith(u'\n')) {
        text.chop(1);
    }
    return text;
}

// Turns a title into a file name without extension: "Q3 Plan: Sales_Ops!" becomes
// "q3-plan-sales-ops". Slashes and dots are removed with the other punctuation, so the result
// stays a single path step. A title with nothing left, such as "?!", becomes "untitled".
QString GranolaImporter::slugify(const std::optional<QString>& title)
{
    if (!title || title->isEmpty()) {
        return QStringLiteral("untitled");
    }
    // Marks stay with the letters they belong to (PCRE's \w leaves them out).
    static const QRegularExpression removed = Regex::make(QStringLiteral("[^\\w\\p{M}\\s-]"));
    static const QRegularExpression separators = Regex::make(QStringLiteral("[\\s_]+"));
    QString slug = title->toLower();
    slug.remove(removed);
    slug.replace(separators, QStringLiteral("-"));
    // A title's own dashes survive the patterns: "- Notes -" has become "--notes--" at this point.
    while (slug.startsWith(u'-')) {
        slug.remove(0, 1);
    }
    while (slug.endsWith(u'-')) {
        slug.chop(1);
    }
    // The length is counted in grapheme clusters, so the cut does not part a letter from its
    // marks.
    if (GraphemeClusters::count(slug) > 60) {
        slug = GraphemeClusters::prefix(slug, 60);
    }
    return slug.isEmpty() ? QStringLiteral("untitled") : slug;
}

// Collects the lines after the heading up to the next second-level one. Chapter headings begin
// with "### " and so stay inside their section. A missing section and a blank one both give none,
// which lets detailAnswered treat the two alike.
std::optional<QString> GranolaImporter::extractSectionBody(const QString& text, const QString& header)
{
    const QString target = QStringLiteral("## ") + header;
    bool started = false;
    QStringList collected;
    for (const QString& line : text.split(u'\n')) {
        // The whole line has to match, so "## Summary of risks" does not open the Summary section.
        if (line == target) {
            started = true;
        } else if (started) {
            if (line.startsWith(QStringLiteral("## "))) {
                break;
            }
            collected << line;
        }
    }
    if (!started) {
        return std::nullopt;
    }
    const QString body = collected.join(u'\n').trimmed();
    return body.isEmpty() ? std::nullopt : std::optional<QString>(body);
}

bool GranolaImporter::hasRealTranscriptSection(const QString& text)
{
    const auto body = extractSectionBody(text, QStringLiteral("Transcript"));
    return body && *body != transcriptPlaceholder;
}

bool GranolaImporter::hasGranolaEnrichment(const QString& text)
{
    // The signs are looked for anywhere in the text. granola_id is not one of them: a note
    // carrying only its id still counts as lacking import data, and the run fetches it again.
    for (const QString& sign :
        { importDataHeading, QStringLiteral("granola_created_at:"), QStringLiteral("attendee_emails:"),
            QStringLiteral("attendee_domains:"), QStringLiteral("granola_attendees:") }) {
        if (text.contains(sign)) {
            return true;
        }
    }
    return false;
}

// Updates a finished note without rewriting its own sections: only the enrichmentKeys lines and
// the import data section come from newText. Title, date, attendees and the other text stay as
// existingText has them.
QString GranolaImporter::mergeGranolaEnrichment(const QString& newText, const QString& existingText)
{
    const auto [newFrontmatter, newBody] = splitFrontmatter(newText);
    const auto [existingFrontmatter, existingBody] = splitFrontmatter(existingText);
    const QStringList newLines = selectedFrontmatterLines(newFrontmatter, enrichmentKeys);

    QString frontmatter;
    if (existingFrontmatter) {
        // Old import lines go even where newText has no replacement for a key, and the new ones
        // land after the lines that are kept.
        frontmatter = (removingFrontmatterLines(*existingFrontmatter, enrichmentKeys) + newLines).join(u'\n');
    } else if (!newLines.isEmpty()) {
        frontmatter = newLines.join(u'\n');
    }

    QString body = removingGranolaImportDataSection(existingBody);
    if (const auto section = granolaImportDataSection(newText)) {
        if (!body.isEmpty()) {
            body += QStringLiteral("\n\n");
        }
        body += section->trimmed();
    }
    if (!frontmatter.isEmpty()) {
        // The body is trimmed at this point and gets a single line break, so repeated merges do
        // not pile up blank lines.
        return QStringLiteral("---\n") + frontmatter + QStringLiteral("\n---\n\n") + body + u'\n';
    }
    return body + u'\n';
}

std::pair<std::optional<QString>, QString> GranolaImporter::splitFrontmatter(const QString& text)
{
    const QString closing = QStringLiteral("\n---\n");
    if (text.startsWith(QStringLiteral("---\n"))) {
        // The search starts behind the four characters of the opening marker. For "---\ntitle:
        // x\n---\nBody" the closing one is found at 12, which gives "title: x" and, from 17 on,
        // "Body". Without a closing marker the whole text is body.
        const qsizetype close = text.indexOf(closing, 4);
        if (close >= 0) {
            return { text.mid(4, close - 4), text.mid(close + closing.size()) };
        }
    }
    return { std::nullopt, text };
}

QStringList GranolaImporter::selectedFrontmatterLines(
    const std::optional<QString>& frontmatter, const QStringList& keys)
{
    return frontmatter ? frontmatterLines(*frontmatter, keys, true) : QStringList();
}

QStringList GranolaImporter::removingFrontmatterLines(const QString& frontmatter, const QStringList& keys)
{
    return frontmatterLines(frontmatter, keys, false);
}

// A line's key is its text before the first colon (leading colons skipped; a line without one
// is its own key). A matching line takes the indented lines after it along.
QStringList GranolaImporter::frontmatterLines(
    const QString& frontmatter, const QStringList& matching, bool includeMatches)
{
    const auto keyOf = [](const QString& line) {
        qsizetype start = 0;
        while (start < line.size() && line[start] == u':') {
            ++start;
        }
        const qsizetype colon = line.indexOf(u':', start);
        return line.mid(start, colon < 0 ? -1 : colon - start);
    };
    const QStringList lines = frontmatter.split(u'\n');
    QStringList taken;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (matching.contains(keyOf(lines[i]))) {
            qsizetype end = i + 1;
            while (end < lines.size() && (lines[end].startsWith(u' ') || lines[end].startsWith(u'\t'))) {
                ++end;
            }
            if (includeMatches) {
                taken << lines.mid(i, end - i);
            }
            // The loop's ++i then lands on the first line after the block: a key at 3 with
            // indented lines at 4 and 5 gives end 6 and i 5, and the loop goes on at 6.
            i = end - 1;
        } else if (!includeMatches) {
            taken << lines[i];
        }
    }
    // Blank lines go in both modes, so the two lists joined by mergeGranolaEnrichment leave no
    // gap.
    taken.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    return taken;
}

// Cuts at the same first heading from which granolaImportDataSection copies; text after the
// section counts as part of it.
QString GranolaImporter::removingGranolaImportDataSection(const QString& body)
{
    const qsizetype at = body.indexOf(importDataHeading);
    return (at >= 0 ? body.left(at) : body).trimmed();
}

std::optional<QString> GranolaImporter::granolaImportDataSection(const QString& text)
{
    const qsizetype at = text.indexOf(importDataHeading);
    return at >= 0 ? std::optional<QString>(text.mid(at)) : std::nullopt;
}
