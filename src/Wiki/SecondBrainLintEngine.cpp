/*
 * Looks for generated wiki pages whose titles suggest they are duplicates, and merges the accepted
 * pairs on disk. The scan lists the pages, groups them by folder name, compares titles pairwise
 * within a group and picks which page of a matching pair survives. The background variant runs
 * that scan on a pool thread and waits for each progress report to finish on the caller's thread,
 * so that thread must keep its event loop running. Applying works through the proposals one by
 * one: the target page is written first, then the links of other pages, and the source page is
 * removed last, so an error on the way leaves the source file in place.
 */
#include "Wiki/SecondBrainLintEngine.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Support/AtomicFile.h"
#include "Support/BackgroundWork.h"
#include "Support/GraphemeClusters.h"
#include "Support/GuardedFileWrite.h"
#include "Support/LocalizedStandardOrder.h"
#include "Support/Regex.h"
#include "Wiki/GeneratedWikiPaths.h"
#include "Wiki/VorntSaffelHistoryStore.h"
#include "Wiki/WikiEntityResolver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <memory>
#include <mutex>
#include <semaphore>

namespace {

// mergedBody writes this heading and listsMergedSource searches for it. If the text changes,
// sources listed under the old heading are no longer recognized, and merging one again would
// append it twice.
const QString lintMergedFromHeading = QStringLiteral("## Merged From");

QString lintPlural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// The distinct tokens of a title, for the set comparisons of the match rule.
QSet<QString> lintTokenSet(const QString& normalized)
{
    const QStringList list = SecondBrainLintEngine::tokens(normalized);
    return QSet<QString>(list.cbegin(), list.cend());
}

// A title as the match rule reads it, worked out once per page of a pass.
struct LintTitle {
    QString normalized;
    QSet<QString> tokens;
    // Counted in grapheme clusters of the normalized title, stop words included; the length limits
    // in lintMatch are in this unit.
    qsizetype length = 0;
};

LintTitle lintTitle(const QString& title)
{
    LintTitle result;
    result.normalized = WikiEntityResolver::normalize(title);
    result.tokens = lintTokenSet(result.normalized);
    result.length = GraphemeClusters::count(result.normalized);
    return result;
}

// Tries the rules from strongest to weakest and returns at the first that decides: equal titles,
// shared tokens of meetings, one-token titles, shared tokens in general, close spelling. The
// confidence is "high" or "medium"; no match gives nullopt.
std::optional<SecondBrainLintEngine::Match> lintMatch(const SecondBrainLintEngine::LintPage& lhs, const LintTitle& left,
    const SecondBrainLintEngine::LintPage& rhs, const LintTitle& right, const QString& category)
{
    using Match = SecondBrainLintEngine::Match;
    const QString& l = left.normalized;
    const QString& r = right.normalized;
    // Without this, two titles that both normalize to nothing would count as equal.
    if (l.isEmpty() || r.isEmpty()) {
        return std::nullopt;
    }
    if (l == r) {
        // A page is not a duplicate of itself. mergeProposals pairs different list entries, but
        // matchReason accepts any two pages.
        if (lhs.url == rhs.url) {
            return std::nullopt;
        }
        return Match { QStringLiteral("Exact normalized title match."), QStringLiteral("high") };
    }
    // Overlap is measured against the smaller set, so extra words in the longer title don't lower
    // the ratio: three tokens that all occur in a five-token title give 3/3 = 1.0.
    const QSet<QString>& smaller = left.tokens.size() <= right.tokens.size() ? left.tokens : right.tokens;
    const QSet<QString>& larger = left.tokens.size() <= right.tokens.size() ? right.tokens : left.tokens;
    qsizetype sharedCount = 0;
    for (const QString& token : smaller) {
        sharedCount += larger.contains(token) ? 1 : 0;
    }
    // The floor of 1 avoids a division by zero when a title consists only of stop words and short
    // pieces; the ratio is then 0.
    const double ratio = double(sharedCount) / double(std::max<qsizetype>(1, smaller.size()));
    // Three shared tokens of four give 0.75 and "medium"; three of three give 1.0 and "high". A
    // meeting pair that misses this rule still goes through the general ones below.
    if (category == QStringLiteral("meetings") && sharedCount >= 3 && ratio >= 0.75) {
        return Match { QStringLiteral("Meeting titles share %1 meaningful tokens.").arg(sharedCount),
            ratio >= 0.9 ? QStringLiteral("high") : QStringLiteral("medium") };
    }
    const qsizetype lLength = left.length;
    const qsizetype rLength = right.length;
    const auto spelling = [&l, &r]() -> std::optional<Match> {
        const int distance = WikiEntityResolver::editDistance(l, r, 2);
        if (distance > 2) {
            return std::nullopt;
        }
        return Match { QStringLiteral("Close spelling match: edit distance %1.").arg(distance),
            QStringLiteral("medium") };
    };
    // A single shared word would already give such a title a ratio of 1.0, so token overlap says
    // too little here. The pair is judged by containment or spelling instead, and this block
    // always returns.
    if (left.tokens.size() == 1 || right.tokens.size() == 1) {
        const bool leftLonger = lLength >= rLength;
        const QString& longer = leftLonger ? l : r;
        const QString& shorter = leftLonger ? r : l;
        const qsizetype shorterLength = std::min(lLength, rLength);
        // Containment is a plain substring test, not bounded by words: "planet" (6) is found in
        // "planetary". Below six clusters neither this test nor the spelling test applies.
        if (shorterLength >= 6 && longer.contains(shorter)) {
            return Match { QStringLiteral("One title contains the other title."), QStringLiteral("medium") };
        }
        if (shorterLength >= 6 && std::abs(lLength - rLength) <= 2) {
            return spelling();
        }
        return std::nullopt;
    }
    // Two of two tokens give 1.0 and "high", three of four give 0.75 and "medium", two of three
    // (0.67) fail. With fewer than 20 tokens in the smaller set, only a full overlap reaches 0.95.
    if (sharedCount >= 2 && ratio >= 0.75) {
        QStringList sorted;
        for (const QString& token : smaller) {
            if (larger.contains(token)) {
                sorted.append(token);
            }
        }
        // QSet has no fixed iteration order; sorting gives the same reason text on every run.
        std::sort(sorted.begin(), sorted.end());
        return Match { QStringLiteral("Shares %1 meaningful title tokens: %2.")
                           .arg(sharedCount)
                           .arg(sorted.join(QStringLiteral(", "))),
            ratio >= 0.95 ? QStringLiteral("high") : QStringLiteral("medium") };
    }
    // Catches titles that differ by a typo inside one token. "data plane" and "data plans" share
    // only "data", a ratio of 0.5, but are 10 clusters long and one edit apart, so they match as
    // "medium".
    if (std::min(lLength, rLength) >= 8 && std::abs(lLength - rLength) <= 3) {
        return spelling();
    }
    return std::nullopt;
}

// The version is taken from the same bytes as the text, so a later guarded write can tell whether
// the file still holds what was read here. An open or decoding failure returns nullopt and fills
// the error if one was passed.
std::optional<QString> lintReadUtf8(const QString& path, QString* error, FileVersion* version = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error != nullptr) {
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        }
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (version != nullptr) {
        *version = FileVersion::of(bytes);
    }
    auto text = GeneratedWikiPaths::decodeUtf8(bytes);
    if (!text && error != nullptr) {
        *error = QStringLiteral("%1 is not UTF-8 text.").arg(path);
    }
    return text;
}

