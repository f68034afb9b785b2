/*
 * Converts dossier text to an IndexEntry and back. `parse` cuts the text into frontmatter and
 * body, walks the frontmatter line by line and builds the entry once the walk is done, so the keys
 * may come in any order. `render` writes the keys in one fixed order, and `yamlScalar` and
 * `unquote` are the matching halves that carry a value through both. `read` and `write` add the
 * file access around them and turn failures into text that names the path. No state is kept
 * between calls.
 */
#include "Indexing/IndexEntryFile.h"

#include "Support/AtomicFile.h"
#include "Support/InternetDateTime.h"
#include "Support/UnicodeText.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// One line per value: a line break (CR LF, LF or CR) becomes one space.
QString oneLine(const QString& value)
{
    // CR LF has to go first: replaced one character at a time, "a\r\nb" would become "a", two
    // spaces and "b".
    QString line = value;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

} // namespace

QString IndexEntryFile::ParseError::description() const
{
    switch (case_) {
    case Case::missingFrontmatter:
        return QStringLiteral("The dossier has no frontmatter.");
    case Case::unknownIndexType:
        return QStringLiteral("Unknown index type: ") + value_;
    case Case::malformedFrontmatter:
        return QStringLiteral("Malformed frontmatter: ") + value_;
    }
    // Reached only if `case_` holds none of the enumerators; the switch has no default, so a
    // compiler can still warn about a case added later.
    return QString();
}

std::expected<IndexEntry, IndexEntryFile::ParseError> IndexEntryFile::parse(const QString& text)
{
    // The opening line must be the very first characters; even a blank line before it makes the
    // frontmatter count as missing.
    const QString opening = QStringLiteral("---\n");
    if (!text.startsWith(opening)) {
        return std::unexpected(ParseError::missingFrontmatter());
    }
    const QString rest = text.mid(opening.size());
    const QString closing = QStringLiteral("\n---\n");
    // The first "---" line after the opening one ends the frontmatter, so later "---" rules stay
    // in the body. The match needs a line break on both sides: "---\n---\n" with nothing between
    // is reported as missing frontmatter.
    const qsizetype end = rest.indexOf(closing);
    if (end < 0) {
        return std::unexpected(ParseError::missingFrontmatter());
    }
    const QString frontmatter = rest.left(end);
    // Trimming drops the empty line and the final line break that `render` adds, and with them any
    // other white space around the body.
    const QString body = rest.mid(end + closing.size()).trimmed();

    // Optionals keep an absent key apart from an empty value; the checks after the loop depend on
    // that.
    std::optional<QString> kindValue;
    std::optional<QString> canonicalName;
    std::optional<QDateTime> lastUpdated;
    std::optional<QString> model;
    std::optional<QString> promptKind;
    std::optional<QString> promptHash;
    std::optional<QDateTime> generatedAt;
    QStringList aliases;
    QStringList sourceMeetings;

    // When a key occurs twice the later one wins, and a later list replaces the earlier one
    // instead of extending it. A line that matches no branch is passed over.
    const QStringList lines = frontmatter.split(QLatin1Char('\n'));
    qsizetype index = 0;
    while (index < lines.size()) {
        const QString& line = lines[index];
        if (line.isEmpty()) {
            ++index;
            continue;
        }
        if (line.startsWith(QStringLiteral("index_type:"))) {
            // 11 is the length of "index_type:", colon included.
            kindValue = unquote(UnicodeText::trimmedBlanks(line.mid(11)));
            ++index;
            continue;
        }
        if (auto value = scalarValue(line, QStringLiteral("canonical_name"))) {
            canonicalName = *value;
        } else if (auto value = scalarValue(line, QStringLiteral("last_updated"))) {
            lastUpdated = isoDate(*value);
        } else if (auto value = scalarValue(line, QStringLiteral("generated_by_model"))) {
            model = *value;
        } else if (auto value = scalarValue(line, QStringLiteral("generated_by_prompt"))) {
            promptKind = *value;
        } else if (auto value = scalarValue(line, QStringLiteral("generated_by_hash"))) {
            promptHash = *value;
        } else if (auto value = scalarValue(line, QStringLiteral("generated_at"))) {
            generatedAt = isoDate(*value);
        } else if (line == QStringLiteral("aliases:") || line == QStringLiteral("source_meetings:")) {
            // Only a bare "aliases:" or "source_meetings:" line gets here. The "aliases: []" that
            // `render` writes for an empty list matches no branch, which leaves the list empty as
            // intended.
            const ListBlock block = collectListItems(lines, index);
            (line == QStringLiteral("aliases:") ? aliases : sourceMeetings) = block.items;
            // Steps over the key line and the lines the block used: a key at index 3 followed by
            // two items continues at 6. The `continue` keeps the common increment from skipping
            // one more line.
            index += 1 + block.linesUsed;
            continue;
        }
        ++index;
    }

    if (!kindValue) {
        return std::unexpected(ParseError::unknownIndexType(QStringLiteral("<missing>")));
    }
    if (kindValue->isEmpty()) {
        return std::unexpected(ParseError::unknownIndexType(QString()));
    }
    if (!canonicalName || canonicalName->isEmpty()) {
        return std::unexpected(ParseError::malformedFrontmatter(QStringLiteral("canonical_name missing")));
    }
    IndexEntry entry;
    entry.kind = IndexKind(*kindValue);
    entry.canonicalName = *canonicalName;
    entry.aliases = aliases;
    entry.sourceMeetings = sourceMeetings;
    // A missing or unparseable date becomes the time of parsing, so two parses of such a text give
    // entries that differ.
    entry.lastUpdated = lastUpdated.value_or(QDateTime::currentDateTimeUtc());
    entry.body = body;
    // All four keys are needed, with a `generated_at` that parses; a partial stamp is dropped
    // without failing the parse.
    if (model && promptKind && promptHash && generatedAt) {
        entry.generation = GenerationMetadata { *model, *promptKind, *promptHash, *generatedAt };
    }
    return entry;
}

