/*
 * Turns a meeting transcript or a saved article into a Markdown note and reads such a note back.
 * Writing picks the target path, renders the transcript as a list of lines joined by newlines and
 * hands the bytes to GuardedFileWrite. Reading walks the lines once, fills the title, dates,
 * attendees and sections, then turns the collected transcript lines into timed segments through a
 * chain of small line parsers. The two directions depend on each other: headings, placeholders and
 * date-line endings are matched as exact text, and what reading does not interpret is carried in
 * the kept fields so that rendering can put it back. The only state shared between calls is the
 * pinned date formatter, which has its own lock.
 */
#include "Meeting/MeetingMarkdownWriter.h"

#include "Meeting/GranolaImporter.h"
#include "Support/GraphemeClusters.h"
#include "Support/GuardedFileWrite.h"
#include "Support/LineBreaks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <cerrno>

namespace {

// Counted in UTF-8 bytes, not characters. Staying well under the file name limit leaves room for
// the "-2" style number and the ".md" that are added after the slug is cut.
constexpr qsizetype maxSlugBytes = 100;

// Guards pinnedFormatter. Being a static inside a function, it is built at its first use, so it is
// ready even when another static's initialisation asks for the formatter.
QMutex& formatterLock()
{
    static QMutex lock;
    return lock;
}

// The formatter that replaces the system one, or empty when the system one applies. It is handed
// out by reference, so a caller has to hold formatterLock for as long as it uses it.
std::optional<NoteDateFormatter>& pinnedFormatter()
{
    static std::optional<NoteDateFormatter> formatter;
    return formatter;
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// The start text of the date lines.
QString startText(const QDateTime& date)
{
    return MeetingMarkdownWriter::dateFormatter().startText(date);
}

// The newline goes in front of a line and only once the text has content, so leading empty lines
// vanish while later ones stay: "", "a", "", "b" gives "a\n\nb".
void appendLine(QString& text, const QString& line)
{
    if (!text.isEmpty()) {
        text += u'\n';
    }
    text += line;
}

// The start and end of a date line's text as the note writer wrote it: "<start> — <end>" or
// "<start> (in progress)".
std::pair<std::optional<QDateTime>, std::optional<QDateTime>> readDateLine(const QString& text)
{
    // One copy serves both halves of the line, so a setDateFormatter call on another thread cannot
    // have the start and the end read by different formatters.
    const NoteDateFormatter formatter = MeetingMarkdownWriter::dateFormatter();
    // A formatter may come without reading functions. Both dates then stay empty, and parse falls
    // back to the current time for the start.
    if (!formatter.readStart) {
        return {};
    }
    static const QString inProgress = QStringLiteral(" (in progress)");
    static const QString dash = QStringLiteral(" \u2014 ");
    if (text.endsWith(inProgress)) {
        return { formatter.readStart(text.chopped(inProgress.size())), std::nullopt };
    }
    // The last dash is the separator, so a start text that itself contains " — " is still kept
    // whole.
    const qsizetype split = text.lastIndexOf(dash);
    if (split < 0) {
        return { formatter.readStart(text), std::nullopt };
    }
    // The end is read relative to the start, so without a readable start there is no end either.
    const auto start = formatter.readStart(text.left(split));
    if (!start || !formatter.readEnd) {
        return { start, std::nullopt };
    }
    return { start, formatter.readEnd(text.mid(split + dash.size()), *start) };
}

} // namespace

// Returns a copy made under the lock, so callers can go on using it after another thread has
// changed the pinned one. Code that formats several dates for one line should take one copy and
// reuse it.
NoteDateFormatter MeetingMarkdownWriter::dateFormatter()
{
    QMutexLocker locker(&formatterLock());
    if (pinnedFormatter()) {
        return *pinnedFormatter();
    }
    return NoteDateFormatter::system();
}

// Passing an empty optional goes back to the system formatter.
void MeetingMarkdownWriter::setDateFormatter(std::optional<NoteDateFormatter> formatter)
{
    QMutexLocker locker(&formatterLock());
    pinnedFormatter() = std::move(formatter);
}

// ---------------------------------------------------------------------------------------------
// Writing

std::expected<QString, QString> MeetingMarkdownWriter::write(
    const MeetingTranscript& transcript, const QString& directory, const std::optional<QString>& existingFileURL)
{
    QString target;
    // A note that already has a file is rewritten in place, even when its title or start date
    // would now give another name or folder. Only a new note gets a folder and a file name of its
    // own.
    if (existingFileURL) {
        target = *existingFileURL;
    } else {
        const QString dateFolder = QDir(directory).filePath(dateFolderName(transcript.startDate()));
        if (!QDir().mkpath(dateFolder) || !QFileInfo(dateFolder).isDir()) {
            return std::unexpected(QStringLiteral("Could not create the folder \"%1\".").arg(dateFolder));
        }
        // A second "Weekly Sync" on the same day becomes "weekly-sync-2.md" instead of replacing
        // the first.
        target = deduplicatedFileURL(dateFolder, slugify(transcript.meetingName()) + QStringLiteral(".md"));
    }
    const QByteArray data = renderMarkdown(transcript).toUtf8();
    if (existingFileURL && !QFileInfo(QFileInfo(target).absolutePath()).isDir()) {
        // the note's folder went: nothing is made in its place
        return std::unexpected(GuardedFileWrite::notSaved(target, GuardedFileWrite::reason(ENOENT)));
    }
    if (auto written = GuardedFileWrite::write(target, data); !written) {
        return std::unexpected(GuardedFileWrite::notSaved(target, written.error().message));
    }
    return target;
}

QString MeetingMarkdownWriter::renderMarkdown(const MeetingTranscript& transcript)
{
    // The presence of the article decides, not its content: an article body that is set but empty
    // still gives a reader note.
    if (transcript.articleBody()) {
        return renderReaderMarkdown(transcript, *transcript.articleBody());
    }
    return renderMeetingMarkdown(transcript);
}

// Each list item is one line of the note or a block of lines, and an empty string stands for a
// blank line. The fixed texts used here are the ones parse compares with, so a change to a heading
// or placeholder has to be made in both places.
QString MeetingMarkdownWriter::renderMeetingMarkdown(const MeetingTranscript& transcript)
{
    QStringList lines;
    // The kept frontmatter holds the lines between the fences but not the fences themselves, so
    // these are added again here.
    if (!transcript.keptFrontmatter.isEmpty()) {
        lines << QStringLiteral("---") << transcript.keptFrontmatter << QStringLiteral("---");
    }
    lines << QStringLiteral("# ") + transcript.meetingName() << QString();
    // A date line that was read from a note goes back word for word. This keeps a date that the
    // current formatter could not read, or would write differently, from being altered by a save.
    if (transcript.keptDateLine) {
        lines << *transcript.keptDateLine;
    } else {
        const NoteDateFormatter formatter = dateFormatter();
        QString dateLine = QStringLiteral("**Date:** ") + formatter.startText(transcript.startDate());
        // readDateLine looks for exactly this dash with its spaces and for this " (in progress)"
        // ending.
        dateLine += transcript.endDate() ? QStringLiteral(" \u2014 ") + formatter.endText(*transcript.endDate())
                                         : QStringLiteral(" (in progress)");
        lines << dateLine;
    }
    if (!transcript.attendees().isEmpty()) {
        QStringList names;
        for (const MeetingAttendee& attendee : transcript.attendees()) {
            names << attendee.name + (attendee.declined ? QStringLiteral(" (declined)") : QString());
        }
        lines << QStringLiteral("**Attendees:** ") + names.join(QStringLiteral(", "));
    }
    lines << QString() << QStringLiteral("## Notes") << QString();
    // parse drops the placeholder when it reads the note, so it does not turn into the user's
    // notes on the next save.
    lines << (isBlank(transcript.notes()) ? QStringLiteral("*No notes.*") : transcript.notes());
    lines << QString();
    if (transcript.summary() && !isBlank(*transcript.summary())) {
        lines << QStringLiteral("## Summary") << QString() << *transcript.summary() << QString();
    }
    lines << QStringLiteral("## Transcript") << QString();
    if (transcript.segments().isEmpty()) {
        lines << QStringLiteral("*No transcript yet.*");
    }
    for (const TranscriptSegment& segment : transcript.segments()) {
        // The two spaces at the end are a Markdown hard line break, which keeps consecutive
        // segments on separate lines when the note is displayed. All three values go into a single
        // arg call, which replaces the markers in one pass, so a "%1" in the spoken text stays as
        // it is.
        lines << QStringLiteral("**[%1] %2:** %3  ")
                     .arg(segment.formattedTimestamp(), segment.speaker.displayName(), segment.text);
    }
    // parse recognises this same line and sets the flag again, so the pending state survives
    // closing and reopening the note.
    if (transcript.restOfTranscriptPending) {
        lines << QString() << restWillFollowLine();
    }
    // Sections that parse did not interpret come last, with their headings included, wherever they
    // stood in the note before.
    if (!transcript.keptSections.isEmpty()) {
        lines << QString() << transcript.keptSections;
    }
    lines << QString();
    return lines.join(u'\n');
}

QString MeetingMarkdownWriter::renderReaderMarkdown(const MeetingTranscript& transcript, const QString& articleBody)
{
    const QString source = transcript.sourceURL.value_or(QString());
    QStringList lines;
    if (!transcript.keptFrontmatter.isEmpty()) {
        // Frontmatter read from an existing note replaces the generated block entirely, so its
        // source and fetched lines remain those of the first save.
        lines << QStringLiteral("---") << transcript.keptFrontmatter << QStringLiteral("---");
    } else {
        lines << QStringLiteral("---") << QStringLiteral("type: reader");
        if (!source.isEmpty()) {
            lines << QStringLiteral("source: ") + source;
        }
        lines << QStringLiteral("fetched: ") + transcript.startDate().toUTC().toString(Qt::ISODate);
        lines << QStringLiteral("---");
    }
    lines << QString() << QStringLiteral("# ") + transcript.meetingName() << QString();
    const QUrl url(source);
    if (transcript.keptDateLine) {
        // The link line needs a host for its label. With no source, or one without a host, the
        // line is left out.
        lines << *transcript.keptDateLine << QString();
    } else if (transcript.sourceURL && url.isValid() && !url.host().isEmpty()) {
        // The single arg call also matters for addresses: a "%20" in the source is not taken for a
        // place marker when the date is filled in.
        lines << QStringLiteral("*From [%1](%2) \u00b7 saved %3*")
                     .arg(url.host(), source, startText(transcript.startDate()));
        lines << QString();
    }
    lines << QStringLiteral("## Article") << QString() << articleBody << QString();
    lines << QStringLiteral("## Notes") << QString();
    lines << (isBlank(transcript.notes()) ? QStringLiteral("*No notes yet.*") : transcript.notes());
    if (!transcript.keptSections.isEmpty()) {
        lines << QString() << transcript.keptSections;
    }
    lines << QString();
    return lines.join(u'\n');
}

// Makes a file name stem from a title. "Q3 Plan: Budget & Risks" is lowered, each character that
// is not a letter, number, mark or dash becomes a dash ("q3-plan--budget---risks"), and runs of
// dashes shrink to one: "q3-plan-budget-risks".
QString MeetingMarkdownWriter::slugify(const QString& text)
{
    const QString lower = text.toLower();
    QString slug;
    slug.reserve(lower.size());
    // Walks code points rather than QChars, so a letter outside the basic plane is tested whole
    // and not as two surrogates. Marks are kept because a combining accent belongs to the letter
    // before it.
    for (const char32_t scalar : lower.toUcs4()) {
        if (scalar == u'-' || QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar)) {
            slug += QString::fromUcs4(&scalar, 1);
        } else {
            slug += u'-';
        }
    }
    static const QRegularExpression dashes(QStringLiteral("-{2,}"));
    slug.replace(dashes, QStringLiteral("-"));
    const auto trimDashes = [](QString& value) {
        while (value.startsWith(u'-')) {
            value.remove(0, 1);
        }
        while (value.endsWith(u'-')) {
            value.chop(1);
        }
    };
    trimDashes(slug);
    // File names hold 255 bytes: keep whole characters within the first 100 bytes.
    if (slug.toUtf8().size() > maxSlugBytes) {
        // Advances one grapheme at a time and remembers the last boundary that still fits; the
        // finder returns -1 at the end, which stops the loop. A slug of 60 two-byte letters takes
        // 120 bytes and is cut after the 50th letter, at exactly 100.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, slug);
        qsizetype cut = 0;
        for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
            if (slug.first(next).toUtf8().size() > maxSlugBytes) {
                break;
            }
            cut = next;
        }
        slug.truncate(cut);
        // The cut can fall right behind a dash, so the ends are trimmed a second time.
        trimDashes(slug);
    }
    // A title with no usable character, such as "!!!", has lost all its dashes by now and needs
    // some name.
    return slug.isEmpty() ? QStringLiteral("meeting") : slug;
}

