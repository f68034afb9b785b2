/*
 * Exports the tables of one Airtable base to CSV files in a folder under a given root, and keeps
 * the token and base ID this needs. sync() copies both settings into a shared Run, fetches the
 * schema, makes the folder, then takes the tables one at a time: all pages, CSV text, file write,
 * next table. The steps are chained callbacks that pass the Run along, and each ending goes
 * through finish(), which publishes the state and resolves the future. The token lives in the
 * keyring, reached through a single-threaded pool; the base ID lives in the user defaults.
 */
#include "Meeting/AirtableImporter.h"

#include "Platform/KeychainHelper.h"
#include "Support/AtomicFile.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/MainThread.h"
#include "Support/NetworkAccess.h"
#include "Support/UserDefaults.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// Keyring reads and writes of the token, one after another in the order asked.
QThreadPool& airtableKeyringPool()
{
    // Never deleted, so no static destructor runs at exit; QThreadPool's destructor would wait for
    // a keyring call still in progress.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        // One thread is what gives the ordering: a save queued after another cannot overtake it
        // and leave the older token stored.
        created->setMaxThreadCount(1);
        // A negative timeout keeps the worker thread alive between calls.
        created->setExpiryTimeout(-1);
        return created;
    }();
    return *pool;
}

// Decides which code points safeFilename turns into "-": the listed punctuation and line breaks,
// plus whatever Unicode classes as control or format, such as a tab or the zero-width space
// U+200B.
bool isAirtableNameSeparator(char32_t c)
{
    switch (c) {
    case U'/':
    case U':':
    case U'\\':
    case U'?':
    case U'%':
    case U'*':
    case U'|':
    case U'"':
    case U'<':
    case U'>':
    case U'\n':
    case 0x0B:
    case 0x0C:
    case U'\r':
    case 0x85:
    // The line and paragraph separators have Unicode categories of their own, so the category test
    // below would let them through.
    case 0x2028:
    case 0x2029:
        return true;
    default:
        break;
    }
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// Gives the fewest digits that read back as the same double, so 0.1 stays "0.1" instead of showing
// its binary rounding error. Used for plain cells and for numbers inside nested JSON.
QString airtableNumberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Compares whole code points, because QString's own order compares UTF-16 units. U+1F600 starts
// with the unit 0xD83D and would sort before U+FFFD there; here it sorts after it.
bool codePointLess(const QString& a, const QString& b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// Appends the text as a quoted JSON string. The slash is escaped as well, which JSON allows but
// does not require, so "a/b" comes out as "a\/b".
void appendJSONString(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '/':
            out += QLatin1String("\\/");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20) {
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
}

// Writes the value without any whitespace, calling itself for nested values. Array elements keep
// their order while object keys are sorted, so equal values give equal text.
void appendCompactJSON(QString& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += QLatin1String("null");
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
        break;
    case QJsonValue::Double:
        out += airtableNumberText(value.toDouble());
        break;
    case QJsonValue::String:
        appendJSONString(out, value.toString());
        break;
    case QJsonValue::Array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const QJsonValue& element : value.toArray()) {
            if (!first) {
                out += QLatin1Char(',');
            }
            first = false;
            appendCompactJSON(out, element);
        }
        out += QLatin1Char(']');
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // QJsonObject keeps its keys in UTF-16 order, which differs from code-point order above U+FFFF.
        QStringList keys = object.keys();
        std::sort(keys.begin(), keys.end(), codePointLess);
        out += QLatin1Char('{');
        bool first = true;
        for (const QString& key : keys) {
            if (!first) {
                out += QLatin1Char(',');
            }
            first = false;
            appendJSONString(out, key);
            out += QLatin1Char(':');
            appendCompactJSON(out, object.value(key));
        }
        out += QLatin1Char('}');
        break;
    }
    }
}

QString trimmedAirtableSetting(const QString& text)
{
    return text.trimmed();
}

} // namespace

// --- State --------------------------------------------------------------------------------------

AirtableImporter::SyncState AirtableImporter::SyncState::syncing(
    std::optional<QString> currentTable, int completed, int total)
{
    SyncState state(Case::syncing);
    state.currentTable_ = std::move(currentTable);
    state.completed_ = completed;
    state.total_ = total;
    return state;
}

