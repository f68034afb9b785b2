/*
 * Builds the quick search's list of entries and readies their titles for matching and ordering.
 * The window state is first copied into plain lists (`sources`), from which `snapshot` makes the
 * entries in a fixed order: pages, index entries, then notes. Entries made through the `FormLater`
 * constructor have no search form of their title until `prepare` has run over the complete list,
 * which gives them views into one shared text and their ranks. A list made without page reads can
 * be completed by `withPagesRead`, which relies on the pages standing first and in the same order.
 */
#include "MainWindow/CommandKHaystackEntry.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Support/LocalizedStandardOrder.h"
#include "Wiki/GeneratedWikiPaths.h"

#include <QCollatorSortKey>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// One collator per thread: snapshots may be taken on a worker.
QCollatorSortKey haystackTitleSortKey(const QString& title)
{
    // Sort keys compare meaningfully only when they come from the same collator, so the keys of
    // one ranking have to be made on one thread, as `prepare` does.
    thread_local const QCollator collator = LocalizedStandardOrder::caseInsensitiveCollator();
    return collator.sortKey(title);
}

} // namespace

CommandKHaystackEntry::CommandKHaystackEntry(
    QString title, std::optional<QString> subtitle, QString contentLower, QString dateFolderLower, Kind kind)
    : CommandKHaystackEntry(FormLater {}, std::move(title), std::move(subtitle), std::move(contentLower),
        std::move(dateFolderLower), std::move(kind))
{
    // Read from the member, because the parameter of the same name has been moved from. The string
    // lives behind a shared pointer, so the view into it stays valid when the entry is copied or
    // moved.
    auto text = std::make_shared<QString>(searchForm(this->title));
    titleLower_ = *text;
    titleText_ = std::move(text);
}

// Leaves `titleText_` null and `titleLower_` empty: until `prepare` has run, or both are copied
// from a prepared entry, no query finds the title.
CommandKHaystackEntry::CommandKHaystackEntry(
    FormLater, QString title, std::optional<QString> subtitle, QString contentLower, QString dateFolderLower, Kind kind)
    : title(std::move(title))
    , subtitle(std::move(subtitle))
    , contentLowerUtf8(contentLower.toUtf8())
    , dateFolderLower(std::move(dateFolderLower))
    , kind(std::move(kind))
{
    // the conversion leaves room for three bytes a character
    contentLowerUtf8.squeeze();
}

void CommandKHaystackEntry::prepare(QList<CommandKHaystackEntry>& entries)
{
    // One text for every title instead of a string each: a haystack holds every note, and a
    // search of every entry reads one block of memory. Made at its size (forms of about the
    // titles' length), then squeezed: grown step by step it would leave its smaller copies in the
    // heap.
    qsizetype length = 0;
    // The one added for each title is its closing U+0000.
    for (const CommandKHaystackEntry& entry : std::as_const(entries)) {
        length += entry.title.size() + 1;
    }
    auto text = std::make_shared<QString>();
    text->reserve(length);
    // Offsets rather than views, since appending and squeezing can both move the characters. The
    // views are made once the text is final.
    std::vector<qsizetype> starts;
    starts.reserve(size_t(entries.size()));
    for (const CommandKHaystackEntry& entry : std::as_const(entries)) {
        starts.push_back(text->size());
        text->append(searchForm(entry.title));
        text->append(QChar(u'\0'));
    }
    text->squeeze();
    const std::shared_ptr<const QString> shared = std::move(text);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // An entry ends one before the next start, which leaves out its U+0000. Titles "Ab" and
        // "C" give a text of 5 characters with starts 0 and 3: the ends are 2 and 4, the lengths 2
        // and 1.
        const qsizetype end = (i + 1 < entries.size() ? starts[size_t(i) + 1] : shared->size()) - 1;
        CommandKHaystackEntry& entry = entries[i];
        entry.titleText_ = shared;
        entry.titleLower_ = QStringView(*shared).sliced(starts[size_t(i)], end - starts[size_t(i)]);
    }

    // the keys live only while the ranks are found
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(entries.size()));
    for (const CommandKHaystackEntry& entry : std::as_const(entries)) {
        keys.push_back(haystackTitleSortKey(entry.title));
    }
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Positions are sorted, not entries, so the haystack keeps its order. The sort is not stable,
    // which does no harm: equal keys get the same rank.
    std::sort(order.begin(), order.end(),
        [&keys](qsizetype a, qsizetype b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // The rank grows only where the key changes, so ranks have no gaps: "b", "A", "a" get 1,
        // 0, 0.
        if (i > 0 && keys[size_t(order[i - 1])].compare(keys[size_t(order[i])]) != 0) {
            ++rank;
        }
        entries[order[i]].titleRank = rank;
    }
}