// The day is the local one: a meeting at 23:30 UTC lands in the next day's folder for a user at
// UTC+2. Year-first names also make the order by name the order by date, which the archive listing
// relies on.
QString MeetingMarkdownWriter::dateFolderName(const QDateTime& date)
{
    return date.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString MeetingMarkdownWriter::deduplicatedFileURL(const QString& directory, const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot >= 0 ? fileName.left(dot) : fileName;
    const QString extension = dot >= 0 ? fileName.mid(dot + 1) : QString();
    const QDir folder(directory);
    QString candidate = folder.filePath(fileName);
    // exists follows symbolic links and says no for one whose target is gone, so links are tested
    // separately; otherwise such a name would count as free. Numbering starts at 2 because the
    // plain name is the first.
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n) {
        candidate = folder.filePath(stem + u'-' + QString::number(n) + u'.' + extension);
    }
    return candidate;
}

// ---------------------------------------------------------------------------------------------
// Reading
//
// One walk over the lines:
// - A first line "---" opens the frontmatter, the next "---" closes it; inside, only lines that
//   start with "imported_from:", "source:", "date:" or "attendees:" are read.
// - A "# " line sets the title while the title is still the file name's stem.
// - An "**Attendees:**" line anywhere replaces the attendees.
// - "## Notes", "## Transcript", "## Summary", "## Chapters" and "## Article" switch the section
//   (Chapters add to the summary); any other "## " heading starts a section that is not read but
//   kept, heading and lines, for writing the note back.
// - Lines of a section are its content; placeholders and, in the transcript, empty lines are
//   skipped. The first date line outside the sections ("**Date:**" of a meeting note, "*From ["
//   of a reader note) is kept as well.
// The transcript lines become segments; when they give none, the transcript in the note's
// "## Granola Import Data" block does.

