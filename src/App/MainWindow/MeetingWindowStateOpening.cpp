// Opening notes, pages, dossiers, lists and the dashboard in tabs, and resolving wikilinks.
#include "App/MainWindow/MeetingWindowState.h"

#include "Indexing/IndexEntryFile.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/NoteFileReader.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/UnicodeText.h"
#include "Wiki/GeneratedWikiPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

// The line goes out by byte count through fwrite rather than as a printf format, so a percent sign
// in a file name is printed as it stands. The flush makes it show at once even when standard
// output is a pipe.
void MeetingWindowState::writeFailureLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// The tab joins the list before it is selected, because the selection names it by id. No search
// for an equal tab happens here: callers that want one tab per item call selectIndexTabShowing
// first.
void MeetingWindowState::appendIndexTab(NavTabContent content)
{
    auto tab = std::make_shared<OpenIndexTab>(std::move(content));
    auto appended = indexTabs_;
    appended.append(tab);
    setIndexTabs(appended);
    setSelectedSurface(MeetingSurface::indexTab(tab->id()));
}

// The first tab that matches wins. A true result tells the caller to stop, so an item that is
// already open is brought forward without being read from disk again.
bool MeetingWindowState::selectIndexTabShowing(const std::function<bool(const NavTabContent&)>& matches)
{
    for (const auto& tab : indexTabs_) {
        if (matches(tab->content())) {
            setSelectedSurface(MeetingSurface::indexTab(tab->id()));
            return true;
        }
    }
    return false;
}

namespace {

QString quoted(const QString& path)
{
    return QStringLiteral("\u201C") + QFileInfo(path).fileName() + QStringLiteral("\u201D");
}

using Opening = OpenMeetingTab::Opening;

// The reason follows a full stop, so it has to read as a sentence of its own. The empty last field
// means that no other encoding is offered, unlike the result of notUtf8Opening for non-binary
// files.
Opening failedOpening(const QString& path, const QString& reason)
{
    return Opening { Opening::Kind::failed, quoted(path) + QStringLiteral(" could not be opened. ") + reason, {},
        std::nullopt };
}

Opening loadingOpening(const QString& path, qint64 size)
{
    return Opening { Opening::Kind::loading,
        QStringLiteral("Opening ") + quoted(path) + QStringLiteral(" (") + NoteFileReader::sizeText(size)
            + QStringLiteral(")\u2026"),
        {}, std::nullopt };
}

// A tab over the file that is not in the editor: its transcript holds only the file's name.
std::shared_ptr<OpenMeetingTab> tabNotInTheEditor(const QString& path, const Opening& opening)
{
    // The name drops just the last suffix: “sync.v2.md” gives “sync.v2”. The time is a filler and
    // says nothing about the file.
    auto placeholder
        = std::make_shared<MeetingTranscript>(QFileInfo(path).completeBaseName(), QDateTime::currentDateTimeUtc());
    auto tab = std::make_shared<OpenMeetingTab>(std::move(placeholder), path);
    // The opening marks the tab as standing outside the editor. openReadOnly and the callback in
    // readNoteStart both leave a tab without one alone.
    tab->setOpening(opening);
    return tab;
}

// What the tab says about a file that is not UTF-8 text.
Opening notUtf8Opening(const QString& path, const NoteFileReader::Start& start)
{
    if (start.kind == NoteFileReader::Kind::binary) {
        return Opening { Opening::Kind::failed,
            quoted(path) + QStringLiteral(" is not a text note: it holds binary data."), {}, std::nullopt };
    }
    // The encoding goes into the message and also into the last field, where it can be handed back
    // to openReadOnly. `arg` applies to the second literal alone, so a “%1” in the file name is
    // not replaced.
    return Opening { Opening::Kind::failed,
        quoted(path)
            + QStringLiteral(" is not valid UTF-8 text. It looks like %1 text, which can be shown read-only.")
                  .arg(start.encoding),
        {}, start.encoding };
}

// What the tab shows once the first part of a note is read.
Opening readOpening(const QString& path, const std::expected<NoteFileReader::Start, QString>& read)
{
    // A read error is settled first, then bytes that are not text; the remarks below apply to
    // readable text alone.
    if (!read) {
        return failedOpening(path, read.error());
    }
    if (read->kind != NoteFileReader::Kind::text) {
        return notUtf8Opening(path, *read);
    }
    // Each remark has its own condition, so a note can collect none, one or several, joined by
    // spaces. A large UTF-8 note that was cut short gets the first and the third.
    QStringList said;
    if (read->fileSize > NoteFileReader::editableBytes) {
        said << QStringLiteral("This note is %1; it opens read-only here.")
                    .arg(NoteFileReader::sizeText(read->fileSize));
    }
    if (read->encoding != QStringLiteral("UTF-8")) {
        said << QStringLiteral("Shown read-only as %1 text.").arg(read->encoding);
    }
    if (!read->isWhole) {
        // The size named here is that of the text in hand, measured as UTF-8, and not the size of
        // the file.
        said << QStringLiteral("Only its first %1 are shown.")
                    .arg(NoteFileReader::sizeText(qint64(read->text.toUtf8().size())));
    }
    return Opening { Opening::Kind::readOnly, said.join(u' '), read->text, std::nullopt };
}

} // namespace