QList<CommandKHaystackEntry> CommandKHaystackEntry::prepared(QList<CommandKHaystackEntry> entries)
{
    prepare(entries);
    return entries;
}

std::shared_ptr<const QString> CommandKHaystackEntry::sharedTitles(const QList<CommandKHaystackEntry>& entries)
{
    if (entries.isEmpty() || !entries.front().titleText_) {
        return nullptr;
    }
    const QString* text = entries.front().titleText_.get();
    // Where the next title has to begin if the entries still follow each other as they were laid
    // out. A swapped, missing or repeated entry breaks the chain.
    const QChar* expected = text->constData();
    for (const CommandKHaystackEntry& entry : entries) {
        if (entry.titleText_.get() != text || entry.titleLower_.data() != expected) {
            return nullptr;
        }
        expected += entry.titleLower_.size() + 1;
    }
    // Catches a list that has lost its last entries. A lone entry with a text of its own fails
    // too, as that text has no U+0000: "ab" leads to offset 3 against a size of 2.
    return expected == text->constData() + text->size() ? entries.front().titleText_ : nullptr;
}

QString CommandKHaystackEntry::idFor(const Kind& kind)
{
    if (const auto* wiki = kind.as<Kind::Wiki>()) {
        return QStringLiteral("wiki-") + wiki->item.fileURL;
    }
    if (const auto* person = kind.as<Kind::Person>()) {
        return QStringLiteral("person-") + person->kind.rawValue + u'-' + person->item.slug;
    }
    if (const auto* meeting = kind.as<Kind::Meeting>()) {
        return QStringLiteral("file-") + meeting->entry.fileURL;
    }
    // Note is the one alternative left here, so the pointer is used unchecked; a new kind needs
    // its own branch above.
    return QStringLiteral("file-") + kind.as<Kind::Note>()->entry.fileURL;
}

bool CommandKHaystackEntry::hasID(QStringView candidate) const
{
    // the prefix, then the payload's part, as `idFor` joins them
    const auto joined = [&candidate](QStringView prefix, QStringView rest) {
        // The sizes are compared first, which turns down other ids cheaply, and `mid` on a view
        // copies nothing.
        return candidate.size() == prefix.size() + rest.size() && candidate.startsWith(prefix)
            && candidate.mid(prefix.size()) == rest;
    };
    if (const auto* wiki = kind.as<Kind::Wiki>()) {
        return joined(u"wiki-", wiki->item.fileURL);
    }
    if (const auto* meeting = kind.as<Kind::Meeting>()) {
        return joined(u"file-", meeting->entry.fileURL);
    }
    if (const auto* note = kind.as<Kind::Note>()) {
        return joined(u"file-", note->entry.fileURL);
    }
    // A person's id has three parts, which `joined` does not take, so here the string is made.
    return candidate == id();
}

QString CommandKHaystackEntry::searchForm(const QString& text)
{
    // Composition comes last so that the result is in NFC: "E" + U+0301 becomes "e" + U+0301, then
    // "é".
    return text.toLower().normalized(QString::NormalizationForm_C);
}

QList<CommandKHaystackEntry> CommandKHaystackEntry::snapshot(const MeetingWindowState& state)
{
    return snapshot(sources(state));
}

CommandKHaystackEntry::Sources CommandKHaystackEntry::sources(const MeetingWindowState& state)
{
    Sources taken;
    taken.generatedWikiFolders = state.generatedWikiFolders();
    taken.historyGroups = state.historyGroups();
    const auto& indexItems = state.indexItems();
    for (auto it = indexItems.cbegin(); it != indexItems.cend(); ++it) {
        // the kind registry is read here, on the main thread
        taken.indexKinds.append({ it.key(), it.key().displayName(), it.value() });
    }
    // Makes the order of the kinds independent of how the state's container iterates.
    std::sort(taken.indexKinds.begin(), taken.indexKinds.end(),
        [](const Sources::IndexKindItems& a, const Sources::IndexKindItems& b) {
            return a.kind.rawValue < b.kind.rawValue;
        });
    return taken;
}

