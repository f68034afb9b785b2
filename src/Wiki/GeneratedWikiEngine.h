#pragma once
#include "Cleanup/LocalCleanupModelKind.h"
#include "Cleanup/LocalStructuredLLM.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>

class TextCleanupManager;

// Builds the 2vo Vorez of one archive from its meeting notes: one engine per run. This part holds
// the wiki's substrate: the folder tree and its git repository, the one page writer (which keeps
// bodies the user edited and records every write in the archive's change log) and the commit of a
// run. Main thread; file writes and git run synchronously on the calling thread, one at a time.
// Members the run uses internally are public so tests can reach them.
class GeneratedWikiEngine {
public:
    using Frontmatter = QMap<QString, QString>;

    // A finished git command: its exit status and its standard output and error together.
    struct GitResult {
        int exitCode = 0;
        QString output;
    };

    GeneratedWikiEngine(std::shared_ptr<TextCleanupManager> cleanupManager, QString archiveRoot, LocalCleanupModelKind modelKind);

    const std::shared_ptr<TextCleanupManager>& cleanupManager() const { return cleanupManager_; }
    const QString& archiveRoot() const { return archiveRoot_; }
    LocalCleanupModelKind modelKind() const { return modelKind_; }
    LocalStructuredLLM& llm() { return llm_; }

    // The git program (/usr/bin/git unless a test points elsewhere).
    const QString& gitExecutable() const { return gitExecutable_; }
    void setGitExecutable(QString path) { gitExecutable_ = std::move(path); }

    // ---- repository
    // Runs git with the arguments (no shell) in `folder` under LC_ALL=C and reads its merged
    // output to the end; a git that cannot start gives exit code 1 and the start error.
    GitResult runGit(const QStringList& arguments, const QString& folder) const;
    // Creates `wikis` and its seven folders in order, then (without `wikis/.git`) initialises the
    // repository with the wiki's identity. Folder failures are returned; git's are ignored.
    std::expected<void, QString> ensureWikiRoot() const;
    // Stages the whole wiki folder and commits it; the one-line outcome. Never fails.
    QString commitWiki(const QStringList& touched, const QString& title) const;
    static QStringList uniqueURLs(const QStringList& urls);

    // ---- pages
    // Writes one page: frontmatter, then the generated body, or the user's body when the page was
    // edited by the user; records the write (and for an edited page the proposal) in the change log.
    std::expected<void, QString> writePage(const QString& url, const QString& type, const QString& name,
                                           const Frontmatter& extraFrontmatter, const QString& body) const;
    // The whole text of a freshly generated page, identifiers made without a folder.
    QString frontmatterWrappedText(const QString& type, const QString& name, const Frontmatter& extraFrontmatter,
                                   const QString& body, const QString& now, const QString& generatedBodyHash) const;
    static Frontmatter frontmatterDictionary(const QString& text);
    static QString stableHash(const QString& text);
    // The nine keys every generator event carries, with `extra` laid over them.
    Frontmatter historyMetadata(const QString& type, const QString& name, const Frontmatter& extra = {}) const;
    // A value in double quotes, inner quotes escaped, every line break written as one space.
    static QString yaml(const QString& value);

    static const QString& wikiAuthorName();
    static const QString& wikiAuthorEmail();
    static const QString& promptScopeText();
    static const QString& schemaVersion();
    static const QString& promptName();
    static const QString& promptVersion();

private:
    QString frontmatterText(const QString& type, const QString& pageID, const QString& entityID, const QString& name,
                            const QString& now, bool edited, const QString& lastGeneratedHash,
                            const QString& pendingGeneratedHash, const Frontmatter& extraFrontmatter) const;

    std::shared_ptr<TextCleanupManager> cleanupManager_;
    QString archiveRoot_;
    LocalCleanupModelKind modelKind_;
    LocalStructuredLLM llm_;
    QString gitExecutable_ = QStringLiteral("/usr/bin/git");
};
