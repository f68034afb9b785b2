#pragma once
#include "Indexing/IndexEntry.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

// The one reader and writer of dossier files, "<archive>/.indexes/<kind>/<slug>.md": a YAML-like
// frontmatter between "---" lines, an empty line and the markdown body. The reader accepts more
// than the writer produces (unindented list items, a key without a space after its colon, keys
// it does not know), since the cloud agent and the user write dossiers too. Values holding a
// line break are written with each break as one space, so a value always stays on its line.
// Pure apart from `read` and `write`; any thread.
struct IndexEntryFile {
    class ParseError {
    public:
        enum class Case { missingFrontmatter, unknownIndexType, malformedFrontmatter };

        static ParseError missingFrontmatter() { return ParseError(Case::missingFrontmatter, QString()); }
        // The offending value: "<missing>" when the key is absent, "" when it is empty.
        static ParseError unknownIndexType(const QString& value) { return ParseError(Case::unknownIndexType, value); }
        // Always "canonical_name missing".
        static ParseError malformedFrontmatter(const QString& value)
        {
            return ParseError(Case::malformedFrontmatter, value);
        }

        Case kind() const { return case_; }
        const QString& value() const { return value_; }
        QString description() const;

        friend bool operator==(const ParseError&, const ParseError&) = default;

    private:
        ParseError(Case c, QString value)
            : case_(c)
            , value_(std::move(value))
        {
        }
        Case case_;
        QString value_;
    };

    static std::expected<IndexEntry, ParseError> parse(const QString& text);
    static QString render(const IndexEntry& entry);
    // A read, decoding or parse failure gives its description.
    static std::expected<IndexEntry, QString> read(const QString& path);
    // Renders and writes atomically, creating missing folders.
    static std::expected<void, QString> write(const IndexEntry& entry, const QString& path);

private:
    static std::optional<QString> scalarValue(const QString& line, const QString& key);
    struct ListBlock {
        QStringList items;
        qsizetype linesUsed = 0;
    };
    static ListBlock collectListItems(const QStringList& lines, qsizetype startingAfter);
    static QString yamlScalar(const QString& value);
    static QString unquote(const QString& value);
    static std::optional<QDateTime> isoDate(const QString& text);
};