AirtableImporter::SyncState AirtableImporter::SyncState::done(int tables, int records, const QString& directory)
{
    SyncState state(Case::done);
    state.tables_ = tables;
    state.records_ = records;
    state.directory_ = directory;
    return state;
}

AirtableImporter::SyncState AirtableImporter::SyncState::error(const QString& message)
{
    SyncState state(Case::error);
    state.message_ = message;
    return state;
}

// Builds the text shown to the user. Only a network failure gets a prefix, since its message is
// the bare reply error; the api and invalidResponse messages are already full sentences.
QString AirtableImporter::AirtableError::errorDescription() const
{
    switch (kind) {
    case Case::network:
        return QStringLiteral("Airtable network error: ") + message;
    case Case::api:
    case Case::invalidResponse:
        return message;
    case Case::invalidURL:
        break;
    }
    return QStringLiteral("Could not build the Airtable API URL.");
}

// --- Settings -----------------------------------------------------------------------------------

AirtableImporter::AirtableImporter(QString baseAddress, QObject* parent)
    : QObject(parent)
    , baseAddress_(std::move(baseAddress))
{
    // apiURL appends "/v0" directly, so a slash left here would double up in each request path.
    while (baseAddress_.endsWith(QLatin1Char('/'))) {
        baseAddress_.chop(1);
    }
    // Only the base ID is read at construction; the keyring is left alone until
    // loadStoredKeyIfNeeded is called.
    baseID_ = UserDefaults::standard()->string(baseIDKey).value_or(QString());
}

void AirtableImporter::setState(const SyncState& state)
{
    // An equal state is dropped, so listeners are signalled only on a real change.
    if (state_ == state) {
        return;
    }
    state_ = state;
    Q_EMIT stateChanged();
}

// Takes the token at once in memory and saves it in the background. The save is queued even when
// the token is unchanged, but apiTokenChanged is emitted only for a different value.
void AirtableImporter::setApiToken(const QString& token)
{
    const bool changed = apiToken_ != token;
    apiToken_ = token;
    // While loadStoredKeyIfNeeded hands over the stored token, saving is skipped: it would write
    // back what was just read.
    if (!isLoadingStoredKey_) {
        // Numbers this save so that only the newest one may report its result. If "a" and then
        // "ab" are set, the result for "a" carries generation 1 while the counter is at 2, and is
        // ignored.
        const quint64 generation = ++tokenStoreGeneration_;
        QPointer<AirtableImporter> self(this);
        (void)QtConcurrent::run(&airtableKeyringPool(), [self, token, generation] {
            const bool stored = KeychainHelper::set(token, tokenAccount, false);
            // Returns to the main thread before touching the importer, which is held only by a
            // QPointer while the keyring call runs.
            MainThread::post(self, [stored, generation](AirtableImporter& importer) {
                if (generation != importer.tokenStoreGeneration_ || importer.tokenStoreFailed_ == !stored) {
                    return;
                }
                importer.tokenStoreFailed_ = !stored;
                Q_EMIT importer.tokenStoreFailedChanged();
            });
        });
    }
    if (changed) {
        Q_EMIT apiTokenChanged();
    }
}

// Writes the value to the defaults on each call, changed or not; the signal is emitted only on a
// change.
void AirtableImporter::setBaseID(const QString& baseID)
{
    const bool changed = baseID_ != baseID;
    baseID_ = baseID;
    UserDefaults::standard()->set(baseIDKey, baseID);
    if (changed) {
        Q_EMIT baseIDChanged();
    }
}