// Every path through here ends with a tab selected or the table opened, also when the note cannot
// be read: then the tab itself tells the reason. The size decides the route before any content is
// read, so a large file does not hold up the main thread.
void MeetingWindowState::openFile(const QString& url)
{
    // The suffix is lowered first, so “List.CSV” goes to the table as well.
    if (QFileInfo(url).suffix().toLower() == QStringLiteral("csv")) {
        openAirtableTable(url);
        return;
    }
    // Paths are compared as plain strings, so two spellings of one file count as different. A
    // match keeps the open tab with its unsaved edits instead of reading the file again.
    for (const auto& tab : tabs_) {
        if (tab->fileURL() == url) {
            selectTab(tab->id());
            return;
        }
    }
    const QString failure
        = QStringLiteral("MeetingWindowState: failed to load ") + QFileInfo(url).fileName() + QStringLiteral(": ");
    // A note that the editor cannot take in one frame, or that cannot be read at all, opens a tab
    // that says so; a large one is read on a worker meanwhile.
    const auto size = NoteFileReader::size(url);
    if (!size) {
        writeFailureLine(failure + size.error());
        appendNoteTab(url, failedOpening(url, size.error()));
        return;
    }
    // A note of exactly `editableBytes` still goes to the editor; one byte more sends it to the
    // worker.
    if (*size > NoteFileReader::editableBytes) {
        // The loading tab is in place and selected before the read starts, so its result has a tab
        // to arrive in.
        auto tab = appendNoteTab(url, loadingOpening(url, *size));
        readNoteStart(tab, {});
        return;
    }
    auto read = readNoteTab(url);
    if (!read) {
        writeFailureLine(failure + read.error());
        // (the file is small: a second look says why)
        const auto start = NoteFileReader::readStart(url, NoteFileReader::editableBytes);
        // There are three outcomes. Bytes that are not text get the encoding message; readable
        // text that failed to parse shows the error of the first attempt; a second read that fails
        // as well shows its own error.
        appendNoteTab(url,
            start && start->kind != NoteFileReader::Kind::text
                ? notUtf8Opening(url, *start)
                : failedOpening(url, start ? read.error() : start.error()));
        return;
    }
    auto tab = std::move(*read);
    auto appended = tabs_;
    appended.append(tab);
    setTabs(appended);
    selectTab(tab->id());
    callRecordingStateChanged();
}

// Builds the tab and adds it in the same order as openFile does for an editable note: list,
// selection, then callRecordingStateChanged. The tab is returned so that a read can be started for
// it.
std::shared_ptr<OpenMeetingTab> MeetingWindowState::appendNoteTab(
    const QString& url, const OpenMeetingTab::Opening& opening)
{
    auto tab = tabNotInTheEditor(url, opening);
    auto appended = tabs_;
    appended.append(tab);
    setTabs(appended);
    selectTab(tab->id());
    callRecordingStateChanged();
    return tab;
}

// Reads the file of a tab outside the editor once more, in the encoding given. A tab without an
// opening is refused, which keeps an editable note from being replaced by a read-only view.
void MeetingWindowState::openReadOnly(const std::shared_ptr<OpenMeetingTab>& tab, const QString& encoding)
{
    if (!tab || !tab->fileURL() || !tab->opening()) {
        return;
    }
    // The message changes to loading before the worker starts, so the earlier failure text does
    // not stay on screen during the read.
    setNoteOpening(tab,
        Opening { Opening::Kind::loading,
            QStringLiteral("Opening ") + quoted(*tab->fileURL()) + QStringLiteral(" as %1 text\u2026").arg(encoding),
            {}, std::nullopt });
    readNoteStart(tab, encoding);
}

