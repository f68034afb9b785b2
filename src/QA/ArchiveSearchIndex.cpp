/*
 * Keeps a word index of each archive folder in a SQLite file of its own: which words occur in
 * which files, and some facts about each file. `session` finds or makes the folder's `Store`,
 * locks it and opens the database; the session's calls then reach the store under that lock. An
 * update is one transaction over files, terms and postings, and the copy of the files table in
 * memory follows only after the commit. The database is disposable: a damaged one is deleted, one
 * with another schema or folder is emptied, and `apply` fills it again.
 */
#include "QA/ArchiveSearchIndex.h"

#include "Support/Fnv1a.h"
#include "Support/SharedInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <utility>

namespace {

// Stored in the meta table and compared on opening; a file with another number has its tables
// dropped and made anew. It has to change whenever the tables or the encoding of their blobs
// change.
constexpr int schemaVersion = 2;

SharedInstance<ArchiveSearchIndex>& sharedIndex()
{
    static SharedInstance<ArchiveSearchIndex> shared;
    return shared;
}

// A prepared statement, finalized with its owner.
class Statement {
public:
    // A failed prepare leaves the pointer null, which callers test through `operator bool` before
    // use. Finalizing null does nothing.
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            statement_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }
    // Needed before each reuse: SQLite refuses new bindings on a statement that was stepped and
    // not reset. Clearing them keeps a value of the previous row from slipping into the next.
    void reset()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(statement_, index, value); }
    void bind(int index, const QByteArray& bytes, bool text)
    {
        if (text) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may pass temporaries such
            // as `word.toUtf8()`.
            sqlite3_bind_text(statement_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_blob(statement_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        }
    }
    // Copies the column, because SQLite's buffer is only valid until the next step or reset.
    // Columns count from 0, bound parameters from 1.
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
            sqlite3_column_bytes(statement_, column));
    }
    QByteArray blob(int column) const
    {
        const void* data = sqlite3_column_blob(statement_, column);
        return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(statement_, column));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Whether the file's header says it is a whole SQLite database: the right magic, and at least as
// many bytes as the pages it counts, when its count is valid (a copy cut short fails this).
bool looksWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = file.size();
    if (size == 0) {
        return true; // made, not yet filled
    }
    const QByteArray header = file.read(100);
    // The length of 16 is given because the zero byte at the end belongs to the magic and would
    // otherwise be lost.
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16))) {
        return false;
    }
    // Reads a number stored highest byte first: the bytes 0x10 0x00 give 4096.
    auto bigEndian = [&](int at, int bytes) {
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = (value << 8) | uchar(header[at + i]);
        }
        return value;
    };
    quint64 pageSize = bigEndian(16, 2);
    // 65536 does not fit in two bytes, so the format stores it as 1.
    if (pageSize == 1) {
        pageSize = 65536;
    }
    const quint64 pageCount = bigEndian(28, 4);
    // The page count can be relied on only when the change counter at 24 equals the copy at 92
    // that was noted with the count.
    const bool countValid = bigEndian(24, 4) == bigEndian(92, 4);
    // With pages of 4096 bytes and a count of 10, a file shorter than 40960 bytes fails. Without a
    // valid count the size proves nothing and the file passes.
    return !countValid || quint64(size) >= pageSize * pageCount;
}

// A file's word ids, each as a base-128 varint (most take two or three bytes).
void appendVarint(QByteArray& bytes, quint64 value)
{
    // Writes the low seven bits first and sets the high bit while more follow: 300 becomes 0xAC
    // 0x02.
    while (value >= 0x80) {
        bytes.append(char(0x80 | (value & 0x7f)));
        value >>= 7;
    }
    bytes.append(char(value));
}