// Whether the body already holds a "## Merged From" section that lists `title` as "- <title>".
bool listsMergedSource(const QString& body, const QString& title)
{
    const QString entry = QStringLiteral("- ") + title;
    bool inSection = false;
    for (const QStringView line : QStringView(body).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        // Tested before the general heading check, since this heading also starts with "## " and
        // would otherwise close its own section. Deeper headings such as "### " leave the section
        // open.
        if (trimmed == lintMergedFromHeading) {
            inSection = true;
        } else if (trimmed.startsWith(u"# ") || trimmed.startsWith(u"## ")) {
            inSection = false;
        } else if (inSection && trimmed == entry) {
            return true;
        }
    }
    return false;
}

// The channel of a pass's reports to the main thread. The relay object lives on the main thread
// (a child of the caller's context); its destruction closes the channel, after which reports are
// dropped. A posted report that never runs (its receiver gone) still releases the waiting worker,
// since the releaser is destroyed with the posted call.
struct LintReportChannel {
    // Guards both fields below. It is held while a report is posted, so the relay can't be
    // destroyed between the check of closed and the post.
    std::mutex mutex;
    QPointer<QObject> relay;
    bool closed = false;
};

class LintReportRelay : public QObject {
public:
    LintReportRelay(std::shared_ptr<LintReportChannel> channel, QObject* parent)
        : QObject(parent)
        , channel_(std::move(channel))
    {
    }
    ~LintReportRelay() override
    {
        // This runs before QObject's destructor drops the relay's pending events. No new report
        // can be posted once closed is set, and those already queued are destroyed by the base
        // destructor, which releases the waiting worker.
        const std::lock_guard lock(channel_->mutex);
        channel_->closed = true;
    }

private:
    // Shared with the worker, so the mutex and the closed flag outlive whichever of the two ends
    // first.
    std::shared_ptr<LintReportChannel> channel_;
};