// Starts at most one keyring read per importer, whatever its outcome. The call returns at once and
// the token arrives later through setApiToken, with its change signal.
void AirtableImporter::loadStoredKeyIfNeeded()
{
    if (didLoadStoredKey_) {
        return;
    }
    didLoadStoredKey_ = true;
    QPointer<AirtableImporter> self(this);
    // Remembered so that the read can tell whether a token was set in the meantime. An empty
    // apiToken_ alone would not show this: a user who types a token and clears it again leaves it
    // empty, but the counter has moved and the stored token is not brought back.
    const quint64 generation = tokenStoreGeneration_;
    (void)QtConcurrent::run(&airtableKeyringPool(), [self, generation] {
        const std::optional<QString> stored = KeychainHelper::get(tokenAccount, false);
        MainThread::post(self, [stored, generation](AirtableImporter& importer) {
            // A token typed while the keyring was read is the newer one.
            if (!stored || generation != importer.tokenStoreGeneration_ || !importer.apiToken_.isEmpty()) {
                return;
            }
            // Raised only around this synchronous call, so a later edit by the user is saved as
            // usual.
            importer.isLoadingStoredKey_ = true;
            importer.setApiToken(*stored);
            importer.isLoadingStoredKey_ = false;
        });
    });
}

// Applies the same trimming as sync(), so a setting made of spaces alone counts as missing in both
// places.
bool AirtableImporter::isConfigured() const
{
    return !trimmedAirtableSetting(apiToken_).isEmpty() && !trimmedAirtableSetting(baseID_).isEmpty();
}

// --- The run ------------------------------------------------------------------------------------

struct AirtableImporter::Run {
    // Resolved once, by finish(), with a summary on success or nullopt on failure.
    std::shared_ptr<QPromise<std::optional<SyncSummary>>> promise;
    // The token and base are trimmed copies taken at the start, so editing the settings during an
    // export does not mix two accounts or bases.
    QString token;
    QString base;
    QString folder;
    QList<TableSchema> tables;
    // Position in tables of the one being exported; it moves on only after that table's file has
    // been written.
    qsizetype index = 0;
    int records = 0;
    // File names written in this run, so that two tables never share one.
    QSet<QString> writtenNames;
    // Paging of the current table.
    QList<QJsonObject> pageRecords;
    // Offset to send with the next page request; unset for the first page.
    std::optional<QString> offset;
    // Offsets already received for this table. Seeing one again means the paging is going round in
    // circles.
    QSet<QString> sentOffsets;
    int pages = 0;
};

// Runs the whole export and returns at once. Failures do not throw: the future yields nullopt and
// the reason is in the error state.
QFuture<std::optional<AirtableImporter::SyncSummary>> AirtableImporter::sync(const QString& root)
{
    auto run = std::make_shared<Run>();
    run->promise = FutureCallback::startedPromise<std::optional<SyncSummary>>();
    // Taken before any step runs, because the missing-setting checks below finish the promise
    // before this method returns.
    QFuture<std::optional<SyncSummary>> future = run->promise->future();
    run->token = trimmedAirtableSetting(apiToken_);
    run->base = trimmedAirtableSetting(baseID_);
    if (run->token.isEmpty()) {
        finish(run, SyncState::error(QStringLiteral("Airtable personal access token is required.")), std::nullopt);
        return future;
    }
    if (run->base.isEmpty()) {
        finish(run, SyncState::error(QStringLiteral("Airtable base ID is required.")), std::nullopt);
        return future;
    }
    // The number of tables is unknown until the schema arrives, so progress starts as 0 of 0.
    setState(SyncState::syncing(std::nullopt, 0, 0));
    fetchBaseSchema(run->base, run->token, [this, run, root](Outcome<BaseSchema> schema) {
        if (!schema) {
            finish(run, SyncState::error(schema.error()), std::nullopt);
            return;
        }
        // The schema already falls back to the base ID when the name is missing; this also covers
        // a name that is present but empty.
        const QString name = schema->name.isEmpty() ? run->base : schema->name;
        run->folder = QDir(root).filePath(QStringLiteral("Airtable/") + safeFilename(name));
        run->tables = schema->tables;
        const QString folder = run->folder;
        FutureCallback::whenFinished(QtConcurrent::run(BackgroundWork::pool(),
                                         [folder]() -> QString {
                                             QDir dir;
                                             // mkpath also succeeds when the folder exists, so
                                             // repeated exports reuse it.
                                             if (dir.mkpath(folder)) {
                                                 return QString();
                                             }
                                             return QStringLiteral("Could not create the folder \"%1\".").arg(folder);
                                         }),
            this, [this, run](QFuture<QString> created) {
                const QString failure = created.result();
                if (!failure.isEmpty()) {
                    finish(run, SyncState::error(failure), std::nullopt);
                    return;
                }
                exportTable(run);
            });
    });
    return future;
}

