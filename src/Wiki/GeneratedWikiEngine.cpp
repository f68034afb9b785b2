/*
 * Writes generated wiki pages into a folder under the archive and keeps that folder in a Git
 * repository. `ensureWikiRoot` has to come first, because the Git commands run inside the folder
 * it creates; `writePage` then stores pages one at a time, and `commitWiki` commits whatever has
 * changed. The memory of what was generated lies in each page's own frontmatter: `writePage`
 * stores a hash of the body there and compares it on the next run to tell whether the user changed
 * the text. A user's body is kept, and the newly generated one goes to the change log instead.
 */
#include "Wiki/GeneratedWikiEngine.h"

#include "QA/AgentBackend.h"
#include "Support/GuardedFileWrite.h"
#include "Support/InternetDateTime.h"
#include "Support/Regex.h"
#include "Wiki/GeneratedWikiPaths.h"
#include "Wiki/VorntSaffelHistoryStore.h"
#include "Wiki/WikiClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

namespace {

// Stands beside the prompt hash in pages and in the change log. That hash is taken over the fixed
// `promptScopeText`, so it is the same for each page, whatever the meeting said.
const QString& promptScopeHashScope()
{
    static const QString scope = QStringLiteral("template_only_no_source_text");
    return scope;
}

// Only these three types get an `entity_id` line in their frontmatter; other types carry the
// `page_id` alone. The comparison is case-sensitive.
bool hasEntityID(const QString& type)
{
    return type == QLatin1String("person") || type == QLatin1String("company") || type == QLatin1String("concept");
}

} // namespace

// `llm_` is built from the members, since the `cleanupManager` parameter has been moved from by
// then. Both members must stay declared ahead of `llm_` in the class, because declaration order
// decides initialization order.
GeneratedWikiEngine::GeneratedWikiEngine(
    std::shared_ptr<TextCleanupManager> cleanupManager, QString archiveRoot, LocalCleanupModelKind modelKind)
    : cleanupManager_(std::move(cleanupManager))
    , archiveRoot_(std::move(archiveRoot))
    , modelKind_(modelKind)
    , llm_(cleanupManager_, modelKind_)
{
}

const QString& GeneratedWikiEngine::wikiAuthorName()
{
    static const QString name = QStringLiteral("VorntSaffel Wiki");
    return name;
}

const QString& GeneratedWikiEngine::wikiAuthorEmail()
{
    static const QString email = QStringLiteral("wiki@vorntsaffel.localhost");
    return email;
}

// Any change to this text changes `generation_prompt_hash` on pages written afterwards. It does
// not make existing pages look edited, as that check hashes only the body.
const QString& GeneratedWikiEngine::promptScopeText()
{
    static const QString text = QStringLiteral(
        "entities: people/companies/concepts with descriptions roles relationships context\n"
        "topics: concrete meeting-local bullets with nested claim strings\n"
        "claims: generated as meeting-local claims and elevated only when index_candidate is yes\n"
        "safeguards: person-company title typing, concrete product/topic descriptions, no generic topic prose");
    return text;
}

const QString& GeneratedWikiEngine::schemaVersion()
{
    static const QString version = QStringLiteral("2nd-brain.v2");
    return version;
}

const QString& GeneratedWikiEngine::promptName()
{
    static const QString name = QStringLiteral("Extract meeting intelligence");
    return name;
}

const QString& GeneratedWikiEngine::promptVersion()
{
    static const QString version = QStringLiteral("2026-07-16.entities-topics-claims.v8");
    return version;
}

// ---- repository

GeneratedWikiEngine::GitResult GeneratedWikiEngine::runGit(const QStringList& arguments, const QString& folder) const
{
    QProcess process;
    process.setProgram(gitExecutable_);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    // Errors and normal output arrive as one text, which `commitWiki` searches and shows.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // git's messages in English, so that its outcome can be read under any language
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start();
    // -1 means no time limit, here and below, so the calling thread is blocked until git ends. A
    // git that cannot start is reported like a failed command: code 1, with the reason as its
    // output.
    if (!process.waitForStarted(-1)) {
        return GitResult { 1, process.errorString() };
    }
    // QProcess drains the pipe into its own buffer while waiting, so a long output cannot stall git
    process.closeWriteChannel();
    process.waitForFinished(-1);
    const QByteArray output = process.readAll();
    // After a crash the exit code has no meaning, so 1 stands in for it and the run cannot pass as
    // a success.
    const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
    return GitResult { exitCode, QString::fromUtf8(output) };
}