// The tab must have a file path, since it is used unchecked; the callers make sure of that. At
// most `shownBytes` are asked for, whatever the size of the file, and the result comes back
// through setNoteOpening.
void MeetingWindowState::readNoteStart(const std::shared_ptr<OpenMeetingTab>& tab, const QString& encoding)
{
    const QString path = *tab->fileURL();
    // A weak pointer lets a tab closed during the read be freed, and its late result is dropped.
    const std::weak_ptr<OpenMeetingTab> weak = tab;
    // Path and encoding are captured by value because the worker runs on after this call has
    // returned.
    auto read = QtConcurrent::run(BackgroundWork::pool(),
        [path, encoding] { return NoteFileReader::readStart(path, NoteFileReader::shownBytes, encoding); });
    FutureCallback::whenFinished(
        read, this, [this, weak, path](QFuture<std::expected<NoteFileReader::Start, QString>> done) {
            const auto tab = weak.lock();
            // The result counts only if the tab still exists, is still outside the editor and
            // still stands for the path that was read. A tab moved to another file in the meantime
            // keeps what it shows.
            if (!tab || !tab->opening() || tab->fileURL() != path) {
                return;
            }
            const auto start = FutureCallback::resultOf(done);
            // Two layers are unpacked here: the outer one is empty when the work gave no result,
            // the inner one holds either the text or the read error.
            if (!start) {
                setNoteOpening(tab, failedOpening(path, QStringLiteral("The read did not finish.")));
                return;
            }
            // The error is printed here and then still passed to readOpening, which turns it into
            // the failure text in the tab.
            if (!*start) {
                writeFailureLine(QStringLiteral("MeetingWindowState: failed to load ") + QFileInfo(path).fileName()
                    + QStringLiteral(": ") + start->error());
            }
            setNoteOpening(tab, readOpening(path, *start));
        });
}

void MeetingWindowState::setNoteOpening(
    const std::shared_ptr<OpenMeetingTab>& tab, const OpenMeetingTab::Opening& opening)
{
    // An equal opening sends no signal, so listeners hear of real changes alone.
    if (tab->opening() == opening) {
        return;
    }
    tab->setOpening(opening);
    Q_EMIT noteOpeningChanged(tab->id());
}

// If the page cannot be loaded no tab is added; the printed line is the only trace.
void MeetingWindowState::openGeneratedWikiPage(const QString& url)
{
    const bool selected = selectIndexTabShowing([&url](const NavTabContent& content) {
        const auto* page = content.as<NavTabContent::GeneratedWikiPageContent>();
        return page != nullptr && page->page.url == url;
    });
    if (selected) {
        return;
    }
    if (auto content = loadGeneratedWikiPageContent(url)) {
        appendIndexTab(std::move(*content));
    }
}

void MeetingWindowState::openIndexEntry(const IndexKind& kind, const QString& slug)
{
    const bool selected = selectIndexTabShowing([&](const NavTabContent& content) {
        const auto* entry = content.as<NavTabContent::IndexEntryContent>();
        // Kind and slug are compared together, as the same slug may occur under two kinds.
        return entry != nullptr && entry->kind.rawValue == kind.rawValue && entry->slug == slug;
    });
    if (selected) {
        return;
    }
    if (auto content = loadIndexEntryContent(kind, slug)) {
        appendIndexTab(std::move(*content));
    }
}

// The tab carries just the kind and nothing is read here, so there is no failure to handle.
void MeetingWindowState::openIndexList(const IndexKind& kind)
{
    const bool selected = selectIndexTabShowing([&kind](const NavTabContent& content) {
        const auto* list = content.as<NavTabContent::IndexListContent>();
        return list != nullptr && list->kind.rawValue == kind.rawValue;
    });
    if (!selected) {
        appendIndexTab(NavTabContent::indexList(kind));
    }
}

void MeetingWindowState::openSecondBrain()
{
    const bool selected = selectIndexTabShowing(
        [](const NavTabContent& content) { return content.as<NavTabContent::SecondBrainContent>() != nullptr; });
    if (selected) {
        return;
    }
    // The folders are loaded before the tab is added, so that the dashboard does not open over an
    // older listing.
    loadGeneratedWikiFolders();
    appendIndexTab(NavTabContent::secondBrain());
}

