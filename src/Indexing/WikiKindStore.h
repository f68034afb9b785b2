#pragma once
#include "Indexing/WikiKindProposal.h"
#include "Indexing/WikiKindSpec.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// The registry of wiki kinds: the built-in `people` and the user's custom kinds, stored as a
// JSON array in "<archive>/.indexes/_kinds.json". The archive root is resolved again at every
// read, so moving the archive shows the other folder's kinds at the next call. The decoded list
// is cached by the file's path and modification date: a repeated read costs one file-attribute
// look-up until the file changes.
//
// Any thread: one non-recursive lock guards the cache and every file access. A missing,
// unreadable or undecodable file (one bad element is enough) gives no custom kinds; an element
// with the slug "people" never redefines the built-in kind, and one whose slug could not be a
// folder name of its own under ".indexes" (empty, starting with "_" or ".", or holding anything
// but letters, marks, numbers and "-") is dropped.
//
// Suggested kinds wait in "<archive>/.indexes/_wiki_proposals.json" (never cached). Both files
// are written pretty-printed with sorted keys and whole-second UTC dates, and replaced
// atomically. Every change (a kind added, proposals saved or removed) posts
// `Notifications::wikiKindsChanged` on the main thread; the post is queued while the lock is
// held, so observers run after it is released and may read the store again. `addKind` and
// `saveProposals` are called from the main thread only, which serialises the check-then-write
// of `addKind`.
class WikiKindStore {
public:
    // Why a kind was refused; the text is the name as given (`invalidSlug`) or the normalised
    // slug (`duplicateSlug`).
    class StoreError {
    public:
        enum class Kind { invalidSlug, duplicateSlug };
        static StoreError invalidSlug(QString displayName)
        {
            return StoreError(Kind::invalidSlug, std::move(displayName));
        }
        static StoreError duplicateSlug(QString slug) { return StoreError(Kind::duplicateSlug, std::move(slug)); }
        Kind kind() const { return kind_; }
        const QString& text() const { return text_; }
        // "'<name>' isn't a usable wiki name." / "A wiki named '<slug>' already exists."
        QString errorDescription() const;
        bool operator==(const StoreError&) const = default;

    private:
        StoreError(Kind kind, QString text)
            : kind_(kind)
            , text_(std::move(text))
        {
        }
        Kind kind_;
        QString text_;
    };
    // A refusal, or a file error as its text.
    using AddKindFailure = std::variant<StoreError, QString>;
    static QString errorDescription(const AddKindFailure& failure);

    using SaveDirResolver = std::function<QString()>;

    // The archive-folder setting: the folder the user chose, else the default in Documents.
    WikiKindStore();
    explicit WikiKindStore(SaveDirResolver saveDirResolver);

    // The process's store. `setShared` swaps it (tests) and returns the one it replaced.
    static std::shared_ptr<WikiKindStore> shared();
    static std::shared_ptr<WikiKindStore> setShared(std::shared_ptr<WikiKindStore> store);

    // `people` first, then the custom kinds in file order.
    QList<WikiKindSpec> allKinds();
    // Whether any kind has exactly this slug.
    bool kindExists(const QString& slug);
    // `people` for "people" (without reading the disk), else the first custom kind with that
    // slug, else the fallback kind of the slug.
    WikiKindSpec kindSpec(const QString& slug);

    // Normalises the kind (slug from the slug, else from the name, by the index slug rule; icon
    // coerced; a blank noun becomes "entry") and appends it to the custom kinds, then makes its
    // folder, drops its pending proposal and posts the change. A name without a usable slug or
    // a taken slug is refused; a folder or file that cannot be written, or a "_kinds.json" that
    // exists but cannot be read, is a file error. On any failure nothing is written or posted.
    std::expected<void, AddKindFailure> addKind(const WikiKindSpec& kindSpec);

    // The stored proposals in file order; a missing or undecodable file gives none.
    QList<WikiKindProposal> proposals();
    // Replaces the stored proposals by those whose slug is not yet a kind (in the given order) and
    // posts the change. Write failures are ignored.
    void saveProposals(const QList<WikiKindProposal>& proposals);
    // Drops every stored proposal with this slug; the file is rewritten and the change posted
    // even when none matched.
    void removeProposal(const QString& slug);

    QString kindsURL() const;
    QString proposalsURL() const;

private:
    QList<WikiKindSpec> customKinds();
    QList<WikiKindSpec> loadCustomKindsLocked();
    std::expected<void, QString> persistKindsLocked(const QList<WikiKindSpec>& kinds);
    QList<WikiKindProposal> loadProposalsLocked();
    void persistProposalsLocked(const QList<WikiKindProposal>& proposals);
    void removeProposalLocked(const QString& slug);
    void postKindsChanged();

    QMutex lock;
    SaveDirResolver saveDirResolver;
    std::optional<QList<WikiKindSpec>> cachedKinds;
    std::optional<QDateTime> cachedKindsMtime;
    std::optional<QString> cachedKindsDir;
    // Set when the cached list stands for a "_kinds.json" that exists but could not be read or
    // decoded: writing over it would erase the user's kinds.
    std::optional<QString> cachedKindsProblem;
};