std::expected<void, QString> GeneratedWikiEngine::ensureWikiRoot() const
{
    const QString root = GeneratedWikiPaths::root(archiveRoot_);
    QStringList folders { root };
    for (const char* name : { "meetings", "people", "companies", "concepts", "topics", "claims", ".wiki" }) {
        folders << root + QLatin1Char('/') + QLatin1String(name);
    }
    for (const QString& folder : folders) {
        // `mkpath` also succeeds on a folder that already exists, so this method can run before
        // every update.
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            return std::unexpected(QStringLiteral("Could not create the folder %1.").arg(folder));
        }
    }
    // The author is set only when the repository is created, and only for this repository, so a
    // name changed there later stays. The results are not examined: pages can be written without
    // git, and `commitWiki` reports the failed commit.
    if (!QFileInfo::exists(root + QStringLiteral("/.git"))) {
        runGit({ QStringLiteral("init") }, root);
        runGit({ QStringLiteral("config"), QStringLiteral("user.name"), wikiAuthorName() }, root);
        runGit({ QStringLiteral("config"), QStringLiteral("user.email"), wikiAuthorEmail() }, root);
    }
    return {};
}

QString GeneratedWikiEngine::commitWiki(const QStringList&, const QString& title) const
{
    const QString root = GeneratedWikiPaths::root(archiveRoot_);
    // Stages everything changed under the root, including edits the user made by hand.
    runGit({ QStringLiteral("add"), QStringLiteral(".") }, root);
    // The arguments reach git directly and not through a shell, so quotes or spaces in `title`
    // need no escaping.
    const GitResult commit = runGit(
        { QStringLiteral("commit"), QStringLiteral("-m"), QStringLiteral("Update 2vo Vorez for ") + title }, root);
    if (commit.exitCode == 0) {
        return QStringLiteral("Committed 2vo Vorez changes.");
    }
    // git also ends with a non-zero code when there is nothing to commit, and only its message
    // tells this from a failure. The match relies on the English output that `runGit` asks for.
    if (commit.output.contains(QLatin1String("nothing to commit"))) {
        return QStringLiteral("No Git changes to commit.");
    }
    // A failed commit is a status text and not an error, because the pages are already on disk.
    return QStringLiteral("2vo Vorez files saved; Git commit skipped: ") + commit.output.trimmed();
}

// Keeps the first spelling of each path, in the given order. "/w/a.md" and "/w/./a.md" clean to
// the same path, so only the first is returned. The comparison is on text alone: a symbolic link
// and its target count as two.
QStringList GeneratedWikiEngine::uniqueURLs(const QStringList& urls)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& url : urls) {
        const QString path = QDir::cleanPath(url);
        if (!seen.contains(path)) {
            seen.insert(path);
            unique << url;
        }
    }
    return unique;
}

// ---- pages

QString GeneratedWikiEngine::stableHash(const QString& text)
{
    return VorntSaffelHistoryStore::stableHash(text);
}

GeneratedWikiEngine::Frontmatter GeneratedWikiEngine::frontmatterDictionary(const QString& text)
{
    return GeneratedWikiPaths::splitFrontmatter(text).keys;
}