std::expected<std::unique_ptr<MeetingTranscript>, QString> MeetingMarkdownWriter::parse(const QString& fileURL)
{
    QFile file(fileURL);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(QStringLiteral("Could not read \"%1\": %2").arg(fileURL, file.errorString()));
    }
    const QByteArray data = file.readAll();
    // readAll returns what it got before a failure, so the error has to be checked afterwards.
    // Without this a partly read note would pass for a whole one, and saving it would lose the
    // rest.
    if (file.error() != QFileDevice::NoError) {
        return std::unexpected(QStringLiteral("Could not read \"%1\": %2").arg(fileURL, file.errorString()));
    }
    // Stateless makes a sequence cut off at the end of the file an error instead of input still
    // awaited. The note is refused rather than read with replacement characters that a later save
    // would write into it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError()) {
        return std::unexpected(QStringLiteral("The file \"%1\" is not valid UTF-8 text.").arg(fileURL));
    }

    enum class Frontmatter { notSeen, open, closed };
    enum class Section { none, notes, transcript, summary, chapters, article };

    // The whole line has to match, in this case and without trailing spaces. A heading such as "##
    // notes" therefore counts as an unknown section and is kept as it stands.
    static const QHash<QString, Section> knownSections {
        { QStringLiteral("## Notes"), Section::notes },
        { QStringLiteral("## Transcript"), Section::transcript },
        { QStringLiteral("## Summary"), Section::summary },
        { QStringLiteral("## Chapters"), Section::chapters },
        { QStringLiteral("## Article"), Section::article },
    };
    const QString stem = QFileInfo(fileURL).completeBaseName();
    // The stem doubles as the sign that no title has been found yet; a note without a heading
    // keeps it as its title.
    QString title = stem;
    std::optional<QDateTime> startDate;
    std::optional<QString> importedFrom;
    std::optional<QString> sourceURL;
    QList<MeetingAttendee> attendees;
    QString notes;
    QString summary;
    QString article;
    bool sawArticle = false;
    QStringList transcriptLines;
    bool restOfTranscriptPending = false;
    Frontmatter frontmatter = Frontmatter::notSeen;
    Section section = Section::none;
    // Tells the two meanings of Section::none apart: before the first section, where a date line
    // may stand, and inside an unknown section, whose lines are collected.
    bool inUnknownSection = false;
    QStringList keptFrontmatter;
    std::optional<QString> keptDateLine;
    QStringList keptSections;

    const QStringList lines = LineBreaks::split(text);
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString& line = lines[index];
        if (index == 0 && line == QStringLiteral("---")) {
            frontmatter = Frontmatter::open;
            continue;
        }
        if (frontmatter == Frontmatter::open) {
            if (line == QStringLiteral("---")) {
                frontmatter = Frontmatter::closed;
                continue;
            }
            // Each line is kept, including those interpreted below, so that rendering can repeat
            // the block unchanged together with the keys that are not read here.
            keptFrontmatter << line;
            if (line.startsWith(QStringLiteral("imported_from:"))) {
                importedFrom = line.mid(14).trimmed();
            } else if (line.startsWith(QStringLiteral("source:"))) {
                sourceURL = line.mid(7).trimmed();
            } else if (line.startsWith(QStringLiteral("date:"))) {
                // A value that cannot be read leaves the start empty, which lets the note's own
                // date line supply it after the walk.
                startDate = parseFrontmatterDate(line.mid(5).trimmed());
            } else if (line.startsWith(QStringLiteral("attendees:"))) {
                attendees = parseFrontmatterAttendees(line.mid(10));
            }
            continue;
        }
        const auto known = knownSections.find(line);
        // This comes before the title and attendee checks because those end the pass with
        // continue; a "# " or "**Attendees:**" line inside an unknown section would otherwise be
        // missing from the kept text.
        if (inUnknownSection && known == knownSections.end()) {
            keptSections << line;
        }
        if (line.startsWith(QStringLiteral("# ")) && title == stem) {
            title = line.mid(2);
            continue;
        }
        if (line.startsWith(QStringLiteral("**Attendees:**"))) {
            attendees = parseInlineAttendees(line.mid(14));
            continue;
        }
        if (known != knownSections.end()) {
            section = *known;
            sawArticle = sawArticle || section == Section::article;
            inUnknownSection = false;
            continue;
        }
        if (line.startsWith(QStringLiteral("## "))) {
            section = Section::none;
            // When an unknown section directly follows another, its heading has already been kept
            // by the check further up. Adding it only on entry avoids writing it twice.
            if (!inUnknownSection) {
                inUnknownSection = true;
                keptSections << line;
            }
            continue;
        }
        switch (section) {
        case Section::notes:
            if (line != QStringLiteral("*No notes.*") && line != QStringLiteral("*No notes yet.*")) {
                appendLine(notes, line);
            }
            break;
        case Section::transcript:
            if (line == restWillFollowLine()) {
                restOfTranscriptPending = true;
            } else if (line != QStringLiteral("*No transcript yet.*") && !line.isEmpty()) {
                transcriptLines << line;
            }
            break;
        case Section::summary:
        case Section::chapters:
            appendLine(summary, line);
            break;
        case Section::article:
            appendLine(article, line);
            break;
        case Section::none:
            if (!inUnknownSection && !keptDateLine
                && (line.startsWith(QStringLiteral("**Date:**")) || line.startsWith(QStringLiteral("*From [")))) {
                keptDateLine = line;
            }
            break;
        }
    }
    // The renderers add an empty line of their own after the kept sections, so keeping the old
    // ones would let the note grow with repeated saves.
    while (!keptSections.isEmpty() && keptSections.last().isEmpty()) {
        keptSections.removeLast();
    }

    // Without a frontmatter date, the note's own date line ("**Date:** start — end") gives it.
    std::optional<QDateTime> endDate;
    // Only this path yields an end date: a start from the frontmatter leaves the end empty. A
    // reader note's "*From [" line is kept but not read as a date.
    if (!startDate && keptDateLine && keptDateLine->startsWith(QStringLiteral("**Date:** "))) {
        const auto read = readDateLine(keptDateLine->mid(10));
        startDate = read.first;
        endDate = read.second;
    }
    auto transcript = std::make_unique<MeetingTranscript>(title, startDate.value_or(QDateTime::currentDateTimeUtc()));
    transcript->setEndDate(endDate);
    transcript->setNotes(notes.trimmed());
    transcript->setAttendees(attendees);
    const QString trimmedSummary = summary.trimmed();
    // A blank summary becomes none, so a "## Summary" heading with nothing under it is not written
    // back.
    transcript->setSummary(trimmedSummary.isEmpty() ? std::nullopt : std::optional<QString>(trimmedSummary));
    // A reader note stays one, also with an empty article.
    const QString trimmedArticle = article.trimmed();
    transcript->setArticleBody(
        sawArticle || !trimmedArticle.isEmpty() ? std::optional<QString>(trimmedArticle) : std::nullopt);
    transcript->importedFrom = importedFrom;
    transcript->sourceURL = sourceURL;
    QList<TranscriptSegment> segments = parseTranscriptSegments(transcriptLines);
    if (segments.isEmpty()) {
        // The search runs over the raw text of the note, because the import block belongs to an
        // unknown section and is not among the transcript lines.
        segments = extractGranolaTranscriptFallback(text);
    }
    transcript->setSegments(std::move(segments));
    transcript->keptFrontmatter = keptFrontmatter;
    transcript->keptDateLine = keptDateLine;
    transcript->keptSections = keptSections;
    transcript->restOfTranscriptPending = restOfTranscriptPending;
    return transcript;
}