// No search for an open tab is made: asking twice for the same meeting gives two tabs.
void MeetingWindowState::openMeetingInNewIndexTab(const QString& relativePath)
{
    if (auto content = loadMeetingContent(relativePath)) {
        appendIndexTab(std::move(*content));
    }
}

std::optional<NavTabContent> MeetingWindowState::loadGeneratedWikiPageContent(const QString& url)
{
    auto page = GeneratedWikiPaths::readPage(url);
    if (!page) {
        writeFailureLine(QStringLiteral("MeetingWindowState: failed to load generated wiki page ")
            + QFileInfo(url).fileName() + QStringLiteral(": ") + page.error());
        return std::nullopt;
    }
    return NavTabContent::generatedWikiPage(std::move(*page));
}

std::optional<NavTabContent> MeetingWindowState::loadIndexEntryContent(const IndexKind& kind, const QString& slug)
{
    const QString failure
        = QStringLiteral("MeetingWindowState: failed to load index entry ") + slug + QStringLiteral(": ");
    // Slugs come from page and dossier text: one that names another folder stays unread.
    if (slug.contains(u'/') || slug == QStringLiteral(".") || slug == QStringLiteral("..")) {
        writeFailureLine(failure + QStringLiteral("The name is not a dossier in the archive."));
        return std::nullopt;
    }
    auto entry = IndexEntryFile::read(MarkdownArchivePaths::entryURL(saveDirectory(), kind, slug));
    if (!entry) {
        writeFailureLine(failure + entry.error());
        return std::nullopt;
    }
    return NavTabContent::indexEntry(kind, slug, std::move(*entry));
}

std::optional<NavTabContent> MeetingWindowState::loadMeetingContent(const QString& relativePath)
{
    // Paths come from page and dossier text: one that leaves the archive opens nothing.
    if (QDir::isAbsolutePath(relativePath)) {
        return std::nullopt;
    }
    const QString root = QDir::cleanPath(saveDirectory());
    // Cleaning resolves the “..” parts before the check below. With root “/notes”, “a/../b.md”
    // becomes “/notes/b.md” and passes, while “a/../../b.md” becomes “/b.md” and is turned away.
    const QString file = QDir::cleanPath(root + u'/' + relativePath);
    // The slash after the root matters: without it “/notes-old/b.md” would count as lying inside
    // “/notes”.
    if (!file.startsWith(root + u'/')) {
        return std::nullopt;
    }
    if (!QFileInfo::exists(file)) {
        return std::nullopt;
    }
    // A note larger than the editor takes is shown read-only once its first part is read.
    if (const auto size = NoteFileReader::size(file); size && *size > NoteFileReader::editableBytes) {
        // The reader holds the tab weakly, so the content returned below is what keeps it alive
        // until the text arrives. If the size could not be read, control goes on to readNoteTab,
        // whose error is printed.
        auto tab = tabNotInTheEditor(file, loadingOpening(file, *size));
        readNoteStart(tab, {});
        return NavTabContent::meeting(std::move(tab));
    }
    auto read = readNoteTab(file);
    if (!read) {
        writeFailureLine(QStringLiteral("MeetingWindowState: failed to load meeting ") + relativePath
            + QStringLiteral(": ") + read.error());
        return std::nullopt;
    }
    auto tab = std::move(*read);
    return NavTabContent::meeting(std::move(tab));
}

// Each archive is tried completely before the next: first by page name, then by metadata. A
// metadata match in an earlier archive therefore beats a page of that very name in a later one.
std::optional<QString> MeetingWindowState::resolveGeneratedWikilink(const QString& slug)
{
    for (const QString& root : generatedWikiArchiveCandidates()) {
        if (auto page = GeneratedWikiPaths::findPage(root, slug)) {
            return page;
        }
        if (auto page = findGeneratedWikiPageByMetadata(root, slug)) {
            return page;
        }
    }
    return std::nullopt;
}

