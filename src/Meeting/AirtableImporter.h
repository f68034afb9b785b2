#pragma once
#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

// One Airtable base copied into the archive as plain CSV files: the base's schema and every
// table's records are read from Airtable's REST API, and each table is written as
// "<archive>/Airtable/<base>/<table>.csv". The object also keeps the two settings the user types
// (the personal access token, kept in the keyring, and the base ID, kept in the preferences) and
// publishes the state of a run for the export sheet. Main thread only.
class AirtableImporter : public QObject {
    Q_OBJECT

public:
    // What a run is doing, or how it ended.
    class SyncState {
    public:
        enum class Case { idle, syncing, done, error };

        static SyncState idle() { return SyncState(Case::idle); }
        static SyncState syncing(std::optional<QString> currentTable, int completed, int total);
        static SyncState done(int tables, int records, const QString& directory);
        static SyncState error(const QString& message);

        Case kind() const { return case_; }
        // syncing: the table being fetched (none while the schema is read), the tables already
        // written and the tables of the base.
        const std::optional<QString>& currentTable() const { return currentTable_; }
        int completed() const { return completed_; }
        int total() const { return total_; }
        // done: the tables and records written and the base folder.
        int tables() const { return tables_; }
        int records() const { return records_; }
        const QString& directory() const { return directory_; }
        // error: the text shown to the user.
        const QString& message() const { return message_; }

        friend bool operator==(const SyncState&, const SyncState&) = default;

    private:
        explicit SyncState(Case kind)
            : case_(kind)
        {
        }

        Case case_ = Case::idle;
        std::optional<QString> currentTable_;
        int completed_ = 0;
        int total_ = 0;
        int tables_ = 0;
        int records_ = 0;
        QString directory_;
        QString message_;
    };

    struct SyncSummary {
        int tables = 0;
        int records = 0;
        QString directory;

        friend bool operator==(const SyncSummary&, const SyncSummary&) = default;
    };

    // Why a request failed; `errorDescription()` is the text shown to the user.
    struct AirtableError {
        enum class Case { network, api, invalidResponse, invalidURL };
        Case kind = Case::invalidURL;
        QString message;

        static AirtableError network(const QString& message) { return { Case::network, message }; }
        static AirtableError api(const QString& message) { return { Case::api, message }; }
        static AirtableError invalidResponse(const QString& message) { return { Case::invalidResponse, message }; }
        static AirtableError invalidURL() { return { Case::invalidURL, QString() }; }

        QString errorDescription() const;
    };

    static inline const QString tokenAccount = QStringLiteral("airtablePersonalAccessToken");
    static inline const QString baseIDKey = QStringLiteral("airtableBaseID");
    static inline const QString defaultBaseAddress = QStringLiteral("https://api.airtable.com");
    // Requests of one record page; pages stop being asked for at this count.
    static constexpr int pageLimit = 10000;

    // `baseAddress`: scheme, host and port of the REST API (tests pass a loopback server).
    explicit AirtableImporter(QString baseAddress = defaultBaseAddress, QObject* parent = nullptr);

    const SyncState& state() const { return state_; }
    void setState(const SyncState& state);

    const QString& apiToken() const { return apiToken_; }
    // Stores the value in the keyring (on a worker) unless a stored token is being loaded.
    void setApiToken(const QString& token);
    const QString& baseID() const { return baseID_; }
    // Stores the value, untrimmed, in the standard preferences.
    void setBaseID(const QString& baseID);

    bool didLoadStoredKey() const { return didLoadStoredKey_; }
    bool isLoadingStoredKey() const { return isLoadingStoredKey_; }
    // Fills the token once from the keyring (read on a worker). A token typed meanwhile wins.
    void loadStoredKeyIfNeeded();
    // Whether the latest store of the token into the keyring failed (the token then lives only
    // as long as the app runs).
    bool tokenStoreFailed() const { return tokenStoreFailed_; }

    // Both settings non-empty after trimming white space and line ends.
    bool isConfigured() const;

    // Exports every table into "<root>/Airtable/<base>". Never fails: the summary on success,
    // nothing on failure; `state()` tells the outcome either way.
    QFuture<std::optional<SyncSummary>> sync(const QString& root);

    // --- Pure rules ----------------------------------------------------------------------------

    // The text of a rejected request.
    static QString apiErrorMessage(int statusCode, const QByteArray& data, const QUrl& url);
    // A name made safe as one file or folder name; only dots or nothing gives "Airtable".
    static QString safeFilename(const QString& name);
    // The file text of one table: header line, one line per record, LF line ends, final LF.
    static QString csv(const QList<QJsonObject>& records, const QStringList& preferredFields);
    // One cell's text (before escaping); an undefined value counts as absent.
    static QString csvValue(const QJsonValue& value);
    static QString escapeCSV(const QString& text);
    // Compact JSON with sorted keys and each "/" written "\/".
    static QString compactSortedJSON(const QJsonValue& value);

Q_SIGNALS:
    void stateChanged();
    void apiTokenChanged();
    void baseIDChanged();
    void tokenStoreFailedChanged();

private:
    struct TableSchema {
        QString id;
        QString name;
        QStringList fields;
    };
    struct BaseSchema {
        QString name;
        QList<TableSchema> tables;
    };
    struct Run;

    template <class T> using Outcome = std::expected<T, QString>;

    void fetchBaseSchema(const QString& baseID, const QString& token, std::function<void(Outcome<BaseSchema>)> done);
    void fetchRecords(std::shared_ptr<Run> run, std::function<void(Outcome<QList<QJsonObject>>)> done);
    void airtableJSON(
        const QUrl& url, const QString& token, std::function<void(std::expected<QJsonObject, AirtableError>)> done);
    // "<base address>/v0/<segments…>", each segment percent-encoded whole; invalid when it cannot
    // be formed.
    QUrl apiURL(const QStringList& segments, const QString& query = QString()) const;

    void exportTable(std::shared_ptr<Run> run);
    void finish(std::shared_ptr<Run> run, const SyncState& state, std::optional<SyncSummary> summary);

    QString baseAddress_;
    SyncState state_ = SyncState::idle();
    QString apiToken_;
    QString baseID_;
    bool didLoadStoredKey_ = false;
    bool isLoadingStoredKey_ = false;
    bool tokenStoreFailed_ = false;
    quint64 tokenStoreGeneration_ = 0;
};
