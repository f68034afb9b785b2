#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

// The user's preferences: a key-value store that keeps "no object under this key" apart from a
// stored false, zero or empty value, and keeps each value's kind across restarts. The kinds are
// bool, integer (qint64), double, string, data (QByteArray), date (QDateTime), array
// (QVariantList of these kinds) and dictionary (QVariantMap of these kinds).
//
// A persistent instance mirrors every change into one JSON file, written whole and atomically and
// readable by its owner only, from BackgroundFileWriter's worker (a change never waits on the
// disk; the instance waits for its last write when it goes away, tests call
// BackgroundFileWriter::waitForPendingWrites() before reading the file); an in-memory instance
// keeps nothing. All members are thread-safe.
//
// Code that reads the application's preferences asks standard(); tests swap it for an in-memory
// instance with setStandard().
class UserDefaults {
public:
    // In memory only.
    UserDefaults();
    // Backed by the JSON file at `filePath`; loads it now. An unreadable file is kept aside as
    // "<file>.unreadable" and the store starts empty.
    explicit UserDefaults(QString filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    static std::shared_ptr<UserDefaults> standard();
    static void setStandard(std::shared_ptr<UserDefaults> defaults);
    // ~/.config/VorntSaffel/defaults.json
    static QString standardFilePath();

    const QString& filePath() const { return filePath_; }

    bool contains(const QString& key) const;
    std::optional<QVariant> object(const QString& key) const;
    QStringList keys() const;

    // Stores the value with its kind (int and uint become integers, float a double, a string list
    // an array of strings). An invalid or null QVariant, or a kind outside the list above,
    // removes the key.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Typed reads with the usual conversions. Absent keys give false, 0 and 0.0.
    bool boolValue(const QString& key) const;
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;
    // A string, or a number printed as text.
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    // An array whose every element is a string.
    std::optional<QStringList> stringArray(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;

    // The stored kinds, for callers that must tell them apart.
    static bool isSupported(const QVariant& value);

private:
    void load();
    void persistLocked() const;

    QString filePath_;
    mutable std::mutex mutex_;
    QVariantMap values_;
};