// Exports the table at run->index and then calls itself for the next one, so tables never overlap
// and the paging fields in Run can be shared. A base without tables goes straight to done with
// zero counts.
void AirtableImporter::exportTable(std::shared_ptr<Run> run)
{
    const int total = int(run->tables.size());
    if (run->index >= run->tables.size()) {
        finish(
            run, SyncState::done(total, run->records, run->folder), SyncSummary { total, run->records, run->folder });
        return;
    }
    const TableSchema table = run->tables.at(run->index);
    // The index equals the number of tables completed: while the third of five is exported, the
    // state reads 2 of 5.
    setState(SyncState::syncing(table.name, int(run->index), total));
    // Paging state belongs to one table; leftovers would put the previous table's records into
    // this file or send its offset.
    run->pageRecords.clear();
    run->offset.reset();
    run->sentOffsets.clear();
    run->pages = 0;
    fetchRecords(run, [this, run, table](Outcome<QList<QJsonObject>> records) {
        if (!records) {
            finish(run, SyncState::error(records.error()), std::nullopt);
            return;
        }
        run->records += int(records->size());
        const QByteArray text = csv(*records, table.fields).toUtf8();
        const QString stem = safeFilename(table.name);
        QString fileName = stem + QStringLiteral(".csv");
        // Different tables can map to the same file name: "A/B" and "A:B" both become "A-B". The
        // first gets "A-B.csv", the second "A-B-2.csv". The loop keeps counting, so a table really
        // called "A-B-2" that was written earlier pushes the suffix to 3.
        for (int suffix = 2; run->writtenNames.contains(fileName); ++suffix) {
            fileName = stem + QStringLiteral("-%1.csv").arg(suffix);
        }
        run->writtenNames.insert(fileName);
        const QString path = QDir(run->folder).filePath(fileName);
        // The text is built beforehand and captured by value, so the worker thread touches neither
        // the Run nor the importer.
        FutureCallback::whenFinished(QtConcurrent::run(BackgroundWork::pool(),
                                         [path, text]() -> QString {
                                             const auto written = AtomicFile::write(path, text);
                                             return written ? QString() : written.error();
                                         }),
            this, [this, run](QFuture<QString> written) {
                const QString failure = written.result();
                if (!failure.isEmpty()) {
                    finish(run, SyncState::error(failure), std::nullopt);
                    return;
                }
                ++run->index;
                exportTable(run);
            });
    });
}

// The single exit of a run. Call it exactly once per Run and start no further step afterwards,
// since the promise is finished here.
void AirtableImporter::finish(std::shared_ptr<Run> run, const SyncState& state, std::optional<SyncSummary> summary)
{
    // Set before the promise is resolved, so code waiting on the future already finds the final
    // state.
    setState(state);
    run->promise->addResult(std::move(summary));
    run->promise->finish();
}

// --- Requests -----------------------------------------------------------------------------------

QUrl AirtableImporter::apiURL(const QStringList& segments, const QString& query) const
{
    // Builds the address as encoded bytes, because the segments are escaped one by one here. The
    // query is added as it stands, so callers must escape its values themselves.
    QByteArray encoded = baseAddress_.toUtf8() + "/v0";
    for (const QString& segment : segments) {
        // A "/" inside a value stays inside its segment.
        encoded += '/' + QUrl::toPercentEncoding(segment);
    }
    if (!query.isEmpty()) {
        encoded += '?' + query.toUtf8();
    }
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    // Strict parsing rejects a malformed base address, and one without a host is refused too. The
    // empty QUrl returned is what airtableJSON reports as invalidURL.
    if (!url.isValid() || url.host().isEmpty()) {
        return QUrl();
    }
    return url;
}