// An internet date-time with a zone designator, with or without fractional seconds.
std::optional<QDateTime> MeetingMarkdownWriter::parseFrontmatterDate(const QString& value)
{
    // The zone is required, so a time without one is refused rather than taken as local time. The
    // fraction is captured apart from the rest because its length varies.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d+))?(Z|[+-]\\d{2}:\\d{2})$"));
    const QString text = stripWrappingQuotes(value.trimmed());
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // Brings the fraction to exactly three digits by padding and cutting, not rounding: "5"
    // becomes "500", "123456" becomes "123", and a missing one becomes "000".
    const QString fraction = QString(match.captured(2) + QStringLiteral("000")).left(3);
    const QDateTime date
        = QDateTime::fromString(match.captured(1) + u'.' + fraction + match.captured(3), Qt::ISODateWithMs);
    // The pattern checks only the shape; a month 13 or a day 40 gets through it and is caught
    // here.
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date.toUTC();
}

QList<MeetingAttendee> MeetingMarkdownWriter::parseFrontmatterAttendees(const QString& value)
{
    QString text = value.trimmed();
    // The brackets of a list are optional, so "[Ann, Bob]" and "Ann, Bob" give the same attendees.
    if (text.startsWith(u'[') && text.endsWith(u']') && text.size() >= 2) {
        text = text.mid(1, text.size() - 2);
    }
    return parseDelimitedAttendees(text);
}