// Releases the waiting worker once, when the posted report (which owns it) is destroyed: after
// the report has run, or unrun with its receiver. Made in place and never copied, since a copy
// would release early.
class LintReportReleaser {
public:
    explicit LintReportReleaser(std::shared_ptr<std::binary_semaphore> done)
        : done_(std::move(done))
    {
    }
    LintReportReleaser(const LintReportReleaser&) = delete;
    LintReportReleaser& operator=(const LintReportReleaser&) = delete;
    ~LintReportReleaser() { done_->release(); }

private:
    std::shared_ptr<std::binary_semaphore> done_;
};

} // namespace

// The six known categories have fixed labels. Others are lowercased, then capitalized word by
// word: "open-QUESTIONS 2nd" becomes "Open-Questions 2nd".
QString SecondBrainLintProposal::categoryLabel() const
{
    static const QHash<QString, QString> labels {
        { QStringLiteral("people"), QStringLiteral("People") },
        { QStringLiteral("companies"), QStringLiteral("Companies") },
        { QStringLiteral("concepts"), QStringLiteral("Concepts") },
        { QStringLiteral("topics"), QStringLiteral("Topics") },
        { QStringLiteral("claims"), QStringLiteral("Claims") },
        { QStringLiteral("meetings"), QStringLiteral("Meeting Overviews") },
    };
    if (const auto it = labels.constFind(category); it != labels.cend()) {
        return *it;
    }
    // capitalized: a word starts after anything that is not a letter or digit
    QString label = category.toLower();
    bool wordStart = true;
    for (QChar& c : label) {
        if (c.isLetterOrNumber()) {
            if (wordStart) {
                c = c.toUpper();
            }
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return label;
}

// These are folder names as generatedPages reports them, in the order the scan takes them. Pages
// in other folders count toward the total but are not compared.
const QStringList& SecondBrainLintEngine::categories()
{
    static const QStringList list { QStringLiteral("people"), QStringLiteral("companies"), QStringLiteral("concepts"),
        QStringLiteral("topics"), QStringLiteral("claims"), QStringLiteral("meetings") };
    return list;
}

// Compared with pieces of normalized titles, so an entry must be written in the form the
// normalizer yields. Words under three clusters need no entry, since tokens drops them anyway.
const QStringList& SecondBrainLintEngine::stopWords()
{
    static const QStringList list {
        QStringLiteral("the"),
        QStringLiteral("and"),
        QStringLiteral("for"),
        QStringLiteral("with"),
        QStringLiteral("from"),
        QStringLiteral("into"),
        QStringLiteral("call"),
        QStringLiteral("meeting"),
        QStringLiteral("overview"),
        QStringLiteral("brain"),
        QStringLiteral("note"),
        QStringLiteral("notes"),
        QStringLiteral("jorv"),
        QStringLiteral("brennick"),
    };
    return list;
}

// Call this on the thread of context, because the relay is created as its child. That thread must
// not block on the returned future: the worker waits for each report to run there, and both would
// wait forever.
QFuture<QList<SecondBrainLintProposal>> SecondBrainLintEngine::collectProposals(
    const QString& archiveRoot, QObject* context, Progress onProgress)
{
    auto channel = std::make_shared<LintReportChannel>();
    channel->relay = new LintReportRelay(channel, context);
    auto handler = std::make_shared<Progress>(std::move(onProgress));
    return QtConcurrent::run(BackgroundWork::pool(), [archiveRoot, channel, handler] {
        const Progress report = [channel, handler](const QString& status, int scanned, int total,
                                    const std::optional<QString>& trace) {
            // Starts at zero, so the worker stops after each report until it has run or been
            // dropped. At most one report per pass is queued at a time, however many pages there
            // are.
            auto done = std::make_shared<std::binary_semaphore>(0);
            {
                const std::lock_guard lock(channel->mutex);
                // Closing only silences the reports; the scan itself goes on to its end and still
                // delivers its result.
                if (channel->closed) {
                    return;
                }
                // The worker's own reference ends with this block, leaving the posted call as the
                // owner. If it lived on to the acquire below, the releaser would never be
                // destroyed and the worker would never wake.
                auto releaser = std::make_shared<LintReportReleaser>(done);
                QMetaObject::invokeMethod(
                    channel->relay.data(),
                    [handler, releaser, status, scanned, total, trace] { (*handler)(status, scanned, total, trace); },
                    Qt::QueuedConnection);
            }
            // Waits with the mutex released. The relay's destructor needs that mutex on the thread
            // that runs the reports, so waiting while holding it would deadlock.
            done->acquire();
        };
        QList<SecondBrainLintProposal> result = collectProposalsNow(archiveRoot, report);
        // the relay goes with the pass
        const std::lock_guard lock(channel->mutex);
        // The deletion is posted because the relay belongs to another thread. The lock keeps it
        // from being destroyed by its parent between this check and the post.
        if (!channel->closed && channel->relay) {
            QMetaObject::invokeMethod(channel->relay.data(), &QObject::deleteLater, Qt::QueuedConnection);
        }
        return result;
    });
}

// Runs wholly on the calling thread and calls report directly, so a slow report slows the scan.
QList<SecondBrainLintProposal> SecondBrainLintEngine::collectProposalsNow(
    const QString& archiveRoot, const Progress& report)
{
    const QList<LintPage> pages = generatedPages(archiveRoot);
    const int total = int(pages.size());
    report(QStringLiteral("Scanning generated 2vo Vorez pages"), 0, total,
        QStringLiteral("[scope] generated pages only; source meetings excluded"));

    QHash<QString, QList<LintPage>> groups;
    for (const LintPage& page : pages) {
        groups[page.category].append(page);
    }
    QList<SecondBrainLintProposal> result;
    int scanned = 0;
    for (const QString& category : categories()) {
        const QList<LintPage> group = groups.value(category);
        const QString display = displayCategory(category);
        // All pages of the category are reported before any are compared, so the counter measures
        // pages listed, not pairs checked.
        for (const LintPage& page : group) {
            ++scanned;
            report(
                QStringLiteral("Checking ") + display, scanned, total, QStringLiteral("[scan] ") + page.relativePath);
        }
        for (const SecondBrainLintProposal& proposal : mergeProposals(group, category)) {
            // The direction matters: only the same source going into the same target counts as a
            // repeat.
            const bool seen
                = std::any_of(result.cbegin(), result.cend(), [&proposal](const SecondBrainLintProposal& p) {
                      return p.sourceURL == proposal.sourceURL && p.targetURL == proposal.targetURL;
                  });
            if (seen) {
                continue;
            }
            result.append(proposal);
            report(QStringLiteral("Found possible ") + display.toLower() + QStringLiteral(" merge"), scanned, total,
                QStringLiteral("[proposal] ") + proposal.sourceTitle + QStringLiteral(" -> ") + proposal.targetTitle
                    + QStringLiteral(": ") + proposal.reason);
        }
    }
    const qsizetype count = result.size();
    // Passes total as the scanned count, so progress ends full even when some pages lie in folders
    // outside categories().
    report(count == 0 ? QStringLiteral("No merge proposals found")
                      : QStringLiteral("Review %1 proposed change%2").arg(count).arg(lintPlural(count)),
        total, total, QStringLiteral("[result] %1 proposed lint change%2").arg(count).arg(lintPlural(count)));
    return result;
}

// Stops at the first merge that fails and returns its error; merges done before it stay on disk.
// Skipped proposals are not counted.
std::expected<int, QString> SecondBrainLintEngine::applyAcceptedProposals(
    const QList<SecondBrainLintProposal>& proposals, const QString& archiveRoot)
{
    int merged = 0;
    for (const SecondBrainLintProposal& proposal : proposals) {
        // Existence is checked just before each merge because an earlier one may have removed a
        // page. With A into B followed by A into C, the second is skipped; A into B followed by B
        // into C carries both texts into C.
        if (!proposal.accepted || !QFileInfo::exists(proposal.sourceURL) || !QFileInfo::exists(proposal.targetURL)) {
            continue;
        }
        if (auto done = merge(proposal, archiveRoot); !done) {
            return std::unexpected(done.error());
        }
        ++merged;
    }
    return merged;
}

QList<SecondBrainLintEngine::LintPage> SecondBrainLintEngine::generatedPages(const QString& archiveRoot)
{
    QList<LintPage> pages;
    // hidden entries are neither listed nor entered; links to folders are not followed
    QDirIterator it(
        GeneratedWikiPaths::root(archiveRoot), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.suffix().toLower() != QStringLiteral("md") || !info.isFile()) {
            continue;
        }
        // A page that can't be read is left out of the list, so it is neither compared nor has its
        // links rewritten.
        const auto page = GeneratedWikiPaths::readPage(info.filePath());
        if (!page) {
            continue;
        }
        const auto relative = relativePath(info.filePath(), archiveRoot);
        if (!relative) {
            continue;
        }
        // The category is the name of the folder directly holding the file, however deep it lies.
        pages.append(LintPage { info.filePath(), *relative, info.dir().dirName(), page->title, page->body,
            page->userEdited, page->updatedAt });
    }
    const QCollator collator = LocalizedStandardOrder::caseInsensitiveCollator();
    // This order carries through to mergeProposals, where the earlier page of a pair is passed
    // first and wins a complete tie in preferredTarget.
    std::stable_sort(pages.begin(), pages.end(), [&collator](const LintPage& a, const LintPage& b) {
        if (a.category != b.category) {
            return a.category < b.category;
        }
        return collator.compare(a.title, b.title) < 0;
    });
    return pages;
}

// Works on the text of the cleaned paths, without resolving links on disk. Root "/arc/" and file
// "/arc/wikis/people/a.md" give "wikis/people/a.md"; a path that doesn't start with the root gives
// nullopt.
std::optional<QString> SecondBrainLintEngine::relativePath(const QString& fileURL, const QString& root)
{
    const QString rootPath = QDir::cleanPath(root);
    const QString path = QDir::cleanPath(fileURL);
    if (!path.startsWith(rootPath)) {
        return std::nullopt;
    }
    QString rest = path.mid(rootPath.size());
    if (rest.startsWith(u'/')) {
        rest.remove(0, 1);
    }
    return rest;
}

// Expects words separated by spaces, as in a normalized title. "notes from the data plane" yields
// "data" and "plane". Repeated words are kept; lintTokenSet removes them for matching, while
// preferredTarget counts them.
QStringList SecondBrainLintEngine::tokens(const QString& normalizedTitle)
{
    QStringList list;
    for (const QString& piece : normalizedTitle.split(u' ', Qt::SkipEmptyParts)) {
        if (GraphemeClusters::count(piece) >= 3 && !stopWords().contains(piece)) {
            list.append(piece);
        }
    }
    return list;
}

// Works out both titles for a single pair. mergeProposals calls lintMatch directly with prepared
// titles, so that each title is normalized once and not once per pair.
std::optional<SecondBrainLintEngine::Match> SecondBrainLintEngine::matchReason(
    const LintPage& lhs, const LintPage& rhs, const QString& category)
{
    return lintMatch(lhs, lintTitle(lhs.title), rhs, lintTitle(rhs.title), category);
}

QString SecondBrainLintEngine::displayCategory(const QString& category)
{
    return category == QStringLiteral("meetings") ? QStringLiteral("meeting overviews") : category;
}

// Anything other than "high" or "medium" ranks lowest, including unknown values.
int SecondBrainLintEngine::confidenceRank(const QString& confidence)
{
    if (confidence == QStringLiteral("high")) {
        return 3;
    }
    return confidence == QStringLiteral("medium") ? 2 : 1;
}

// Compares each unordered pair once, so four pages take six comparisons. One page can appear in
// several proposals, as a source in one and a target in another.
QList<SecondBrainLintProposal> SecondBrainLintEngine::mergeProposals(
    const QList<LintPage>& pages, const QString& category)
{
    QList<SecondBrainLintProposal> proposals;
    std::vector<LintTitle> titles;
    titles.reserve(pages.size());
    for (const LintPage& page : pages) {
        titles.push_back(lintTitle(page.title));
    }
    for (qsizetype i = 0; i < pages.size(); ++i) {
        for (qsizetype j = i + 1; j < pages.size(); ++j) {
            const auto match = lintMatch(pages[i], titles[i], pages[j], titles[j], category);
            if (!match) {
                continue;
            }
            const LintPage& target = preferredTarget(pages[i], pages[j]);
            // preferredTarget returns a reference to one of its two arguments, and the URL tells
            // which one. This relies on the pages of a pair having different URLs.
            const LintPage& source = target.url == pages[i].url ? pages[j] : pages[i];
            SecondBrainLintProposal proposal;
            proposal.category = category;
            proposal.sourceTitle = source.title;
            proposal.sourceURL = source.url;
            proposal.targetTitle = target.title;
            proposal.targetURL = target.url;
            proposal.reason = match->reason;
            proposal.confidence = match->confidence;
            // Both confidences that lintMatch gives make this true, so proposals start out
            // accepted. A caller must clear the flag on those it doesn't want before passing the
            // list to applyAcceptedProposals.
            proposal.accepted = match->confidence != QStringLiteral("low");
            proposals.append(proposal);
        }
    }
    const QCollator collator = LocalizedStandardOrder::caseInsensitiveCollator();
    std::stable_sort(proposals.begin(), proposals.end(),
        [&collator](const SecondBrainLintProposal& a, const SecondBrainLintProposal& b) {
            const int rankA = confidenceRank(a.confidence);
            const int rankB = confidenceRank(b.confidence);
            if (rankA != rankB) {
                return rankA > rankB;
            }
            return collator.compare(a.sourceTitle, b.sourceTitle) < 0;
        });
    return proposals;
}

// Chooses the page that survives; the other is deleted by merge. A user-edited page wins over one
// that isn't, then the title with more tokens, then the longer body, then the later date.
const SecondBrainLintEngine::LintPage& SecondBrainLintEngine::preferredTarget(
    const LintPage& first, const LintPage& second)
{
    if (first.userEdited != second.userEdited) {
        return first.userEdited ? first : second;
    }
    const qsizetype firstTokens = tokens(WikiEntityResolver::normalize(first.title)).size();
    const qsizetype secondTokens = tokens(WikiEntityResolver::normalize(second.title)).size();
    if (firstTokens != secondTokens) {
        return firstTokens > secondTokens ? first : second;
    }
    const qsizetype firstLength = GraphemeClusters::count(first.body);
    const qsizetype secondLength = GraphemeClusters::count(second.body);
    if (firstLength != secondLength) {
        return firstLength > secondLength ? first : second;
    }
    // a missing date counts as the distant past; equal dates keep the first
    if (!second.updatedAt) {
        return first;
    }
    if (!first.updatedAt) {
        return second;
    }
    return *second.updatedAt > *first.updatedAt ? second : first;
}

// Appends the source under its own section: target "A" and source "# Old\nText" titled "Old" give
// "A\n\n## Merged From\n\n- Old\n\nText\n".
QString SecondBrainLintEngine::mergedBody(const QString& target, const QString& source, const QString& sourceTitle)
{
    const QString t = target.trimmed();
    const QString s = source.trimmed();
    // A source already recorded in the target is not appended again. This lets a merge that
    // stopped after writing the target be repeated without doubling the text.
    if (s.isEmpty() || t.contains(QStringLiteral("Merged from ") + sourceTitle) || listsMergedSource(t, sourceTitle)) {
        return t + u'\n';
    }
    QStringList kept;
    for (const QString& line : s.split(u'\n')) {
        // Drops each top-level heading of the source, not just the first, so the target keeps its
        // own as the page title. Lower headings stay.
        if (!line.startsWith(QStringLiteral("# "))) {
            kept.append(line);
        }
    }
    // The list entry stands before the source's text, whose own "## " headings would otherwise end
    // the section before listsMergedSource reached it.
    return t + QStringLiteral("\n\n") + lintMergedFromHeading + QStringLiteral("\n\n- ") + sourceTitle
        + QStringLiteral("\n\n") + kept.join(u'\n').trimmed() + u'\n';
}

// Keeps closed front matter exactly as it is and replaces what follows. Text without front matter,
// or with an unclosed block, is replaced whole.
QString SecondBrainLintEngine::replaceBody(const QString& text, const QString& body)
{
    if (text.startsWith(QStringLiteral("---\n"))) {
        // The search starts after the opening "---\n". In "---\na: 1\n---\nOld" the closing marker
        // is found at 8, and the first 8 + 5 = 13 characters, closing line included, are kept.
        const qsizetype close = text.indexOf(QStringLiteral("\n---\n"), 4);
        if (close >= 0) {
            return text.left(close + 5) + u'\n' + body.trimmed() + u'\n';
        }
    }
    return body.trimmed() + u'\n';
}

// merge attaches this same map to every history record it writes, so the records of one merge
// carry matching details.
QMap<QString, QString> SecondBrainLintEngine::metadata(const SecondBrainLintProposal& proposal)
{
    return {
        { QStringLiteral("category"), proposal.category },
        { QStringLiteral("source_title"), proposal.sourceTitle },
        { QStringLiteral("target_title"), proposal.targetTitle },
        { QStringLiteral("reason"), proposal.reason },
        { QStringLiteral("confidence"), proposal.confidence },
        { QStringLiteral("proposed_action"), QStringLiteral("merge") },
        { QStringLiteral("final_action"), QStringLiteral("merge") },
    };
}

QString SecondBrainLintEngine::rewriteLinks(const QString& text, const QString& oldTitle, const QString& newTitle)
{
    const QString oldSlug = MarkdownArchivePaths::slugForIndexEntry(oldTitle);
    const QString newSlug = MarkdownArchivePaths::slugForIndexEntry(newTitle);
    QString result = text;
    // The literal replacement also covers a title containing "]", which the pattern below can't
    // match.
    result.replace(
        QStringLiteral("[[") + oldTitle + QStringLiteral("]]"), QStringLiteral("[[") + newTitle + QStringLiteral("]]"));

    // links resolve by slug: "[[old title]]" and "[[Old Title|label]]" name the old page too
    static const QRegularExpression wikilink = Regex::make(QStringLiteral("\\[\\[([^\\]]+)\\]\\]"));
    QString rewritten;
    qsizetype last = 0;
    auto matches = wikilink.globalMatch(result);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString inner = match.captured(1);
        const qsizetype bar = inner.indexOf(u'|');
        const QString name = (bar < 0 ? inner : inner.left(bar)).trimmed();
        // A link to another page is skipped without moving last, so it is copied unchanged with
        // the text before the next rewritten link.
        if (MarkdownArchivePaths::slugForIndexEntry(name) != oldSlug) {
            continue;
        }
        rewritten += QStringView(result).mid(last, match.capturedStart(0) - last);
        // The remainder from the bar onward is kept, so "[[Old Title|that page]]" becomes "[[New
        // Title|that page]]".
        rewritten += QStringLiteral("[[") + newTitle + (bar < 0 ? QString() : inner.mid(bar)) + QStringLiteral("]]");
        last = match.capturedEnd(0);
    }
    // A rewritten link always ends past position 0, so zero here means none was rewritten and the
    // text stands as it is.
    if (last > 0) {
        rewritten += QStringView(result).mid(last);
        result = rewritten;
    }

    // Only a Markdown link whose whole target is the bare file name is changed; one with a folder
    // in front stays as it is.
    result.replace(u'(' + oldSlug + QStringLiteral(".md)"), u'(' + newSlug + QStringLiteral(".md)"));
    return result;
}

