// The sidebar's lists read from the archive, and exported tables opened as tabs.
#include "App/MainWindow/MeetingWindowState.h"

#include "App/MainWindow/SidebarRefreshWorker.h"
#include "Support/GraphemeClusters.h"
#include "Wiki/GeneratedWikiPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Fills the sidebar's lists from the archive and shows exported CSV tables in tabs. The list loads
// ask a shared worker for a read, and its result comes back as a snapshot whose absent parts leave
// the current lists alone. Wiki folders can also be read directly, and a counter keeps an older
// snapshot from overwriting that newer result. Opening a table first looks for a tab already
// showing it, then reads, decodes and parses the file before adding one.
void MeetingWindowState::loadHistory()
{
    sidebarRefresh_->request({ .history = true, .indexes = false });
}

void MeetingWindowState::loadIndexes()
{
    sidebarRefresh_->request({ .history = false, .indexes = true });
}

void MeetingWindowState::loadSidebarLists()
{
    sidebarRefresh_->request({ .history = true, .indexes = true });
}

void MeetingWindowState::loadGeneratedWikiFolders()
{
    // Counted before reading, so a snapshot begun earlier no longer matches. If it began at 3 and
    // this load makes it 4, applySidebarSnapshot skips its folders but still applies its other
    // lists.
    ++wikiFolderLoads_;
    const QString root = saveDirectory();
    const auto folders = SidebarRefreshWorker::readGeneratedWikiFolders(root, &sidebarRefresh_->pageCaches());
    setGeneratedWikiArchiveRoot(root);
    setGeneratedWikiFolders(folders);
}

void MeetingWindowState::applySidebarSnapshot(const SidebarSnapshot& snapshot)
{
    if (snapshot.historyGroups) {
        setHistoryGroups(*snapshot.historyGroups);
    }
    // A synchronous load made since this read began has newer folders.
    if (snapshot.generatedWikiFolders && snapshot.wikiFolderLoads == wikiFolderLoads_) {
        setGeneratedWikiArchiveRoot(snapshot.archiveRoot);
        setGeneratedWikiFolders(*snapshot.generatedWikiFolders);
    }
    if (snapshot.indexItems) {
        setIndexItems(*snapshot.indexItems);
    }
    if (snapshot.wikiProposals) {
        setWikiProposals(*snapshot.wikiProposals);
    }
}

QList<GeneratedWikiSidebarFolder> MeetingWindowState::makeGeneratedWikiFolders(const QString& archiveRoot)
{
    // Passes no page caches, unlike loadGeneratedWikiFolders, which shares the worker's.
    return SidebarRefreshWorker::readGeneratedWikiFolders(archiveRoot, nullptr);
}

QStringList MeetingWindowState::generatedWikiArchiveCandidates() const
{
    return { saveDirectory() };
}

QString MeetingWindowState::generatedWikiRootForDisplay() const
{
    // Until an archive root has been set, the current save directory stands in for it.
    return GeneratedWikiPaths::root(generatedWikiArchiveRoot_.value_or(saveDirectory()));
}

void MeetingWindowState::openAirtableTable(const QString& url)
{
    const bool selected = selectIndexTabShowing([&url](const NavTabContent& content) {
        const auto* table = content.as<NavTabContent::AirtableTableContent>();
        // Matches the exact string that loadAirtableTablePreview stored, so another spelling of
        // the same path opens a second tab.
        return table != nullptr && table->preview.fileURL == url;
    });
    if (selected) {
        return;
    }
    auto preview = loadAirtableTablePreview(url);
    if (!preview) {
        writeFailureLine(QStringLiteral("MeetingWindowState: failed to load Airtable CSV ") + QFileInfo(url).fileName()
            + QStringLiteral(": ") + preview.error());
        return;
    }
    appendIndexTab(NavTabContent::airtableTable(std::move(*preview)));
}

std::expected<AirtableTablePreview, QString> MeetingWindowState::loadAirtableTablePreview(const QString& url)
{
    // The url goes to QFile as it is, so it has to be a file system path, not a "file:" URL.
    QFile file(url);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(file.errorString());
    }
    const auto text = GeneratedWikiPaths::decodeUtf8(file.readAll());
    if (!text) {
        return std::unexpected(QStringLiteral("The file is not UTF-8 text."));
    }
    QList<QStringList> rows = parseCSV(*text);
    AirtableTablePreview preview;
    preview.name = QFileInfo(url).completeBaseName();
    preview.fileURL = url;
    // The first row becomes the headers. An empty file is no failure: it gives a preview without
    // headers or rows.
    if (!rows.isEmpty()) {
        preview.headers = rows.takeFirst();
    }
    preview.rows = std::move(rows);
    return preview;
}

// Walks the text once, with inQuotes deciding whether commas and line breaks separate or belong to
// the field. The line a,"b ""x"", c" gives two fields: a and b "x", c. Rows are not padded to
// equal length, and spaces are kept.
QList<QStringList> MeetingWindowState::parseCSV(const QString& text)
{
    QList<QStringList> rows;
    if (text.isEmpty()) {
        return rows;
    }
    // "\r\n" is one grapheme cluster, so a Windows line break arrives as one item and ends the row
    // once.
    const QStringList characters = GraphemeClusters::split(text);
    QString field;
    QStringList row;
    bool inQuotes = false;
    const auto endRow = [&] {
        row.append(field);
        field.clear();
        const bool anyText = std::any_of(row.begin(), row.end(), [](const QString& cell) { return !cell.isEmpty(); });
        // Drops blank lines and rows of nothing but empty fields, such as ",,".
        if (anyText) {
            rows.append(row);
        }
        row.clear();
    };
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString& c = characters[i];
        if (c == u"\"") {
            if (inQuotes && i + 1 < characters.size() && characters[i + 1] == u"\"") {
                field += u'"';
                // Steps over the second quote of the pair, which would otherwise close the field.
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (!inQuotes && c == u",") {
            row.append(field);
            field.clear();
        } else if (!inQuotes && (c == u"\n" || c == u"\r" || c == u"\r\n")) {
            endRow();
        } else {
            field += c;
        }
    }
    // Adds a last row that has no line break after it. After a final line break both are empty, so
    // no extra row appears.
    if (!field.isEmpty() || !row.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    return rows;
}