std::optional<QString> MeetingWindowState::findGeneratedWikiPageByMetadata(
    const QString& archiveRoot, const QString& slug)
{
    // The link and every candidate pass through the same slug function, so they are compared in
    // one form.
    const QString target = MarkdownArchivePaths::slugForIndexEntry(slug);
    const QDir wikis(GeneratedWikiPaths::root(archiveRoot));
    // The order decides when several folders hold a match: a meeting page is found before a
    // person's page. Within one folder the entries are unsorted, so no order is promised there.
    static const QStringList searchedFolders { QStringLiteral("meetings"), QStringLiteral("people"),
        QStringLiteral("companies"), QStringLiteral("concepts"), QStringLiteral("topics"), QStringLiteral("claims") };
    for (const QString& folder : searchedFolders) {
        const QFileInfoList entries
            = QDir(wikis.filePath(folder))
                  .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            // A file called just “.md” has no name and is skipped, as are names starting with an
            // underscore. The suffix test minds case, so “Ada.MD” is skipped too.
            if (name.size() <= 3 || !name.endsWith(QStringLiteral(".md")) || name.startsWith(u'_')) {
                continue;
            }
            // A page that cannot be read is passed over, so one bad file does not end the search.
            // A slug without a match costs a read of every page in these folders.
            const auto page = GeneratedWikiPaths::readPage(entry.filePath());
            if (!page) {
                continue;
            }
            // A page answers to its file name, its title, its aliases and the meetings it came
            // from. Any of them leads to the same path, so their order has no effect.
            QStringList candidates { name.chopped(3), page->title };
            if (page->sourceMeetingPath) {
                candidates << sourcePathCandidates(*page->sourceMeetingPath);
            }
            candidates << aliases(page->body);
            for (const QString& path : sourceMeetingPaths(page->body)) {
                candidates << sourcePathCandidates(path);
            }
            for (const QString& candidate : candidates) {
                if (MarkdownArchivePaths::slugForIndexEntry(candidate) == target) {
                    return entry.filePath();
                }
            }
        }
    }
    return std::nullopt;
}

// ---- Lookup keys of a page body -----------------------------------------------------------------

namespace {

// Paths in a page may be written as code, so “ `meetings/sync.md` ” has to lose its backquotes
// along with the spaces.
bool isSpaceOrBackquote(QChar c)
{
    return c.isSpace() || c == u'`';
}

// The list items after the first line that is `heading` once spaces and tabs are trimmed, up to
// the next "## " line; each item trimmed by `strip`.
template <class Predicate> QStringList bodyListItems(const QString& body, QStringView heading, Predicate strip)
{
    const QStringList lines = body.split(u'\n');
    qsizetype index = 0;
    // Without the heading this stops at the end of the list; the step past it below then leaves
    // nothing to loop over, and the result is empty.
    while (index < lines.size() && UnicodeText::trimmedBlanks(lines[index]) != heading) {
        ++index;
    }
    QStringList items;
    // The end test looks at the untrimmed line and needs a space after two signs, so neither “###
    // More” nor an indented “## More” ends the list.
    for (++index; index < lines.size() && !lines[index].startsWith(QStringLiteral("## ")); ++index) {
        // Trimming first lets indented items count like the others. An item with no text shrinks
        // to “-” and is left out.
        const QString line = lines[index].trimmed();
        if (line.startsWith(QStringLiteral("- "))) {
            items << UnicodeText::trimmed(line.mid(2), strip);
        }
    }
    return items;
}

} // namespace

QStringList MeetingWindowState::aliases(const QString& body)
{
    return bodyListItems(body, u"## Aliases", [](QChar c) { return c.isSpace(); });
}

QStringList MeetingWindowState::sourceMeetingPaths(const QString& body)
{
    return bodyListItems(body, u"## Source Meetings", isSpaceOrBackquote);
}

// Gives the ways a link may name a meeting file: “`meetings/sync.v2.md`” yields
// “meetings/sync.v2.md”, “sync.v2.md” and “sync.v2”.
QStringList MeetingWindowState::sourcePathCandidates(const QString& path)
{
    const QString trimmed = UnicodeText::trimmed(path, isSpaceOrBackquote);
    // A blank path yields no candidates, so it cannot take part in a comparison.
    if (trimmed.isEmpty()) {
        return {};
    }
    QString component = trimmed;
    // Trailing slashes go first, as the last section of “meetings/sync/” would otherwise be empty.
    while (component.size() > 1 && component.endsWith(u'/')) {
        component.chop(1);
    }
    component = component.section(u'/', -1);
    const qsizetype dot = component.lastIndexOf(u'.');
    // A dot in first place does not start a suffix: “.sync” stays whole, as does a name without a
    // dot.
    const QString stem = dot > 0 ? component.left(dot) : component;
    return { trimmed, component, stem };
}