QList<MeetingAttendee> MeetingMarkdownWriter::parseInlineAttendees(const QString& value)
{
    return parseDelimitedAttendees(value.trimmed());
}

// Names are compared in lower case and the first spelling wins, with the order kept: "Ann, ann, ,
// Bob" gives Ann and Bob.
QList<MeetingAttendee> MeetingMarkdownWriter::parseDelimitedAttendees(const QString& value)
{
    const QLocale locale = QLocale::system();
    QList<MeetingAttendee> attendees;
    QStringList taken;
    for (const QString& field : splitCSVLike(value)) {
        const QString name = stripWrappingQuotes(field).trimmed();
        if (name.isEmpty()) {
            continue;
        }
        const QString folded = locale.toLower(name);
        if (taken.contains(folded)) {
            continue;
        }
        taken << folded;
        attendees << MeetingAttendee { name, false };
    }
    return attendees;
}

// Splits at commas outside double quotes: "Lee, Ann", Bob gives two fields when the first name is
// quoted. The quotes stay in the field, for stripWrappingQuotes to remove. An unclosed quote makes
// the rest of the text one field.
QStringList MeetingMarkdownWriter::splitCSVLike(const QString& value)
{
    QStringList fields;
    QString field;
    bool inQuotes = false;
    bool escaped = false;
    for (const QChar c : value) {
        // The character after a backslash is taken literally and the backslash is dropped, so an
        // escaped quote does not open or close a quoted part and an escaped comma does not split.
        if (escaped) {
            field += c;
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c == u'"') {
            field += c;
            inQuotes = !inQuotes;
        } else if (c == u',' && !inQuotes) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty()) {
        fields << field;
    }
    return fields;
}