QString IndexEntryFile::render(const IndexEntry& entry)
{
    QString text = QStringLiteral("---\n");
    // The kind is written without the quoting that the other text values get from `yamlScalar`.
    text += QStringLiteral("index_type: ") + oneLine(entry.kind.rawValue) + QLatin1Char('\n');
    text += QStringLiteral("canonical_name: ") + yamlScalar(entry.canonicalName) + QLatin1Char('\n');
    const auto list = [&text](const QString& key, const QStringList& items) {
        if (items.isEmpty()) {
            text += key + QStringLiteral(": []\n");
            return;
        }
        text += key + QStringLiteral(":\n");
        for (const QString& item : items) {
            text += QStringLiteral("  - ") + yamlScalar(item) + QLatin1Char('\n');
        }
    };
    list(QStringLiteral("aliases"), entry.aliases);
    list(QStringLiteral("source_meetings"), entry.sourceMeetings);
    text += QStringLiteral("last_updated: ") + InternetDateTime::format(entry.lastUpdated) + QLatin1Char('\n');
    if (const auto& generation = entry.generation) {
        text += QStringLiteral("generated_by_model: ") + yamlScalar(generation->model) + QLatin1Char('\n');
        text += QStringLiteral("generated_by_prompt: ") + yamlScalar(generation->promptKind) + QLatin1Char('\n');
        text += QStringLiteral("generated_by_hash: ") + yamlScalar(generation->promptHash) + QLatin1Char('\n');
        text
            += QStringLiteral("generated_at: ") + InternetDateTime::format(generation->generatedAt) + QLatin1Char('\n');
    }
    text += QStringLiteral("---\n\n");
    text += entry.body;
    // An empty body also gets its line break here, so the text ends with one in every case.
    if (!entry.body.endsWith(QLatin1Char('\n'))) {
        text += QLatin1Char('\n');
    }
    return text;
}

std::expected<IndexEntry, QString> IndexEntryFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(path + QStringLiteral(": ") + file.errorString());
    }
    // The decoder does its work as the result becomes a QString, so `hasError` can only be asked
    // after that line.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError()) {
        return std::unexpected(path + QStringLiteral(": not UTF-8 text"));
    }
    auto entry = parse(text);
    if (!entry) {
        return std::unexpected(path + QStringLiteral(": ") + entry.error().description());
    }
    return *entry;
}

std::expected<void, QString> IndexEntryFile::write(const IndexEntry& entry, const QString& path)
{
    return AtomicFile::write(path, render(entry).toUtf8());
}

std::optional<QString> IndexEntryFile::scalarValue(const QString& line, const QString& key)
{
    // The colon must follow the key directly, so "canonical_name_old: x" does not match
    // "canonical_name". Only this first colon is cut off; those inside a time such as "09:30:00"
    // stay in the value.
    if (!line.startsWith(key) || line.mid(key.size(), 1) != QStringLiteral(":")) {
        return std::nullopt;
    }
    return unquote(UnicodeText::trimmedBlanks(line.mid(key.size() + 1)));
}

IndexEntryFile::ListBlock IndexEntryFile::collectListItems(const QStringList& lines, qsizetype startingAfter)
{
    ListBlock block;
    // Each line is trimmed before the test, so the indentation of an item does not matter. Blank
    // lines between items are skipped but counted. The line that ends the block is not counted, so
    // `parse` sees it next and can read it as a key.
    for (qsizetype index = startingAfter + 1; index < lines.size(); ++index) {
        const QString line = UnicodeText::trimmedBlanks(lines[index]);
        if (line.startsWith(QStringLiteral("- "))) {
            block.items.append(unquote(line.mid(2)));
        } else if (!line.isEmpty()) {
            break;
        }
        ++block.linesUsed;
    }
    return block;
}

QString IndexEntryFile::yamlScalar(const QString& value)
{
    // Line breaks go first, because one at the end turns into a trailing space, which then calls
    // for quotes.
    const QString line = oneLine(value);
    // Quotes protect what reading would lose or other YAML readers would misread: outer spaces are
    // trimmed by `scalarValue`, and an empty item without quotes would be a lone "-", which ends
    // the list.
    const bool bare = !line.isEmpty() && !line.contains(QLatin1Char(':')) && !line.contains(QLatin1Char('#'))
        && !line.contains(QLatin1Char('"')) && !line.contains(QLatin1Char('\'')) && !line.startsWith(QLatin1Char(' '))
        && !line.endsWith(QLatin1Char(' '));
    if (bare) {
        return line;
    }
    // The name Ann "AJ" Lee is written as "Ann \"AJ\" Lee", and `unquote` turns it back.
    QString escaped = line;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString IndexEntryFile::unquote(const QString& value)
{
    // The size test keeps a lone quote character, which both starts and ends with a quote, as it
    // is. Single quotes are not removed.
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"'))) {
        return value;
    }
    QString inner = value.mid(1, value.size() - 2);
    inner.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    return inner;
}

std::optional<QDateTime> IndexEntryFile::isoDate(const QString& text)
{
    return InternetDateTime::parse(text);
}