QString GeneratedWikiEngine::lineBreaksAsSpaces(const QString& value)
{
    // The pair "\r\n" is tried first, so a Windows line ending becomes one space and not two.
    static const QRegularExpression lineBreak
        = Regex::make(QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    QString text = value;
    return text.replace(lineBreak, QStringLiteral(" "));
}

// Frontmatter holds one key per line, so a line break inside a value would end it early and start
// a false key. For example, a name typed as Ann "Bo" is written as "Ann \"Bo\"".
QString GeneratedWikiEngine::yaml(const QString& value)
{
    QString escaped = lineBreaksAsSpaces(value);
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

GeneratedWikiEngine::Frontmatter GeneratedWikiEngine::historyMetadata(
    const QString& type, const QString& name, const Frontmatter& extra) const
{
    Frontmatter metadata {
        { QStringLiteral("page_type"), type },
        { QStringLiteral("page_name"), name },
        { QStringLiteral("model_kind"), rawValue(modelKind_) },
        { QStringLiteral("model_display"), AgentBackend::localDisplayName(modelKind_) },
        { QStringLiteral("generation_schema_version"), schemaVersion() },
        { QStringLiteral("generation_prompt_name"), promptName() },
        { QStringLiteral("generation_prompt_version"), promptVersion() },
        { QStringLiteral("generation_prompt_hash"), stableHash(promptScopeText()) },
        { QStringLiteral("generation_prompt_hash_scope"), promptScopeHashScope() },
    };
    // An extra key that equals one above replaces its value.
    metadata.insert(extra);
    return metadata;
}

// Composes the block from the opening to the closing "---". `edited` drives three things together:
// both flags, and whether the hash of the waiting generated body is written at all. `now` is
// written without quotes or escaping, so it must already be a plain one-line timestamp.
QString GeneratedWikiEngine::frontmatterText(const QString& type, const QString& pageID, const QString& entityID,
    const QString& name, const QString& now, bool edited, const QString& lastGeneratedHash,
    const QString& pendingGeneratedHash, const Frontmatter& extraFrontmatter) const
{
    const QString flag = edited ? QStringLiteral("true") : QStringLiteral("false");
    QString text = QStringLiteral("---\n");
    text += QStringLiteral("type: ") + lineBreaksAsSpaces(type) + QLatin1Char('\n');
    text += QStringLiteral("page_id: ") + yaml(pageID) + QLatin1Char('\n');
    if (hasEntityID(type)) {
        text += QStringLiteral("entity_id: ") + yaml(entityID) + QLatin1Char('\n');
    }
    text += QStringLiteral("name: ") + yaml(name) + QLatin1Char('\n');
    text += QStringLiteral("updated_at: ") + now + QLatin1Char('\n');
    text += QStringLiteral("user_edited: ") + flag + QLatin1Char('\n');
    text += QStringLiteral("pending_generated_update: ") + flag + QLatin1Char('\n');
    text += QStringLiteral("last_generated_body_hash: ") + yaml(lastGeneratedHash) + QLatin1Char('\n');
    if (edited) {
        text += QStringLiteral("pending_generated_body_hash: ") + yaml(pendingGeneratedHash) + QLatin1Char('\n');
    }
    const QString kind = rawValue(modelKind_);
    text += QStringLiteral("generated_by_model: ") + yaml(kind) + QLatin1Char('\n');
    text += QStringLiteral("generation_model_kind: ") + yaml(kind) + QLatin1Char('\n');
    text += QStringLiteral("generation_model_display: ") + yaml(AgentBackend::localDisplayName(modelKind_))
        + QLatin1Char('\n');
    text += QStringLiteral("generation_schema_version: ") + yaml(schemaVersion()) + QLatin1Char('\n');
    text += QStringLiteral("generation_prompt_name: ") + yaml(promptName()) + QLatin1Char('\n');
    text += QStringLiteral("generation_prompt_version: ") + yaml(promptVersion()) + QLatin1Char('\n');
    text += QStringLiteral("generation_prompt_hash: ") + yaml(stableHash(promptScopeText())) + QLatin1Char('\n');
    text += QStringLiteral("generation_prompt_hash_scope: ") + yaml(promptScopeHashScope()) + QLatin1Char('\n');
    // These keys are not compared with the ones above, so a caller must not pass a key that this
    // method already writes.
    for (auto it = extraFrontmatter.cbegin(); it != extraFrontmatter.cend(); ++it) {
        text += lineBreaksAsSpaces(it.key()) + QStringLiteral(": ") + yaml(it.value()) + QLatin1Char('\n');
    }
    text += QStringLiteral("---\n\n");
    return text;
}

// Gives the page as it would read if the generated body were taken: flags false and no pending
// hash. `writePage` uses it only for the proposal in the change log; this text does not go into
// the page file.
QString GeneratedWikiEngine::frontmatterWrappedText(const QString& type, const QString& name,
    const Frontmatter& extraFrontmatter, const QString& body, const QString& now,
    const QString& generatedBodyHash) const
{
    const QString pageID = QStringLiteral("vqw_") + stableHash(type + QLatin1Char('|') + name);
    return frontmatterText(type, pageID, pageID, name, now, false, generatedBodyHash, QString(), extraFrontmatter)
        + body;
}

// `url` is a plain file path. An absent or unedited page gets the generated body, while an edited
// one keeps its own body under renewed frontmatter. An error return means that the page file was
// not replaced.
std::expected<void, QString> GeneratedWikiEngine::writePage(const QString& url, const QString& type,
    const QString& name, const Frontmatter& extraFrontmatter, const QString& body) const
{
    const QString now = InternetDateTime::format(WikiClock::now());
    // Blank space around the body must not affect the hash: "\n\nText\n\n" and "Text" both become
    // "Text\n".
    const QString generatedBody = body.trimmed() + QLatin1Char('\n');
    const QString generatedHash = stableHash(generatedBody);

    std::optional<QString> before;
    // Remains "absent" unless the file is there and can be opened.
    FileVersion beforeVersion = FileVersion::absent();
    if (QFileInfo(url).isFile()) {
        QFile file(url);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // Taken from the very bytes that are examined below, not from a second read, so the
            // version allowed to be replaced is the one whose edits were checked.
            beforeVersion = FileVersion::of(bytes);
            before = GeneratedWikiPaths::decodeUtf8(bytes);
            // Going on without `before` would treat the page as new and put the generated body
            // over text that could not be read.
            if (!before) {
                return std::unexpected(
                    QStringLiteral("The wiki page %1 is not UTF-8 text; it was left unchanged.").arg(url));
            }
        }
    }
    const Frontmatter keys = before ? frontmatterDictionary(*before) : Frontmatter();
    // The generated body ends in exactly one newline, so one is added here to make the hashes
    // comparable. This depends on `parsePage` giving the body without its final newline.
    const QString existingBody
        = before ? GeneratedWikiPaths::parsePage(*before, url).body + QLatin1Char('\n') : QString();

    const QString folderName = QFileInfo(url).dir().dirName();
    // An ID already in the page is reused, so it survives a changed name. Otherwise it is derived:
    // type "person" and name "Ann" in the folder "people" hash the text "person|Ann|people", which
    // gives the same ID on each run.
    const QString pageID = keys.contains(QStringLiteral("page_id"))
        ? keys.value(QStringLiteral("page_id"))
        : QStringLiteral("vqw_") + stableHash(type + QLatin1Char('|') + name + QLatin1Char('|') + folderName);
    const QString entityID
        = keys.contains(QStringLiteral("entity_id")) ? keys.value(QStringLiteral("entity_id")) : pageID;

    // Edited: the body no longer hashes to what was generated last, or the page says it was edited
    // (then the user's body stays however often the generator runs).
    const auto lastGenerated = keys.constFind(QStringLiteral("last_generated_body_hash"));
    // A page with neither a recorded hash nor `user_edited: true` counts as unedited, and its body
    // is replaced.
    const bool edited = before
        && ((lastGenerated != keys.cend() && stableHash(existingBody) != lastGenerated.value())
            || keys.value(QStringLiteral("user_edited")) == QLatin1String("true"));

    const QString bodyToWrite = edited ? existingBody : generatedBody;
    // Suppose A was generated, the user changed it to B, and C is generated now. The file keeps B,
    // with B's hash as the last generated one and C's as pending. On the next run B matches its
    // recorded hash, so from then on only the `user_edited` flag protects it. Dropping that flag
    // from the frontmatter would let the generator replace B.
    const QString writtenHash = stableHash(bodyToWrite);
    const QString pageText = frontmatterText(type, pageID, entityID, name, now, edited,
                                 edited ? writtenHash : generatedHash, generatedHash, extraFrontmatter)
        + bodyToWrite;

    // Logged ahead of the write because the generated body will not be in the file: the log keeps
    // the proposal even if the write then fails. The "after" text of this entry is the proposal,
    // not the page.
    if (edited) {
        const QString proposal
            = frontmatterWrappedText(type, name, extraFrontmatter, generatedBody, now, generatedHash);
        VorntSaffelHistoryStore::recordFileChange(archiveRoot_, url, VorntSaffelHistoryActor::vorntSaffel,
            QStringLiteral("generated_proposal_preserved_user_edit"),
            QStringLiteral("Generated an update for %1, but preserved the existing user-edited 2vo Vorez page.")
                .arg(name),
            before, proposal,
            historyMetadata(type, name,
                { { QStringLiteral("preserved_user_edit"), QStringLiteral("true") },
                    { QStringLiteral("pending_generated_body_hash"), generatedHash } }));
    }

    const QString folder = QFileInfo(url).absolutePath();
    // The page's folder may be one that `ensureWikiRoot` does not create.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        return std::unexpected(QStringLiteral("Could not create the folder %1.").arg(folder));
    }

    // Only over the version read above (a page edited meanwhile in another program stays), and
    // the change log hears of the page once the file holds it.
    if (auto written = GuardedFileWrite::replace(url, pageText.toUtf8(), beforeVersion); !written) {
        return std::unexpected(GuardedFileWrite::notSaved(url, GuardedFileWrite::describe(written.error())));
    }
    // An edited page thus gets two entries per run: the proposal above, and here the text actually
    // written, in which only the frontmatter is new.
    if (edited) {
        VorntSaffelHistoryStore::recordFileChange(archiveRoot_, url, VorntSaffelHistoryActor::vorntSaffel,
            QStringLiteral("preserve_user_edited_2nd_brain_page"),
            QStringLiteral("Preserved user-edited 2vo Vorez page for %1.").arg(name), before, pageText,
            historyMetadata(type, name,
                { { QStringLiteral("user_edited"), QStringLiteral("true") },
                    { QStringLiteral("body_hash"), writtenHash } }));
    } else {
        // `before` is empty for a new page. The body hash recorded here equals `generatedHash`,
        // since the generated body was written as it is.
        VorntSaffelHistoryStore::recordFileChange(archiveRoot_, url, VorntSaffelHistoryActor::vorntSaffel,
            QStringLiteral("generate_2nd_brain_page"), QStringLiteral("Generated 2vo Vorez page for %1.").arg(name),
            before, pageText,
            historyMetadata(type, name,
                { { QStringLiteral("user_edited"), QStringLiteral("false") },
                    { QStringLiteral("body_hash"), writtenHash } }));
    }

    return {};
}