QString MeetingMarkdownWriter::stripWrappingQuotes(const QString& value)
{
    const QString text = value.trimmed();
    // The length check keeps a lone quote mark from counting as both the opening and the closing
    // one.
    if (text.size() > 1 && text.startsWith(u'"') && text.endsWith(u'"')) {
        QString inner = text.mid(1, text.size() - 2);
        inner.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        inner.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        return inner;
    }
    return text;
}

QList<TranscriptSegment> MeetingMarkdownWriter::parseTranscriptSegments(const QStringList& lines)
{
    QList<TranscriptSegment> segments;
    bool sawSpeakerLine = false;
    for (const QString& raw : lines) {
        const QString line = trimMarkdownLineBreak(raw.trimmed());
        if (line.isEmpty()) {
            continue;
        }
        if (const auto parsed = parseSpeakerLine(line)) {
            // A line with a time keeps it and is given 30 seconds. One without gets a five-second
            // slot by its position, so the third segment runs from 10 to 15; these times give an
            // order, not a measurement.
            const double start = parsed->timestamp ? *parsed->timestamp : 5.0 * static_cast<double>(segments.size());
            const double end = start + (parsed->timestamp ? 30.0 : 5.0);
            segments << TranscriptSegment::make(speakerLabel(parsed->speakerName), start, end, parsed->text);
            sawSpeakerLine = true;
            continue;
        }
        // Once a speaker is known, a line without one continues that speaker's text, which brings
        // back spoken text that was written over several lines. The flag is set only after a
        // segment was added, so last() has something to refer to.
        if (sawSpeakerLine) {
            QString& last = segments.last().text;
            if (!last.isEmpty()) {
                last += u'\n';
            }
            last += line;
        } else {
            // Before any speaker line, each line becomes a segment of its own under the unnamed
            // remote speaker, so plain text still gives a transcript.
            const double start = 5.0 * static_cast<double>(segments.size());
            segments << TranscriptSegment::make(SpeakerLabel::remote(), start, start + 5.0, line);
        }
    }
    return segments;
}