// Fetches the tables and field names of a base and passes on either a schema or a finished error
// text. One bad entry type rejects the reply, while a table object lacking a string id or name is
// only left out.
void AirtableImporter::fetchBaseSchema(
    const QString& baseID, const QString& token, std::function<void(Outcome<BaseSchema>)> done)
{
    const QUrl url = apiURL({ QStringLiteral("meta"), QStringLiteral("bases"), baseID, QStringLiteral("tables") });
    airtableJSON(url, token, [baseID, done](std::expected<QJsonObject, AirtableError> object) {
        if (!object) {
            done(std::unexpected(object.error().errorDescription()));
            return;
        }
        BaseSchema schema;
        const QJsonValue name = object->value(QStringLiteral("name"));
        schema.name = name.isString() ? name.toString() : baseID;
        const QJsonValue tables = object->value(QStringLiteral("tables"));
        const QJsonArray tableList = tables.toArray();
        const bool allObjects
            = std::all_of(tableList.begin(), tableList.end(), [](const QJsonValue& entry) { return entry.isObject(); });
        // Both tests are needed: toArray gives an empty list for a value that is not an array, and
        // all_of is true for an empty list.
        if (!tables.isArray() || !allObjects) {
            done(std::unexpected(AirtableError::invalidResponse(QStringLiteral("Base schema did not include tables."))
                                     .errorDescription()));
            return;
        }
        for (const QJsonValue& entry : tableList) {
            const QJsonObject table = entry.toObject();
            const QJsonValue id = table.value(QStringLiteral("id"));
            const QJsonValue tableName = table.value(QStringLiteral("name"));
            if (!id.isString() || !tableName.isString()) {
                continue;
            }
            TableSchema parsed { id.toString(), tableName.toString(), {} };
            const QJsonValue fields = table.value(QStringLiteral("fields"));
            const QJsonArray fieldList = fields.toArray();
            const bool fieldsAreObjects = std::all_of(
                fieldList.begin(), fieldList.end(), [](const QJsonValue& field) { return field.isObject(); });
            // A table with an unusable field list is still exported; csv() then takes its columns
            // from the records.
            if (fields.isArray() && fieldsAreObjects) {
                for (const QJsonValue& field : fieldList) {
                    const QJsonValue fieldName = field.toObject().value(QStringLiteral("name"));
                    if (fieldName.isString()) {
                        parsed.fields.append(fieldName.toString());
                    }
                }
            }
            schema.tables.append(parsed);
        }
        done(schema);
    });
}

// Requests one page, adds its records to run->pageRecords and calls itself until a reply has no
// offset. With 250 records the pages hold 100, 100 and 50, and the third reply ends the loop.
void AirtableImporter::fetchRecords(std::shared_ptr<Run> run, std::function<void(Outcome<QList<QJsonObject>>)> done)
{
    if (run->pages >= pageLimit) {
        done(std::unexpected(QStringLiteral("Airtable repeated a page offset; the export stopped.")));
        return;
    }
    QString query = QStringLiteral("pageSize=100");
    if (run->offset) {
        // An offset is an opaque string from the server; unescaped, a "&" or "+" in it would
        // change the query.
        query += QStringLiteral("&offset=") + QString::fromLatin1(QUrl::toPercentEncoding(*run->offset));
    }
    const TableSchema& table = run->tables.at(run->index);
    const QUrl url = apiURL({ run->base, table.id }, query);
    // Counted before the reply arrives, and compared with pageLimit at the top, which bounds the
    // requests made for one table.
    ++run->pages;
    airtableJSON(url, run->token, [this, run, done](std::expected<QJsonObject, AirtableError> object) {
        if (!object) {
            done(std::unexpected(object.error().errorDescription()));
            return;
        }
        const QJsonValue records = object->value(QStringLiteral("records"));
        const QJsonArray recordList = records.toArray();
        const bool allObjects = std::all_of(
            recordList.begin(), recordList.end(), [](const QJsonValue& entry) { return entry.isObject(); });
        if (records.isArray() && allObjects) {
            for (const QJsonValue& record : recordList) {
                run->pageRecords.append(record.toObject());
            }
        }
        const QJsonValue offset = object->value(QStringLiteral("offset"));
        // A missing offset marks the last page, so all records gathered so far are handed over
        // together.
        if (!offset.isString()) {
            done(run->pageRecords);
            return;
        }
        const QString next = offset.toString();
        // Following an offset a second time would fetch the same pages again and duplicate their
        // records, so the export fails instead.
        if (run->sentOffsets.contains(next)) {
            done(std::unexpected(QStringLiteral("Airtable repeated a page offset; the export stopped.")));
            return;
        }
        run->sentOffsets.insert(next);
        run->offset = next;
        fetchRecords(run, done);
    });
}

