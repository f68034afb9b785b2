#pragma once
#include "Support/RawValue.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <functional>
#include <optional>
#include <utility>

// One proposed merge of two duplicate generated pages of one category: the source is merged into
// the target and then removed. `accepted` says whether applying performs it.
struct SecondBrainLintProposal {
    enum class Kind {
        merge,
    };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::merge;
    QString category;
    QString sourceTitle;
    QString sourceURL;
    QString targetTitle;
    QString targetURL;
    QString reason;
    QString confidence;
    bool accepted = true;

    // The category's display name: "People", …, "Meeting Overviews"; any other category with the
    // first letter of every word upper case and the rest lower case.
    QString categoryLabel() const;

    bool operator==(const SecondBrainLintProposal&) const = default;
};

template <> struct RawValues<SecondBrainLintProposal::Kind> {
    static constexpr std::array table {
        std::pair { SecondBrainLintProposal::Kind::merge, std::u16string_view { u"Merge" } },
    };
};

// The duplicate-page lint of the generated wiki (`<archive>/wikis`): a pass reads every page,
// compares the pages of each category folder pair by pair and proposes merges; applying merges
// each accepted source page into its target (a "## Merged From" section), rewrites the links to
// the source across the wiki, removes the source file and writes four events to the archive's
// change log. Stateless.
//
// Threads: `collectProposals` runs the scan on the app's background pool and hands every progress
// report to the main thread, waiting on the pool until the report has run (the main thread never
// waits on the pass); the reports stop when `context` is destroyed. Start it on the main thread.
// `applyAcceptedProposals` and `merge` are synchronous file work for the main thread (the window waits for them). Every
// other member is pure and runs on any thread.
struct SecondBrainLintEngine {
    // One generated page as the lint sees it.
    struct LintPage {
        QString url;
        // relative to the archive root, beginning with "wikis/"
        QString relativePath;
        // the name of the folder directly holding the file
        QString category;
        QString title;
        QString body;
        bool userEdited = false;
        std::optional<QDateTime> updatedAt;
    };

    struct Match {
        QString reason;
        QString confidence;
        bool operator==(const Match&) const = default;
    };

    // Status text, pages scanned so far, total pages, optional trace line.
    using Progress
        = std::function<void(const QString& status, int scanned, int total, const std::optional<QString>& trace)>;

    // The categories a pass compares, in the order it visits them.
    static const QStringList& categories();
    static const QStringList& stopWords();

    // The whole pass; never fails (a missing wiki folder gives no pages and no proposals).
    static QFuture<QList<SecondBrainLintProposal>> collectProposals(
        const QString& archiveRoot, QObject* context, Progress onProgress);
    // The pass itself, on the calling thread, each report made through `report` in order.
    static QList<SecondBrainLintProposal> collectProposalsNow(const QString& archiveRoot, const Progress& report);

    // Merges the accepted proposals whose two files still exist, in list order; the number of
    // merges done. The first failing merge stops the walk and its error is returned; the merges
    // before it stay.
    static std::expected<int, QString> applyAcceptedProposals(
        const QList<SecondBrainLintProposal>& proposals, const QString& archiveRoot);

    // Every markdown page under `<archive>/wikis` (hidden files and folders skipped), sorted by
    // category, then by title case-insensitively in the user's locale (stable).
    static QList<LintPage> generatedPages(const QString& archiveRoot);
    // The path below `root` by plain text prefix, without a leading "/"; none outside it.
    static std::optional<QString> relativePath(const QString& fileURL, const QString& root);
    // The words of a normalized title of at least 3 characters that are no stop words, in order.
    static QStringList tokens(const QString& normalizedTitle);
    static std::optional<Match> matchReason(const LintPage& lhs, const LintPage& rhs, const QString& category);
    // "meetings" reads "meeting overviews" in the progress texts.
    static QString displayCategory(const QString& category);
    static int confidenceRank(const QString& confidence);
    static QList<SecondBrainLintProposal> mergeProposals(const QList<LintPage>& pages, const QString& category);
    // The page that survives a merge of the two.
    static const LintPage& preferredTarget(const LintPage& first, const LintPage& second);
    static QString mergedBody(const QString& target, const QString& source, const QString& sourceTitle);
    static QString replaceBody(const QString& text, const QString& body);
    static QMap<QString, QString> metadata(const SecondBrainLintProposal& proposal);
    // Links to the old title (by "[[title]]", "[[title|label]]" of the same slug, and
    // "(old-slug.md)") turned to the new title.
    static QString rewriteLinks(const QString& text, const QString& oldTitle, const QString& newTitle);
    static std::expected<void, QString> merge(const SecondBrainLintProposal& proposal, const QString& archiveRoot);
};