std::optional<MeetingMarkdownWriter::ParsedSpeakerLine> MeetingMarkdownWriter::parseSpeakerLine(const QString& line)
{
    const QString stripped = stripListMarker(line);
    // For "**[00:01:05] Ann:** Hello" the prefix gives 65 seconds and leaves "Ann:** Hello", which
    // then splits into "Ann" and "Hello". When nothing after the time looks like a speaker, the
    // whole line is tried below without a time.
    if (const auto prefix = parseTimestampPrefix(stripped)) {
        if (const auto split = parseSpeakerAndText(prefix->second, true)) {
            return ParsedSpeakerLine { split->first, split->second, prefix->first };
        }
    }
    // The bold form is tried first and the looser plain colon second, since ordinary sentences
    // contain colons too.
    for (const bool plainColon : { false, true }) {
        if (const auto split = parseSpeakerAndText(stripped, plainColon)) {
            return ParsedSpeakerLine { split->first, split->second, std::nullopt };
        }
    }
    return std::nullopt;
}

QString MeetingMarkdownWriter::stripListMarker(const QString& line)
{
    const QString text = line.trimmed();
    // The space is part of the marker, so the "**" that opens a bold speaker name is not mistaken
    // for a bullet.
    if (text.startsWith(QStringLiteral("- ")) || text.startsWith(QStringLiteral("* "))) {
        return text.mid(2).trimmed();
    }
    return text;
}

QString MeetingMarkdownWriter::trimMarkdownLineBreak(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace()) {
        --end;
    }
    // Two or more trailing spaces are a Markdown line break and are removed together; a single one
    // is left in place.
    return line.size() - end >= 2 ? line.left(end) : line;
}

std::optional<std::pair<double, QString>> MeetingMarkdownWriter::parseTimestampPrefix(const QString& line)
{
    qsizetype begin = -1;
    if (line.startsWith(QStringLiteral("**["))) {
        begin = 3;
    } else if (line.startsWith(u'[')) {
        begin = 1;
    } else {
        return std::nullopt;
    }
    // The time ends at the first closing bracket. In the bold form the opening "**" goes with the
    // prefix, so the remaining text has only the closing one.
    const qsizetype close = line.indexOf(u']', begin);
    if (close < 0) {
        return std::nullopt;
    }
    const auto seconds = parseTimestamp(line.mid(begin, close - begin));
    if (!seconds) {
        return std::nullopt;
    }
    return std::pair { *seconds, line.mid(close + 1).trimmed() };
}

// Reads minutes and seconds or hours, minutes and seconds: "02:05" is 125 and "1:02:03" is 3723.
// Parts are not limited to 59, so "90:00" is 5400.
std::optional<double> MeetingMarkdownWriter::parseTimestamp(const QString& text)
{
    const QStringList parts = text.split(u':', Qt::SkipEmptyParts);
    if (parts.size() != 2 && parts.size() != 3) {
        return std::nullopt;
    }
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    QList<double> values;
    for (const QString& part : parts) {
        if (!number.match(part).hasMatch()) {
            return std::nullopt;
        }
        values << part.toDouble();
    }
    if (values.size() == 2) {
        return values[0] * 60 + values[1];
    }
    return values[0] * 3600 + values[1] * 60 + values[2];
}

std::optional<std::pair<QString, QString>> MeetingMarkdownWriter::parseSpeakerAndText(
    const QString& line, bool allowsPlainColon)
{
    const QString text = line.trimmed();
    const QString bold = QStringLiteral(":**");
    // A line that opens in bold has to close with ":**". Otherwise the answer is none and no plain
    // colon is tried, so "**Note** at 10:30" does not produce a speaker called "**Note** at 10".
    if (text.startsWith(QStringLiteral("**"))) {
        const QString rest = text.mid(2);
        const qsizetype at = rest.indexOf(bold);
        if (at < 0) {
            return std::nullopt;
        }
        return normalizedSpeakerAndText(rest.left(at), rest.mid(at + bold.size()));
    }
    // Reached by lines whose opening "**" went away with the time prefix.
    if (const qsizetype at = text.indexOf(bold); at >= 0) {
        return normalizedSpeakerAndText(text.left(at), text.mid(at + bold.size()));
    }
    if (allowsPlainColon) {
        const qsizetype at = text.indexOf(u':');
        // Only this form checks the name, because here the colon is the sole sign of a speaker.
        // The first colon splits, so later ones stay in the spoken text.
        if (at >= 0 && isPlausibleSpeakerName(text.left(at))) {
            return normalizedSpeakerAndText(text.left(at), text.mid(at + 1));
        }
    }
    return std::nullopt;
}