// Sends one authorized GET and calls done once with either the JSON object or a typed error. A
// refused address calls done before this method returns; otherwise it is called when the reply
// finishes.
void AirtableImporter::airtableJSON(
    const QUrl& url, const QString& token, std::function<void(std::expected<QJsonObject, AirtableError>)> done)
{
    // Checked before the request exists, so the token is never attached to an address that
    // NetworkAccess refuses for credentials.
    if (!url.isValid() || !NetworkAccess::allowsCredentials(url)) {
        done(std::unexpected(AirtableError::invalidURL()));
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(60 * 1000);
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
    QNetworkReply* reply = NetworkAccess::shared().get(request);
    // With the importer as context object, the callback is dropped if the importer is destroyed
    // first.
    connect(reply, &QNetworkReply::finished, this, [reply, url, done] {
        // The network manager leaves finished replies to the caller. Deletion waits for the event
        // loop, so reading the reply below is still valid.
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QByteArray body = reply->readAll();
        // Qt also reports HTTP statuses such as 404 as reply errors. Only an error without any
        // status is a network failure; the others go on, so that the reply body can explain them.
        if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
            done(std::unexpected(AirtableError::network(reply->errorString())));
            return;
        }
        if (!status.isValid()) {
            done(std::unexpected(
                AirtableError::invalidResponse(QStringLiteral("Airtable returned a non-HTTP response."))));
            return;
        }
        const int code = status.toInt();
        if (code < 200 || code > 299) {
            done(std::unexpected(AirtableError::api(apiErrorMessage(code, body, url))));
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            done(std::unexpected(AirtableError::invalidResponse(QStringLiteral("Airtable returned malformed JSON."))));
            return;
        }
        done(document.object());
    });
}

// --- Pure rules ---------------------------------------------------------------------------------

QString AirtableImporter::apiErrorMessage(int statusCode, const QByteArray& data, const QUrl& url)
{
    // Stateless decoding treats a sequence cut off at the end as an error instead of holding it
    // for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString is what performs the decoding, so hasError has to be asked after this
    // line.
    QString body = decoder.decode(data);
    if (decoder.hasError()) {
        body.clear();
    }
    std::optional<QString> type;
    std::optional<QString> message;
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (document.isObject()) {
        const QJsonValue error = document.object().value(QStringLiteral("error"));
        // When "error" is a plain string instead of an object, type and message stay unset and the
        // raw body is shown at the end.
        if (error.isObject()) {
            const QJsonValue typeValue = error.toObject().value(QStringLiteral("type"));
            const QJsonValue messageValue = error.toObject().value(QStringLiteral("message"));
            if (typeValue.isString()) {
                type = typeValue.toString();
            }
            if (messageValue.isString()) {
                message = messageValue.toString();
            }
        }
    }
    // Decided by the status alone, whatever the body says.
    if (statusCode == 401) {
        return QStringLiteral("Airtable rejected the token. Check that your personal access token is copied correctly "
                              "and has not been revoked.");
    }
    if (statusCode == 403 && type == QStringLiteral("INVALID_PERMISSIONS_OR_MODEL_NOT_FOUND")) {
        // The same error type answers both kinds of request, so the path tells them apart: only
        // the schema request goes through /meta/bases/, and each needs a different token scope.
        if (url.path().contains(QStringLiteral("/meta/bases/"))) {
            return QStringLiteral("Airtable rejected the base schema request. Check that the base ID starts with app, "
                                  "the token has access to that base, and the token includes the schema.bases:read "
                                  "scope.");
        }
        return QStringLiteral("Airtable rejected the records request. Check that the token has access to this base "
                              "and includes the data.records:read scope.");
    }
    if (type && message) {
        return QStringLiteral("Airtable API returned HTTP %1: ").arg(statusCode) + *type + QStringLiteral(". ")
            + *message;
    }
    // Cuts the body by grapheme clusters, so an emoji or accented letter at the limit is not
    // split. A body that was not valid UTF-8 is empty here.
    return QStringLiteral("Airtable API returned HTTP %1. ").arg(statusCode) + GraphemeClusters::prefix(body, 240);
}