// The entries of the generated pages, folder by folder, each page file read whole or not at all.
void CommandKHaystackEntry::appendPages(
    QList<CommandKHaystackEntry>& entries, const Sources& sources, PageReading reading)
{
    using Entry = CommandKHaystackEntry;
    for (const GeneratedWikiSidebarFolder& folder : sources.generatedWikiFolders) {
        for (const GeneratedWikiSidebarItem& item : folder.items) {
            QStringList content;
            if (reading == CommandKHaystackEntry::PageReading::whole) {
                if (const auto page = GeneratedWikiPaths::readPage(item.fileURL)) {
                    content << page->body;
                    if (page->sourceMeetingPath) {
                        content << *page->sourceMeetingPath;
                    }
                }
            }
            // The type is added even when no page was read, so the content still holds it. The
            // line break between the parts keeps a query without one from matching across them.
            content << item.type;
            entries.append(Entry(FormLater {}, item.title, folder.title, Entry::searchForm(content.join(u'\n')),
                QString(), Entry::Kind::wiki(item, folder.title)));
        }
    }
}

namespace {

qsizetype haystackPageCount(const CommandKHaystackEntry::Sources& sources)
{
    qsizetype count = 0;
    for (const GeneratedWikiSidebarFolder& folder : sources.generatedWikiFolders) {
        count += folder.items.size();
    }
    return count;
}

} // namespace

QList<CommandKHaystackEntry> CommandKHaystackEntry::withPagesRead(
    const QList<CommandKHaystackEntry>& skipped, const Sources& sources)
{
    // Pages lead `skipped`, so their count is also the position of its first other entry.
    const qsizetype pages = haystackPageCount(sources);
    QList<CommandKHaystackEntry> entries;
    entries.reserve(skipped.size());
    appendPages(entries, sources, PageReading::whole);
    // the pages' titles are `skipped`'s, and so are their ranks and search forms (in its text)
    bool sameTitles = entries.size() <= skipped.size();
    for (qsizetype i = 0; sameTitles && i < entries.size(); ++i) {
        const CommandKHaystackEntry& before = skipped.at(i);
        // A differing title ends the loop; what was copied up to then is replaced by `prepare`
        // below.
        sameTitles = entries.at(i).title == before.title;
        CommandKHaystackEntry& entry = entries[i];
        entry.titleRank = before.titleRank;
        entry.titleText_ = before.titleText_;
        entry.titleLower_ = before.titleLower_;
    }
    // entry by entry: a list of the rest made first would be one more copy of them all
    for (qsizetype i = std::min(pages, skipped.size()); i < skipped.size(); ++i) {
        entries.append(skipped.at(i));
    }
    if (!sameTitles) {
        prepare(entries);
    }
    return entries;
}

QList<CommandKHaystackEntry> CommandKHaystackEntry::snapshot(const Sources& sources, PageReading reading)
{
    // room for every entry at once: a haystack of many notes grown step by step holds its old and
    // new copies at each step
    qsizetype count = haystackPageCount(sources);
    for (const Sources::IndexKindItems& kindItems : sources.indexKinds) {
        count += kindItems.items.size();
    }
    for (const MeetingHistory::Group& group : sources.historyGroups) {
        count += group.entries.size();
    }
    QList<CommandKHaystackEntry> entries;
    entries.reserve(count);
    appendPages(entries, sources, reading);

    for (const Sources::IndexKindItems& kindItems : sources.indexKinds) {
        for (const IndexHistoryItem& item : kindItems.items) {
            entries.append(CommandKHaystackEntry(FormLater {}, item.canonicalName, kindItems.displayName, QString(),
                QString(), Kind::person(kindItems.kind, item)));
        }
    }

    for (const MeetingHistory::Group& group : sources.historyGroups) {
        // Made once for a group and handed to each of its entries.
        const QString dateFolderLower = searchForm(group.date);
        for (const MeetingHistoryEntry& entry : group.entries) {
            // the prefix is matched with its case
            const bool isNote = QFileInfo(entry.fileURL).fileName().startsWith(QStringLiteral("quick-note"));
            // The note's own text is not read: with empty content it is found by name or date
            // folder only.
            entries.append(CommandKHaystackEntry(FormLater {}, entry.name, group.date, QString(), dateFolderLower,
                isNote ? Kind::note(entry, group.date) : Kind::meeting(entry, group.date)));
        }
    }
    // Has to come after the last append: ranks and the shared text cover the whole list.
    prepare(entries);
    return entries;
}
