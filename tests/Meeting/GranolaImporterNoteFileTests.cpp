/*
 * Checks the text side of GranolaImporter without a network: composing a note, quoting its
 * frontmatter, making slugs, finding sections and merging new data into an existing note. The
 * tests build a note from a struct of defaults or from fixed strings and compare whole texts where
 * order and blank lines matter, single lines where they do not. The merge tests share constants
 * between input and expectation, so a moved block has to arrive byte for byte. The last test feeds
 * recorded API answers through extraction and composition, then has MeetingMarkdownWriter read the
 * resulting file back.
 */
#include "Meeting/GranolaImporter.h"
#include "Meeting/MeetingMarkdownWriter.h"

#include "support/QtPrinters.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// QJsonDocument takes an array or object at the top, so the text is wrapped in brackets and the
// first element taken; that way "5" works as well as an object. Text that does not parse gives an
// empty array, whose element 0 is Undefined.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// Undefined means the key is absent, which is not the same as a JSON null; a default-constructed
// QJsonValue would be null.
const QJsonValue none(QJsonValue::Undefined);

// A note of only the given pieces; the rest absent.
struct NoteArguments {
    QString docId = QStringLiteral("A1");
    QString title = QStringLiteral("Weekly");
    // Stays empty by default, and then neither a date line nor a granola_created_at line is
    // written, as the smallest note shows.
    QString createdAt;
    std::optional<QString> summary;
    std::optional<QString> notes;
    // No list and an empty list are separate inputs; BodyRules passes the empty one to reach the
    // markdown fallback.
    std::optional<QList<QJsonObject>> chapters;
    QJsonValue people = none;
    std::optional<QString> transcript;
    std::optional<QString> chaptersMarkdown;
    QJsonValue raw = none;

    QString build() const
    {
        // The arguments go by position and several neighbours have the same type, so two swapped
        // ones would still compile; keep this order in step with the declaration.
        return GranolaImporter::buildMarkdown(
            docId, title, createdAt, summary, notes, chapters, people, transcript, chaptersMarkdown, raw);
    }
};