// There is no rollback: an error returns at once and leaves the files written so far changed. The
// source is deleted only after every other step has succeeded.
std::expected<void, QString> SecondBrainLintEngine::merge(
    const SecondBrainLintProposal& proposal, const QString& archiveRoot)
{
    using Store = VorntSaffelHistoryStore;
    const auto actor = VorntSaffelHistoryActor::user;
    const QString& s = proposal.sourceTitle;
    const QString& t = proposal.targetTitle;
    const QMap<QString, QString> meta = metadata(proposal);

    // Every file is written only over the version read here: a page saved in another program
    // meanwhile stops the merge (or, for a page whose links would be rewritten, is left alone).
    QString error;
    FileVersion sourceVersion;
    FileVersion targetVersion;
    const auto sourceText = lintReadUtf8(proposal.sourceURL, &error, &sourceVersion);
    if (!sourceText) {
        return std::unexpected(error);
    }
    const auto targetText = lintReadUtf8(proposal.targetURL, &error, &targetVersion);
    if (!targetText) {
        return std::unexpected(error);
    }
    const GeneratedWikiPage source = GeneratedWikiPaths::parsePage(*sourceText, proposal.sourceURL);
    const GeneratedWikiPage target = GeneratedWikiPaths::parsePage(*targetText, proposal.targetURL);

    // Both bodies come from the files as read just now, not from the scan, so edits made since the
    // proposal was built are included.
    const QString newTarget = replaceBody(*targetText, mergedBody(target.body, source.body, source.title));
    if (auto written = GuardedFileWrite::replace(proposal.targetURL, newTarget.toUtf8(), targetVersion); !written) {
        return std::unexpected(proposal.targetURL + QStringLiteral(": ") + GuardedFileWrite::describe(written.error()));
    }
    Store::recordFileChange(archiveRoot, proposal.targetURL, actor, QStringLiteral("lint_merge_target_update"),
        QStringLiteral("Merged %1 into %2.").arg(s, t), *targetText, newTarget, meta);

    const QString sourcePath = QDir::cleanPath(proposal.sourceURL);
    // Listed anew after the target was written, so the target is visited too and links to the
    // source within the joined text are rewritten.
    for (const LintPage& page : generatedPages(archiveRoot)) {
        // The source is about to be removed. Rewriting its links would also change its version and
        // make the check before the removal fail.
        if (QDir::cleanPath(page.url) == sourcePath) {
            continue;
        }
        FileVersion pageVersion;
        const auto before = lintReadUtf8(page.url, nullptr, &pageVersion);
        if (!before) {
            continue;
        }
        const QString after = rewriteLinks(*before, s, t);
        if (after == *before) {
            continue;
        }
        if (auto written = GuardedFileWrite::replace(page.url, after.toUtf8(), pageVersion); !written) {
            // Only a page changed meanwhile is passed over; any other write error ends the merge
            // with the source still on disk.
            if (std::holds_alternative<GuardedFileWrite::Changed>(written.error())) {
                continue; // its old links still resolve through the target's aliases
            }
            return std::unexpected(GuardedFileWrite::describe(written.error()));
        }
        Store::recordFileChange(archiveRoot, page.url, actor, QStringLiteral("lint_rewrite_wikilinks"),
            QStringLiteral("Rewrote links from %1 to %2.").arg(s, t), *before, after, meta);
    }

    // The target holds the source text as first read. Deleting a source that has changed since
    // would lose the newer edits, so the merge ends with an error and the file stays.
    if (FileVersion::current(proposal.sourceURL) != sourceVersion) {
        return std::unexpected(
            proposal.sourceURL + QStringLiteral(": the page was changed in another program; it is not removed"));
    }
    QFile sourceFile(proposal.sourceURL);
    if (!sourceFile.remove()) {
        return std::unexpected(QStringLiteral("%1: %2").arg(proposal.sourceURL, sourceFile.errorString()));
    }
    // Hands the history the removed page's full text as the earlier state, and nullopt as the new
    // state since no file remains.
    Store::recordFileChange(archiveRoot, proposal.sourceURL, actor, QStringLiteral("lint_remove_merged_page"),
        QStringLiteral("Removed merged duplicate page %1.").arg(s), *sourceText, std::nullopt, meta);
    Store::recordEvent(archiveRoot, actor, QStringLiteral("lint_merge_decision"),
        QStringLiteral("Accepted lint merge: %1 -> %2.").arg(s, t),
        relativePath(proposal.targetURL, archiveRoot).value_or(QStringLiteral("wikis")), meta);
    return {};
}