// Turns a base or table name into a single path component: "Q1/Q2: Plan" becomes "Q1-Q2- Plan".
// Different names can give the same result, so exportTable checks for repeats.
QString AirtableImporter::safeFilename(const QString& name)
{
    QString joined;
    // Walks code points, not UTF-16 units, so that characters above U+FFFF are classified whole
    // and are not split into surrogates.
    for (const char32_t c : name.toUcs4()) {
        if (isAirtableNameSeparator(c)) {
            joined += QLatin1Char('-');
        } else {
            joined += QString::fromUcs4(&c, 1);
        }
    }
    const QString trimmed = joined.trimmed();
    // A name of dots alone would name this folder or the one above it.
    const bool onlyDots = std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c == QLatin1Char('.'); });
    if (trimmed.isEmpty() || onlyDots) {
        return QStringLiteral("Airtable");
    }
    return trimmed;
}

// Builds the file text: a header line, then one line per record. Columns are id, createdTime, the
// schema's fields in their order, then any other field found in the records. With the schema field
// Name and a record holding Zed, Name and Age, the header is id,createdTime,Name,Age,Zed.
QString AirtableImporter::csv(const QList<QJsonObject>& records, const QStringList& preferredFields)
{
    QStringList columns = { QStringLiteral("id"), QStringLiteral("createdTime") };
    columns += preferredFields;
    QSet<QString> known(columns.begin(), columns.end());
    for (const QJsonObject& record : records) {
        QStringList keys = record.value(QStringLiteral("fields")).toObject().keys();
        // Sorted within one record only; extra fields from a later record follow those of earlier
        // ones.
        std::sort(keys.begin(), keys.end(), codePointLess);
        for (const QString& key : keys) {
            if (!known.contains(key)) {
                known.insert(key);
                columns.append(key);
            }
        }
    }
    QStringList lines;
    QStringList header;
    for (const QString& column : columns) {
        header.append(escapeCSV(column));
    }
    lines.append(header.join(QLatin1Char(',')));
    for (const QJsonObject& record : records) {
        const QJsonObject fields = record.value(QStringLiteral("fields")).toObject();
        QStringList cells;
        for (const QString& column : columns) {
            QString cell;
            // These two sit beside "fields" in the record, not inside it.
            if (column == QStringLiteral("id") || column == QStringLiteral("createdTime")) {
                const QJsonValue value = record.value(column);
                cell = value.isString() ? value.toString() : QString();
            } else {
                // A record without this field yields Undefined, which becomes an empty cell and
                // keeps the columns aligned.
                cell = csvValue(fields.value(column));
            }
            cells.append(escapeCSV(cell));
        }
        lines.append(cells.join(QLatin1Char(',')));
    }
    // The last line is ended too, and a table without records still gets its header line.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Turns a field value into unescaped cell text; csv() applies escapeCSV afterwards. Lists and
// objects, which have no plain CSV form, are written as compact JSON.
QString AirtableImporter::csvValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QString();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        // A boolean cell is 1 or 0, whereas one nested in a list or object is written as true or
        // false.
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double:
        return airtableNumberText(value.toDouble());
    case QJsonValue::Array:
    case QJsonValue::Object:
        return compactSortedJSON(value);
    }
    return QString();
}

// Doubles inner quotes and wraps the cell when its content would otherwise break the row: say "hi"
// becomes "say ""hi""".
QString AirtableImporter::escapeCSV(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1String("\""), QLatin1String("\"\""));
    // A quote is itself a reason to wrap, so doubled quotes never appear in an unwrapped cell.
    const bool needsQuotes = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    return needsQuotes ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

// Gives the same text for the same value whatever order its keys arrived in, so repeated exports
// of unchanged data match.
QString AirtableImporter::compactSortedJSON(const QJsonValue& value)
{
    QString out;
    appendCompactJSON(out, value);
    return out;
}