std::optional<std::pair<QString, QString>> MeetingMarkdownWriter::normalizedSpeakerAndText(
    const QString& speakerName, const QString& text)
{
    QString name = speakerName.trimmed();
    while (name.startsWith(u'*')) {
        name.remove(0, 1);
    }
    while (name.endsWith(u'*')) {
        name.chop(1);
    }
    const QString spoken = trimMarkdownLineBreak(text.trimmed());
    // Both halves are needed: "Ann:" with nothing after it is no speaker line, and
    // parseTranscriptSegments then treats it as ordinary text.
    if (name.isEmpty() || spoken.isEmpty()) {
        return std::nullopt;
    }
    return std::pair { name, spoken };
}

bool MeetingMarkdownWriter::isPlausibleSpeakerName(const QString& name)
{
    const QString text = name.trimmed();
    // Counts characters as a reader sees them, so accents and joined emoji do not use up the limit
    // of 80.
    const qsizetype length = GraphemeClusters::count(text);
    if (length < 1 || length > 80) {
        return false;
    }
    bool hasLetterOrNumber = false;
    for (const char32_t c : text.toUcs4()) {
        if (LineBreaks::isLineBreak(c) || QStringView(u"{}[]()<>/\\|").contains(QChar(c))) {
            return false;
        }
        hasLetterOrNumber = hasLetterOrNumber || QChar::isLetterOrNumber(c);
    }
    // More than six words before the colon is taken as a sentence rather than a name.
    if (text.split(u' ', Qt::SkipEmptyParts).size() > 6) {
        return false;
    }
    return hasLetterOrNumber;
}

// Upper and lower case make no difference for the fixed words: "Me" and "YOU" are the user,
// "Others" is the remote side without a name. Any other name becomes a named remote speaker in its
// original spelling.
SpeakerLabel MeetingMarkdownWriter::speakerLabel(const QString& name)
{
    const QString trimmed = name.trimmed();
    const QString lower = trimmed.toLower();
    if (lower == QStringLiteral("me") || lower == QStringLiteral("you")) {
        return SpeakerLabel::me();
    }
    if (lower == QStringLiteral("others") || lower == QStringLiteral("other")) {
        return SpeakerLabel::remote();
    }
    return SpeakerLabel::remote(trimmed);
}

QList<TranscriptSegment> MeetingMarkdownWriter::extractGranolaTranscriptFallback(const QString& text)
{
    const qsizetype section = text.indexOf(QStringLiteral("## Granola Import Data"));
    if (section < 0) {
        return {};
    }
    const QString opening = QStringLiteral("```json");
    // Searching from the heading onwards passes over JSON blocks that stand earlier in the note.
    const qsizetype open = text.indexOf(opening, section);
    if (open < 0) {
        return {};
    }
    const qsizetype bodyStart = open + opening.size();
    const qsizetype close = text.indexOf(QStringLiteral("```"), bodyStart);
    if (close < 0) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(text.mid(bodyStart, close - bodyStart).trimmed().toUtf8());
    if (!document.isObject()) {
        return {};
    }
    const QJsonObject root = document.object();
    // Places where the transcript may sit, in order of preference. The first one that gives text
    // is used and the others are not merged in.
    const QList<QStringList> paths {
        { QStringLiteral("detail_note"), QStringLiteral("transcript") },
        { QStringLiteral("transcript") },
        { QStringLiteral("document"), QStringLiteral("transcript") },
        { QStringLiteral("metadata"), QStringLiteral("transcript") },
    };
    for (const QStringList& path : paths) {
        const QString transcript = GranolaImporter::extractTranscript(value(root, path)).trimmed();
        if (!transcript.isEmpty()) {
            // The extracted text runs through the same parser as a written transcript, so its
            // speaker lines and times are read by the same rules.
            return parseTranscriptSegments(LineBreaks::split(transcript));
        }
    }
    return {};
}

// Follows the keys one level at a time. A missing key, or a step that is not an object, gives
// Undefined, while a null stored at the end of the path comes back as null.
QJsonValue MeetingMarkdownWriter::value(const QJsonObject& object, const QStringList& path)
{
    QJsonValue current = object;
    for (const QString& key : path) {
        if (!current.isObject() || !current.toObject().contains(key)) {
            return QJsonValue(QJsonValue::Undefined);
        }
        current = current.toObject().value(key);
    }
    return current;
}