// The inverse of `appendVarint`: 0xAC 0x02 gives 44 + (2 << 7) = 300. A number whose last byte is
// missing is dropped.
std::vector<qint64> varints(const QByteArray& bytes)
{
    std::vector<qint64> values;
    quint64 value = 0;
    int shift = 0;
    for (const char c : bytes) {
        value |= quint64(uchar(c) & 0x7f) << shift;
        if (uchar(c) & 0x80) {
            shift += 7;
            continue;
        }
        values.push_back(qint64(value));
        value = 0;
        shift = 0;
    }
    return values;
}

// The side files go too, since a write-ahead log left behind could be taken for part of a new
// database with the same name. The database must be closed first.
void removeFiles(const QString& path)
{
    for (const QString& suffix :
        { QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal") }) {
        QFile::remove(path + suffix);
    }
}

} // namespace

// One archive's open database and the files it keeps. Guarded by `lock` (a session holds it).
class ArchiveSearchIndex::Store {
public:
    Store(QString path, QString archiveRoot)
        : path_(std::move(path))
        , archiveRoot_(std::move(archiveRoot))
    {
    }
    ~Store() { close(); }

    QMutex lock;

    // Opens the file, or makes it anew when it cannot be trusted. False when neither works.
    bool ensureOpen()
    {
        if (db_) {
            return true;
        }
        if (open()) {
            return true;
        }
        // SQLite can give a handle even when opening fails, so it is closed before the files are
        // removed. The retry then starts from nothing.
        close();
        removeFiles(path_);
        return open();
    }

    // Drops the file after a failure SQLite reports as damage; the next session makes it anew.
    void failed(int code)
    {
        // Extended codes keep the primary one in their low byte: 266, a read error, gives 10,
        // which is SQLITE_IOERR. Other failures, such as a busy database, leave the file as it is.
        const int primary = code & 0xff;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR) {
            // From here on the calls of the running session fail and its file list is empty, until
            // a later session opens the store again.
            close();
            removeFiles(path_);
        }
    }

    const QHash<QString, File>& files() const { return files_; }

    bool apply(const std::vector<IndexedFile>& changed, const QStringList& removed)
    {
        if (!db_) {
            return false;
        }
        // Takes the write lock at the start, so that waiting for another writer happens here and
        // not halfway through the update.
        if (exec("BEGIN IMMEDIATE") != SQLITE_OK) {
            return false;
        }
        const int code = write(changed, removed);
        if (code != SQLITE_OK) {
            exec("ROLLBACK");
            // The rollback also removes words added by this update, so their cached ids would
            // point to rows that no longer exist or that later belong to other words.
            termIds_.clear();
            failed(code);
            return false;
        }
        const int committed = exec("COMMIT");
        if (committed != SQLITE_OK) {
            // A failed commit can leave the transaction open, which would make the next BEGIN
            // fail.
            exec("ROLLBACK");
            termIds_.clear();
            failed(committed);
            return false;
        }
        // Removals come before insertions, here as in `write`, so a path in both lists ends up
        // kept.
        for (const QString& path : removed) {
            files_.remove(path);
        }
        for (const IndexedFile& indexed : changed) {
            files_.insert(indexed.file.relativePath, indexed.file);
        }
        // written ids: the ones the write gave
        for (const auto& [path, id] : std::as_const(writtenIds_)) {
            // Each changed file got a new row, so the id in the caller's `File` is not the one in
            // the table. `forget` later deletes by the id set here.
            files_[path].id = id;
        }
        writtenIds_.clear();
        return true;
    }

    // An unknown word gives an empty list; nothing is returned only when the database is closed or
    // fails.
    std::optional<std::vector<Posting>> postings(const QString& word)
    {
        if (!db_) {
            return std::nullopt;
        }
        Statement select(db_,
            "SELECT postings.file, postings.counts FROM terms JOIN postings ON postings.term = terms.id "
            "WHERE terms.term = ?1");
        if (!select) {
            failed(sqlite3_errcode(db_));
            return std::nullopt;
        }
        select.bind(1, word.toUtf8(), true);
        std::vector<Posting> result;
        int code;
        while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
            result.push_back({ select.integer(0), select.blob(1) });
        }
        if (code != SQLITE_DONE) {
            failed(code);
            return std::nullopt;
        }
        return result;
    }

    std::optional<QStringList> wordsWith(const QString& part, Placement placement)
    {
        if (!db_) {
            return std::nullopt;
        }
        const QByteArray bytes = part.toUtf8();
        // words that begin with the part lie in one range of the binary order
        Statement select(db_,
            placement == Placement::atStart ? "SELECT term FROM terms WHERE term >= ?1 AND term < ?2"
                                            : "SELECT term FROM terms WHERE instr(term, ?1) > 0");
        if (!select) {
            failed(sqlite3_errcode(db_));
            return std::nullopt;
        }
        select.bind(1, bytes, true);
        // The byte 0xFF does not occur in UTF-8, so it sorts after every continuation of the part.
        // For "car" the range from "car" to "car\xff" holds "cargo" but not "cas".
        if (placement == Placement::atStart) {
            select.bind(2, bytes + QByteArray("\xff"), true);
        }
        QStringList result;
        int code;
        while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
            QString word = select.text(0);
            // The query for `atEnd` finds the part anywhere in a word, so the end is checked here:
            // for "art" it gives "party" and "cart", and only "cart" is kept.
            if (placement != Placement::atEnd || word.endsWith(part)) {
                result.append(std::move(word));
            }
        }
        if (code != SQLITE_DONE) {
            failed(code);
            return std::nullopt;
        }
        return result;
    }