// The directory macro has to expand to a string literal, because it is joined to the "/" by
// literal concatenation. A function that returns a value cannot use ASSERT, so a file that does
// not open is reported and an empty object is returned.
QJsonObject fixture(const char* name)
{
    QFile file(QStringLiteral(VS_INTEROP_FIXTURES_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

TEST(GranolaImporterNoteFile, TheSmallestNote)
{
    // Pins the whole text: the order of the keys, the blank line after the frontmatter, and one
    // line break at the end.
    EXPECT_EQ(NoteArguments {}.build(),
        QStringLiteral("---\ntitle: \"Weekly\"\ngranola_id: \"A1\"\nsource_type: meeting\n"
                       "imported_from: granola\n---\n\n# Weekly\n"));
}

TEST(GranolaImporterNoteFile, Quoting)
{
    const auto note = [](QString title, QJsonValue people = none, QString createdAt = QString(),
                          QString docId = QStringLiteral("A1")) {
        NoteArguments arguments;
        arguments.title = std::move(title);
        arguments.people = std::move(people);
        arguments.createdAt = std::move(createdAt);
        arguments.docId = std::move(docId);
        return arguments.build();
    };
    // The keys follow different rules on purpose of the format under test: the title escapes
    // quotes but leaves backslashes, attendee names double backslashes, and date and id are
    // written raw. In the source below each backslash is itself escaped, so "C:\\temp" is the text
    // C:\temp.
    const struct {
        const char* name;
        QString text;
        QStringList lines;
    } cases[] = {
        { "a quote is escaped in the title key, not in the heading", note(QStringLiteral("Say \"hi\"")),
            { QStringLiteral("title: \"Say \\\"hi\\\"\""), QStringLiteral("# Say \"hi\"") } },
        { "a backslash stays single in the title key and is doubled as an attendee name",
            note(QStringLiteral("C:\\temp"), QJsonArray { QStringLiteral("C:\\temp") }),
            { QStringLiteral("title: \"C:\\temp\""), QStringLiteral("attendees: [\"C:\\\\temp\"]"),
                QStringLiteral("  - name: \"C:\\\\temp\""), QStringLiteral("**Attendees:** C:\\temp") } },
        { "date and id raw, the creation key escaped",
            note(QStringLiteral("T"), none, QStringLiteral("2025-03-05T09:00:00\"Z\\"), QStringLiteral("id\\\"1")),
            { QStringLiteral("date: \"2025-03-05T09:00:00\"Z\\\""),
                QStringLiteral("granola_created_at: \"2025-03-05T09:00:00\\\"Z\\\\\""),
                QStringLiteral("granola_id: \"id\\\"1\"") } },
        { "a line break in the title is a space", note(QStringLiteral("a\nb")),
            { QStringLiteral("title: \"a b\""), QStringLiteral("# a b") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing with whole lines means that a value with extra characters before or after it
        // does not pass, which a substring search would let through. The order of the lines is not
        // checked here.
        const QStringList lines = c.text.split(u'\n');
        for (const QString& line : c.lines) {
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << " in\n" << c.text.toStdString();
        }
    }
}

TEST(GranolaImporterNoteFile, LineBreaksCannotBreakTheFrontmatter)
{
    NoteArguments hostile;
    // Carriage return, line feed and U+2028 stand side by side before the y, and the expected
    // title has two spaces there: CR and LF together give one, U+2028 the other.
    hostile.title = QStringLiteral("x\n---\ngranola_id: forged\r\n\u2028y");
    hostile.createdAt = QStringLiteral("2025-03-05\n---");
    hostile.docId = QStringLiteral("A1\u0085");
    hostile.people = QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("Ann\u2029---") } } };
    hostile.summary = QStringLiteral("line one\n---\nline two");
    const QString text = hostile.build();
    const QStringList lines = text.split(u'\n');
    // Keeps what comes before the heading, so the "---" inside the summary is not counted. If the
    // heading is missing, indexOf gives -1, mid takes all lines, and the size check that follows
    // stops the test.
    const QStringList frontmatter = lines.mid(0, lines.indexOf(QStringLiteral("# x --- granola_id: forged  y")));
    ASSERT_LT(frontmatter.size(), lines.size()) << text.toStdString();
    // Two fences are the opening and the closing one. A third would mean that the title, the
    // creation date or the attendee name had started a line of its own.
    EXPECT_EQ(frontmatter.count(QStringLiteral("---")), 2) << text.toStdString();
    // The title carries a "granola_id:" text of its own; it must not land at the start of a line,
    // where it would read as a second key.
    EXPECT_EQ(frontmatter.filter(QRegularExpression(QStringLiteral("^granola_id:"))).size(), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("\ntitle: \"x --- granola_id: forged  y\"\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n## Summary\n\nline one\n---\nline two\n")))
        << "bodies stay as they are";
}

TEST(GranolaImporterNoteFile, BodyRules)
{
    NoteArguments people;
    // Names are trimmed and compared without regard to case, and the first spelling wins: "  Ann
    // Lee " and "ann lee" become one entry. Plain strings and objects with a name may be mixed.
    people.people = json(R"(["  Ann Lee ", "ann lee", {"name": "Bob"}])");
    const QString names = people.build();
    EXPECT_TRUE(names.contains(QStringLiteral("\nattendees: [\"Ann Lee\", \"Bob\"]\n")));
    EXPECT_TRUE(names.contains(QStringLiteral("\n**Attendees:** Ann Lee, Bob\n")));
    EXPECT_TRUE(
        names.contains(QStringLiteral("granola_attendees:\n  - name: \"Ann Lee\"\n  - name: \"Bob\"\nsource_type")))
        << "records without an address have only their name line";
    // Without an address the two address keys are left out altogether, not written as empty lists.
    EXPECT_FALSE(names.contains(QStringLiteral("attendee_emails")));
    EXPECT_FALSE(names.contains(QStringLiteral("attendee_domains")));

    NoteArguments fallback;
    // A present but empty list must not block the markdown version of the chapters.
    fallback.chapters = QList<QJsonObject> {};
    fallback.chaptersMarkdown = QStringLiteral("### From markdown");
    EXPECT_TRUE(fallback.build().endsWith(QStringLiteral("## Chapters\n\n### From markdown\n")));

    NoteArguments chapters;
    chapters.chaptersMarkdown = QStringLiteral("### Ignored");
    // An empty title still hides the heading key, so the first chapter has a body and no heading
    // line. Where title or summary is missing, heading and content take their place. The third
    // entry has numbers instead of strings and leaves nothing behind; the fourth is a heading
    // without a body.
    chapters.chapters = QList<QJsonObject> {
        json(R"({"title": "", "heading": "Not used", "summary": "Body one"})").toObject(),
        json(R"({"heading": "Second", "content": "Body two"})").toObject(),
        json(R"({"title": 5, "summary": 7})").toObject(),
        json(R"({"title": "Only a title"})").toObject(),
    };
    EXPECT_TRUE(chapters.build().endsWith(
        QStringLiteral("## Chapters\n\nBody one\n\n### Second\n\nBody two\n\n### Only a title\n")));

    NoteArguments spaces;
    // Texts are not trimmed before the test for emptiness: one blank is enough for a section,
    // while the empty summary in the next line gives none, not even its heading.
    spaces.transcript = QStringLiteral("   ");
    spaces.summary = QString();
    spaces.notes = QStringLiteral(" ");
    EXPECT_TRUE(spaces.build().endsWith(QStringLiteral("# Weekly\n\n## Notes\n\n \n\n## Transcript\n\n   \n")));

    NoteArguments nan;
    // JSON has no NaN, so the value cannot be serialised and the whole import section is dropped,
    // not just the bad member.
    nan.raw = QJsonObject { { QStringLiteral("n"), std::nan("") } };
    EXPECT_FALSE(nan.build().contains(QStringLiteral("## Granola Import Data")));
    NoteArguments scalar;
    scalar.raw = QJsonValue(QStringLiteral("text"));
    EXPECT_FALSE(scalar.build().contains(QStringLiteral("## Granola Import Data")));
    EXPECT_FALSE(NoteArguments {}.build().contains(QStringLiteral("## Granola Import Data")));
}

TEST(GranolaImporterNoteFile, PrettyJson)
{
    // The keys come in as b, a and go out sorted, at both levels, with four spaces of indent and
    // no line break at the end. A null member is kept.
    const auto text = GranolaImporter::prettyJSONString(json(R"({"b": [1, 2.5], "a": {"d": null, "c": "x"}})"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
        QStringLiteral("{\n    \"a\": {\n        \"c\": \"x\",\n        \"d\": null\n    },\n    \"b\": [\n        1,\n"
                       "        2.5\n    ]\n}"));
    // Just arrays and objects count as printable; a bare number has no pretty form and gives no
    // value.
    EXPECT_EQ(GranolaImporter::prettyJSONString(json("5")), std::nullopt);
    EXPECT_EQ(GranolaImporter::prettyJSONString(none), std::nullopt);
    EXPECT_EQ(GranolaImporter::prettyJSONString(QJsonArray { std::numeric_limits<double>::infinity() }), std::nullopt);
}

TEST(GranolaImporterNoteFile, Slugs)
{
    // This letter takes two bytes in UTF-8, so 70 of them cut to 60 show that the limit counts
    // characters, not bytes.
    const QString cyrillic = QString(70, QChar(0x0436));
    // The e is the 60th unit and its combining accent the 61st. A cut at 60 units would strip the
    // accent, so the expected slug is 61 units long.
    const QString markAt60 = QString(59, u'a') + QStringLiteral("e\u0301") + QStringLiteral("zz");
    // Symbols go first, then a run of blanks becomes one hyphen: removing the emoji leaves two
    // blanks and still gives "launch-day". In "a - b" the hyphen itself survives between two runs,
    // hence three. Hyphens at the ends are trimmed before the cut: 59 letters plus "-b" are 61
    // characters, and cutting to 60 leaves the last hyphen in place.
    const struct {
        const char* name;
        std::optional<QString> title;
        QString slug;
    } cases[] = {
        { "punctuation removed", QStringLiteral("Q3 Planning: Budget & Hiring!"),
            QStringLiteral("q3-planning-budget-hiring") },
        { "a hyphen between blanks", QStringLiteral("a - b"), QStringLiteral("a---b") },
        { "underscores", QStringLiteral("__Hello__"), QStringLiteral("hello") },
        { "underscore inside", QStringLiteral("a_b"), QStringLiteral("a-b") },
        { "nothing left", QStringLiteral("!!!"), QStringLiteral("untitled") },
        { "none", std::nullopt, QStringLiteral("untitled") },
        { "empty", QString(), QStringLiteral("untitled") },
        { "80 letters", QString(80, u'X'), QString(60, u'x') },
        { "70 Cyrillic letters", cyrillic, QString(60, QChar(0x0436)) },
        { "a letter with its mark at the 60th place stays whole", markAt60,
            QString(59, u'a') + QStringLiteral("e\u0301") },
        { "an emoji is not a word character", QStringLiteral("Launch \U0001F44D\U0001F3FD day"),
            QStringLiteral("launch-day") },
        { "the cut is not trimmed again", QString(59, u'a') + QStringLiteral(" b"), QString(59, u'a') + u'-' },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GranolaImporter::slugify(c.title), c.slug);
    }
}

TEST(GranolaImporterNoteFile, Sections)
{
    // A section runs to the next "## " heading, so the deeper "### Sub" belongs to the body. Blank
    // lines around the body are not part of it.
    const QString text = QStringLiteral("# T\n\n## Summary\n\nfirst\n### Sub\nsecond\n## Notes\nthird\n");
    EXPECT_EQ(
        GranolaImporter::extractSectionBody(text, QStringLiteral("Summary")), QStringLiteral("first\n### Sub\nsecond"));
    EXPECT_EQ(GranolaImporter::extractSectionBody(text, QStringLiteral("Notes")), QStringLiteral("third"));
    EXPECT_EQ(GranolaImporter::extractSectionBody(text, QStringLiteral("Transcript")), std::nullopt);
    // A section holding nothing but blanks and tabs counts as absent, the same as one that is not
    // there.
    EXPECT_EQ(GranolaImporter::extractSectionBody(
                  QStringLiteral("## Summary\n \n\t\n## Notes\nx"), QStringLiteral("Summary")),
        std::nullopt);
    EXPECT_EQ(
        GranolaImporter::extractSectionBody(QStringLiteral("## Summary \nx"), QStringLiteral("Summary")), std::nullopt)
        << "the heading must match exactly";

    // The placeholder line alone, with or without blank lines around it, is no transcript, nor is
    // an empty or missing section.
    for (const char* placeholder : { "## Transcript\n*No transcript yet.*\n",
             "## Transcript\n\n*No transcript yet.*\n\n## Notes\n", "## Transcript\n  \n", "# no section\n" }) {
        SCOPED_TRACE(placeholder);
        EXPECT_FALSE(GranolaImporter::hasRealTranscriptSection(QString::fromUtf8(placeholder)));
    }
    // Further text after the placeholder on the same line makes the section real: the whole body
    // is compared, not its beginning.
    EXPECT_TRUE(GranolaImporter::hasRealTranscriptSection(QStringLiteral("## Transcript\n\n**Ann:** hi\n")));
    EXPECT_TRUE(
        GranolaImporter::hasRealTranscriptSection(QStringLiteral("## Transcript\n*No transcript yet.* but more\n")));

    // The marks are searched for in the whole text, not just in the frontmatter, so a mention in
    // the body is enough.
    EXPECT_TRUE(GranolaImporter::hasGranolaEnrichment(
        QStringLiteral("# T\n\nWe talked about attendee_emails: in the body.\n")));
    for (const char* sign :
        { "## Granola Import Data", "granola_created_at:", "attendee_domains:", "granola_attendees:" }) {
        EXPECT_TRUE(GranolaImporter::hasGranolaEnrichment(QStringLiteral("x ") + QString::fromUtf8(sign)));
    }
    // These two keys alone do not count as enrichment, so a note that has nothing more is still
    // open to a merge.
    EXPECT_FALSE(
        GranolaImporter::hasGranolaEnrichment(QStringLiteral("---\nimported_from: granola\ngranola_id: \"x\"\n---\n")));
}

namespace {

// The block that a merge has to carry over from the new note. It includes indented record lines,
// which belong to the key above them and must move along with it.
const char enrichmentLines[] = "granola_created_at: \"2025-03-05T09:00:00Z\"\n"
                               "granola_id: \"A1\"\n"
                               "attendee_emails: [\"bob@example.com\"]\n"
                               "attendee_domains: [\"example.com\"]\n"
                               "granola_attendees:\n"
                               "  - name: \"Ann\"\n"
                               "  - name: \"Bob\"\n"
                               "    email: \"bob@example.com\"\n"
                               "    domain: \"example.com\"\n"
                               "source_type: meeting\n"
                               "imported_from: granola\n";

const char newImportSection[] = "## Granola Import Data\n\n```json\n{\n    \"source\": \"public-api\"\n}\n```\n";

// Title, attendees and summary differ from those of the existing note, so the result shows which
// side each part came from.
const QByteArray newNote
    = QByteArray("---\ntitle: \"Weekly v2\"\ndate: \"2025-03-05T09:00:00Z\"\nattendees: [\"Ann\", \"Bob\"]\n")
    + enrichmentLines + "---\n\n# Weekly v2\n\n## Summary\n\nNew summary.\n\n" + newImportSection;

// Holds what a merge has to sort out: a blank line inside the frontmatter, an outdated id, an old
// record with an indented line, text of the user's own and an old data section.
const char existingNote[] = "---\n"
                            "title: \"Weekly\"\n"
                            "date: \"2025-03-05T09:00:00Z\"\n"
                            "\n"
                            "attendees: [\"Ann\"]\n"
                            "granola_id: \"OLD\"\n"
                            "granola_attendees:\n"
                            "  - name: \"Old\"\n"
                            "source_type: meeting\n"
                            "imported_from: granola\n"
                            "---\n"
                            "\n"
                            "# Weekly\n"
                            "\n"
                            "My own notes.\n"
                            "\n"
                            "## Granola Import Data\n"
                            "\n"
                            "```json\n"
                            "{\"old\": true}\n"
                            "```\n";

} // namespace

TEST(GranolaImporterNoteFile, MergeIntoAFileWithFrontmatter)
{
    // Title, date, attendees and body stay as the user has them. The old Granola keys go together
    // with their indented lines, the new block takes their place, and the data section is
    // replaced, not added a second time. The new summary does not come in.
    EXPECT_EQ(GranolaImporter::mergeGranolaEnrichment(QString::fromUtf8(newNote), QString::fromUtf8(existingNote)),
        QStringLiteral("---\ntitle: \"Weekly\"\ndate: \"2025-03-05T09:00:00Z\"\nattendees: [\"Ann\"]\n")
            + QString::fromUtf8(enrichmentLines) + QStringLiteral("---\n\n# Weekly\n\nMy own notes.\n\n")
            + QString::fromUtf8(newImportSection));
}

TEST(GranolaImporterNoteFile, MergeIntoAFileWithoutFrontmatter)
{
    // A frontmatter is created that holds just the enrichment block; title and attendees of the
    // new note are not added. The blank lines at both ends of the old text shrink to one
    // separating line.
    EXPECT_EQ(
        GranolaImporter::mergeGranolaEnrichment(QString::fromUtf8(newNote), QStringLiteral("\n# By hand\n\nText.\n\n")),
        QStringLiteral("---\n") + QString::fromUtf8(enrichmentLines) + QStringLiteral("---\n\n# By hand\n\nText.\n\n")
            + QString::fromUtf8(newImportSection));
}

TEST(GranolaImporterNoteFile, MergeOfANewTextWithoutImportData)
{
    QString withoutData = QString::fromUtf8(newNote);
    withoutData.truncate(withoutData.indexOf(QStringLiteral("## Granola Import Data")));
    // The old data section is removed even though the new text brings none, and the file then ends
    // in a single line break.
    EXPECT_EQ(GranolaImporter::mergeGranolaEnrichment(withoutData, QString::fromUtf8(existingNote)),
        QStringLiteral("---\ntitle: \"Weekly\"\ndate: \"2025-03-05T09:00:00Z\"\nattendees: [\"Ann\"]\n")
            + QString::fromUtf8(enrichmentLines) + QStringLiteral("---\n\n# Weekly\n\nMy own notes.\n"));
    EXPECT_EQ(GranolaImporter::mergeGranolaEnrichment(QStringLiteral("# plain\n"), QStringLiteral("# Mine\n\nText\n")),
        QStringLiteral("# Mine\n\nText\n"))
        << "nothing to add, nothing lost";
}

TEST(GranolaImporterNoteFile, TheRealNoteOfGranolasApi)
{
    const QJsonObject detail = fixture("granola-get-note.json");
    const QJsonObject listEntry
        = fixture("granola-list-notes.json").value(QStringLiteral("notes")).toArray().at(0).toObject();
    // The same three-part envelope that a run builds around a note; the run tests compare a
    // written file with it.
    const QJsonObject raw { { QStringLiteral("source"), QStringLiteral("public-api") },
        { QStringLiteral("list_note"), listEntry }, { QStringLiteral("detail_note"), detail } };

    // Two sources are searched, the people value and the envelope that holds the whole detail; a
    // person is expected once. The domain is the part of the address after the @.
    const auto records = GranolaImporter::extractAttendeeMetadata({ detail.value(QStringLiteral("people")), raw });
    EXPECT_EQ(records,
        (QList<GranolaImporter::GranolaAttendeeMetadata> {
            { QStringLiteral("Oat Benson"), QStringLiteral("oat@granola.ai"), QStringLiteral("granola.ai") },
            { QStringLiteral("Raisin Patel"), QStringLiteral("raisin@granola.ai"), QStringLiteral("granola.ai") },
        }));

    const QString transcript = GranolaImporter::extractTranscript(detail.value(QStringLiteral("transcript")));
    const QString text = GranolaImporter::buildMarkdown(detail.value(QStringLiteral("id")).toString(),
        detail.value(QStringLiteral("title")).toString(), detail.value(QStringLiteral("created_at")).toString(),
        detail.value(QStringLiteral("summary_text")).toString(), std::nullopt, std::nullopt,
        detail.value(QStringLiteral("people")), transcript, std::nullopt, raw);

    // Both attendees share one domain, which is listed once.
    EXPECT_TRUE(text.contains(QStringLiteral("\nattendee_domains: [\"granola.ai\"]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n**Attendees:** Oat Benson, Raisin Patel\n")));
    EXPECT_EQ(GranolaImporter::extractSectionBody(text, QStringLiteral("Summary")),
        detail.value(QStringLiteral("summary_text")).toString());
    EXPECT_EQ(GranolaImporter::extractSectionBody(text, QStringLiteral("Transcript")),
        QStringLiteral("I'm done pretending. Greek is the only yoghurt that deserves us.\n\n"
                       "Finally. Regular yoghurt is just milk that gave up halfway."));
    // A line break and exactly four spaces in front tie the match to the top level of the object.
    // Sorting puts detail_note before list_note before source, whatever the order of insertion.
    const qsizetype detailAt = text.indexOf(QStringLiteral("\n    \"detail_note\": {"));
    const qsizetype listAt = text.indexOf(QStringLiteral("\n    \"list_note\": {"));
    const qsizetype sourceAt = text.indexOf(QStringLiteral("\n    \"source\": \"public-api\""));
    EXPECT_GT(detailAt, text.indexOf(QStringLiteral("```json\n{")));
    EXPECT_LT(detailAt, listAt);
    EXPECT_LT(listAt, sourceAt);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n}\n```\n")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quarterly-yoghurt-budget-review.md"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    // Closing flushes the buffered bytes; parse opens the file by its path and would otherwise see
    // less than the whole text.
    file.close();
    const auto parsed = MeetingMarkdownWriter::parse(path);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ((*parsed)->meetingName(), QStringLiteral("Quarterly yoghurt budget review"));
    // The blank line between the two transcript paragraphs has to come back as a boundary between
    // two segments.
    ASSERT_EQ((*parsed)->segments().size(), 2);
    EXPECT_EQ(
        (*parsed)->segments()[1].text, QStringLiteral("Finally. Regular yoghurt is just milk that gave up halfway."));
    EXPECT_EQ((*parsed)->attendees(),
        (QList<MeetingAttendee> {
            { QStringLiteral("Oat Benson"), false }, { QStringLiteral("Raisin Patel"), false } }));
    EXPECT_EQ((*parsed)->importedFrom, QStringLiteral("granola"));
    EXPECT_EQ((*parsed)->startDate(), QDateTime(QDate(2026, 1, 27), QTime(15, 30), Qt::UTC));
}