private:
    int exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

    void close()
    {
        if (db_) {
            // `failed` can lead here while the caller's `Statement` is still alive. The v2 close
            // then waits for its finalize, where plain `sqlite3_close` would refuse.
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        // Both caches describe the database just closed, and their ids mean nothing in a new one.
        files_.clear();
        termIds_.clear();
    }

    bool open()
    {
        QDir().mkpath(QFileInfo(path_).absolutePath());
        // SQLite checks pages only as it reads them, so a file cut short could open well and fail
        // much later.
        if (QFileInfo::exists(path_) && !looksWhole(path_)) {
            return false;
        }
        if (!QFileInfo::exists(path_)) {
            // owner-only from the start: SQLite gives its side files the database's permissions
            QFile file(path_);
            if (!file.open(QIODevice::WriteOnly)
                || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                return false;
            }
        }
        // There is no create flag because the file exists by now, with its permissions set.
        // NOMUTEX turns off SQLite's own locking of the connection, so it may only be used under
        // `lock`.
        if (sqlite3_open_v2(path_.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            return false;
        }
        // Waits up to two seconds for a lock held by another connection before a call fails as
        // busy.
        sqlite3_busy_timeout(db_, 2000);
        // In WAL mode, NORMAL does not sync at each commit: a power cut may undo the latest
        // updates but does not damage the database.
        if (exec("PRAGMA journal_mode=WAL") != SQLITE_OK || exec("PRAGMA synchronous=NORMAL") != SQLITE_OK) {
            return false;
        }
        if (!schemaMatches() && !makeSchema()) {
            return false;
        }
        return loadFiles();
    }

    bool schemaMatches()
    {
        Statement select(db_, "SELECT key, value FROM meta");
        // A file just made has no meta table, so the prepare fails and the schema counts as not
        // matching.
        if (!select) {
            return false;
        }
        QHash<QString, QString> meta;
        while (sqlite3_step(select.get()) == SQLITE_ROW) {
            meta.insert(select.text(0), select.text(1));
        }
        // The file name carries only a hash of the folder, so the folder itself is compared as
        // well.
        return meta.value(QStringLiteral("version")) == QString::number(schemaVersion)
            && meta.value(QStringLiteral("root")) == archiveRoot_;
    }

    bool makeSchema()
    {
        // a file of another version or folder starts again empty
        static const char* const statements[] = {
            "DROP TABLE IF EXISTS meta",
            "DROP TABLE IF EXISTS files",
            "DROP TABLE IF EXISTS terms",
            "DROP TABLE IF EXISTS postings",
            "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
            "CREATE TABLE files(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, mtime INTEGER NOT NULL, "
            "size INTEGER NOT NULL, readable INTEGER NOT NULL, lines INTEGER NOT NULL, title TEXT NOT NULL, "
            "terms BLOB NOT NULL)",
            "CREATE TABLE terms(id INTEGER PRIMARY KEY, term TEXT NOT NULL UNIQUE)",
            "CREATE TABLE postings(term INTEGER NOT NULL, file INTEGER NOT NULL, counts BLOB NOT NULL, "
            "PRIMARY KEY(term, file)) WITHOUT ROWID",
        };
        // Dropping, creating and stamping form one transaction, so an interruption cannot leave
        // half a schema behind.
        if (exec("BEGIN IMMEDIATE") != SQLITE_OK) {
            return false;
        }
        for (const char* sql : statements) {
            if (exec(sql) != SQLITE_OK) {
                exec("ROLLBACK");
                return false;
            }
        }
        // Prepared only now, because the table must exist for the statement to compile.
        Statement insert(db_, "INSERT INTO meta(key, value) VALUES (?1, ?2)");
        if (!insert) {
            exec("ROLLBACK");
            return false;
        }
        for (const auto& [key, value] : { std::pair(QStringLiteral("version"), QString::number(schemaVersion)),
                 std::pair(QStringLiteral("root"), archiveRoot_) }) {
            insert.reset();
            insert.bind(1, key.toUtf8(), true);
            insert.bind(2, value.toUtf8(), true);
            if (sqlite3_step(insert.get()) != SQLITE_DONE) {
                exec("ROLLBACK");
                return false;
            }
        }
        return exec("COMMIT") == SQLITE_OK;
    }

    bool loadFiles()
    {
        files_.clear();
        // The word ids of a file are left out; `forget` reads them when it needs them.
        Statement select(db_, "SELECT id, path, mtime, size, readable, lines, title FROM files");
        if (!select) {
            return false;
        }
        int code;
        while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
            File file { select.integer(0), select.text(1), select.integer(2), select.integer(3), select.integer(4) != 0,
                select.integer(5), select.text(6) };
            files_.insert(file.relativePath, std::move(file));
        }
        return code == SQLITE_DONE;
    }

    // The id of `term`, added when new; 0 on a failure (its code in `code`).
    qint64 termId(Statement& find, Statement& add, const QString& term, int& code)
    {
        const auto known = termIds_.constFind(term);
        if (known != termIds_.cend()) {
            return *known;
        }
        const QByteArray bytes = term.toUtf8();
        find.reset();
        find.bind(1, bytes, true);
        // SQLite numbers the rows of this table from 1, so 0 is free to mean failure.
        qint64 id = 0;
        code = sqlite3_step(find.get());
        if (code == SQLITE_ROW) {
            id = find.integer(0);
            // Finding a row and finishing an insert are both successes here, so either code is
            // turned into SQLITE_OK.
            code = SQLITE_OK;
        } else if (code == SQLITE_DONE) {
            add.reset();
            add.bind(1, bytes, true);
            code = sqlite3_step(add.get());
            if (code != SQLITE_DONE) {
                return 0;
            }
            code = SQLITE_OK;
            id = sqlite3_last_insert_rowid(db_);
        } else {
            return 0;
        }
        // the words of one build; forgotten when they grow too many
        if (termIds_.size() > 1'000'000) {
            // Clearing costs only time: a forgotten word is found in the table again.
            termIds_.clear();
        }
        termIds_.insert(term, id);
        return id;
    }

    // Deletes a file's row and its postings; a path that is not kept counts as success. The words
    // stay in `terms`, so `wordsWith` can name a word that no longer has any postings.
    int forget(Statement& termsOf, Statement& removePosting, Statement& removeFile, const QString& path)
    {
        const auto kept = files_.constFind(path);
        if (kept == files_.cend()) {
            return SQLITE_OK;
        }
        termsOf.reset();
        termsOf.bind(1, kept->id);
        int code = sqlite3_step(termsOf.get());
        if (code == SQLITE_ROW) {
            // The stored ids say exactly which postings the file has, so each is deleted by its
            // primary key (term, file) and the table need not be searched for the file.
            for (const qint64 id : varints(termsOf.blob(0))) {
                removePosting.reset();
                removePosting.bind(1, id);
                removePosting.bind(2, kept->id);
                if ((code = sqlite3_step(removePosting.get())) != SQLITE_DONE) {
                    return code;
                }
            }
        } else if (code != SQLITE_DONE) {
            return code;
        }
        removeFile.reset();
        removeFile.bind(1, kept->id);
        code = sqlite3_step(removeFile.get());
        return code == SQLITE_DONE ? SQLITE_OK : code;
    }

    // Runs inside the transaction of `apply` and returns the first failing code, leaving the
    // rollback to it. `files_` is only read here, so `forget` sees the state before the update.
    int write(const std::vector<IndexedFile>& changed, const QStringList& removed)
    {
        Statement termsOf(db_, "SELECT terms FROM files WHERE id = ?1");
        Statement removePosting(db_, "DELETE FROM postings WHERE term = ?1 AND file = ?2");
        Statement removeFile(db_, "DELETE FROM files WHERE id = ?1");
        Statement addFile(db_,
            "INSERT INTO files(path, mtime, size, readable, lines, title, terms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        Statement setTerms(db_, "UPDATE files SET terms = ?2 WHERE id = ?1");
        Statement findTerm(db_, "SELECT id FROM terms WHERE term = ?1");
        Statement addTerm(db_, "INSERT INTO terms(term) VALUES (?1)");
        Statement addPosting(db_, "INSERT INTO postings(term, file, counts) VALUES (?1, ?2, ?3)");
        if (!termsOf || !removePosting || !removeFile || !addFile || !setTerms || !findTerm || !addTerm
            || !addPosting) {
            return sqlite3_errcode(db_);
        }
        writtenIds_.clear();
        int code = SQLITE_OK;
        for (const QString& path : removed) {
            if ((code = forget(termsOf, removePosting, removeFile, path)) != SQLITE_OK) {
                return code;
            }
        }
        // Each path may occur once in `changed`: a second entry would break the UNIQUE path and
        // fail the whole update.
        for (const IndexedFile& indexed : changed) {
            const File& file = indexed.file;
            if ((code = forget(termsOf, removePosting, removeFile, file.relativePath)) != SQLITE_OK) {
                return code;
            }
            addFile.reset();
            addFile.bind(1, file.relativePath.toUtf8(), true);
            addFile.bind(2, file.modificationSeconds);
            addFile.bind(3, file.size);
            addFile.bind(4, file.readable ? 1 : 0);
            addFile.bind(5, file.lineCount);
            addFile.bind(6, file.title.toUtf8(), true);
            // An empty placeholder: the postings need the file's row id, and the list of word ids
            // is complete only after them. `setTerms` fills it in below.
            addFile.bind(7, QByteArray(), false);
            if ((code = sqlite3_step(addFile.get())) != SQLITE_DONE) {
                return code;
            }
            // Must be read before the loop, since adding a word there changes the last inserted
            // row id.
            const qint64 fileId = sqlite3_last_insert_rowid(db_);
            QByteArray ids;
            // Three bytes hold ids up to 2097151, so the buffer seldom has to grow.
            ids.reserve(qsizetype(indexed.wordCounts.size()) * 3);
            for (const auto& [word, counts] : indexed.wordCounts) {
                const qint64 termId = this->termId(findTerm, addTerm, word, code);
                if (termId == 0) {
                    return code;
                }
                addPosting.reset();
                addPosting.bind(1, termId);
                addPosting.bind(2, fileId);
                addPosting.bind(3, counts, false);
                if ((code = sqlite3_step(addPosting.get())) != SQLITE_DONE) {
                    return code;
                }
                // Records the id for a later `forget`; a posting missing from this list would
                // outlive its file.
                appendVarint(ids, quint64(termId));
            }
            setTerms.reset();
            setTerms.bind(1, fileId);
            setTerms.bind(2, ids, false);
            if ((code = sqlite3_step(setTerms.get())) != SQLITE_DONE) {
                return code;
            }
            writtenIds_.emplace_back(file.relativePath, fileId);
        }
        return SQLITE_OK;
    }

    QString path_;
    QString archiveRoot_;
    // Null while the database is closed.
    sqlite3* db_ = nullptr;
    // The files table in memory, keyed by relative path.
    QHash<QString, File> files_;
    QHash<QString, qint64> termIds_;
    // Path and new row id of each file written, held from `write` until `apply` has committed.
    std::vector<std::pair<QString, qint64>> writtenIds_;
};

// Waits until any other session of the same store has ended. The mutex is not recursive, so a
// thread that asks for a second session of an archive while holding one blocks forever.
ArchiveSearchIndex::Session::Session(std::shared_ptr<Store> store)
    : store_(std::move(store))
    , locker_(&store_->lock)
{
}

ArchiveSearchIndex::Session::~Session() = default;

const QHash<QString, ArchiveSearchIndex::File>& ArchiveSearchIndex::Session::files() const
{
    // The reference leads into the store and is guarded only while the session lives; `apply`
    // changes the same table in place.
    return store_->files();
}

bool ArchiveSearchIndex::Session::apply(const std::vector<IndexedFile>& changed, const QStringList& removed)
{
    return store_->apply(changed, removed);
}

std::optional<std::vector<ArchiveSearchIndex::Posting>> ArchiveSearchIndex::Session::postings(const QString& word)
{
    return store_->postings(word);
}

std::optional<QStringList> ArchiveSearchIndex::Session::wordsWith(const QString& part, Placement placement)
{
    return store_->wordsWith(part, placement);
}

ArchiveSearchIndex::ArchiveSearchIndex(QString folder)
    : folder_(std::move(folder))
{
}

ArchiveSearchIndex::~ArchiveSearchIndex() = default;

std::shared_ptr<ArchiveSearchIndex> ArchiveSearchIndex::shared()
{
    return sharedIndex().get();
}

void ArchiveSearchIndex::setShared(std::shared_ptr<ArchiveSearchIndex> index)
{
    sharedIndex().exchange(std::move(index));
}

// The path is cleaned before hashing, so "/a/b/" and "/a/b" share one file.
QString ArchiveSearchIndex::fileFor(const QString& archiveRoot) const
{
    return QDir(folder_).filePath(
        QStringLiteral("archive-search-") + Fnv1a::hexDigest(QDir::cleanPath(archiveRoot)) + QStringLiteral(".sqlite"));
}

std::unique_ptr<ArchiveSearchIndex::Session> ArchiveSearchIndex::session(const QString& archiveRoot)
{
    std::shared_ptr<Store> store;
    {
        // This lock covers only the lookup of the store. It is released before the store's own
        // lock is taken, so a long session on one archive does not hold up the others.
        QMutexLocker locker(&lock_);
        const QString root = QDir::cleanPath(archiveRoot);
        auto& slot = stores_[root];
        if (!slot) {
            slot = std::make_shared<Store>(fileFor(root), root);
        }
        store = slot;
    }
    // The session takes the store's lock, so it has to exist before `ensureOpen` touches the
    // store. When opening fails, returning destroys it and frees the lock.
    std::unique_ptr<Session> session(new Session(store));
    if (!store->ensureOpen()) {
        return nullptr;
    }
    return session;
}
