/*
 * Keeps settings in a map and, when there is a file path, saves the whole map after a change.
 * set() reduces a value to one of the stored kinds with normalised(), puts it in values_ and calls
 * persistLocked(), which encodes the map as JSON and hands it to a background writer; load() goes
 * the other way through decode(). The typed getters fetch a copy through object() and convert it
 * outside the lock. mutex_ guards values_, and standardMutex guards the shared instance.
 * Constructor and destructor wait for queued writes, so a new instance reads what an earlier one
 * saved.
 */
#include "Support/UserDefaults.h"

#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/BackgroundFileWriter.h"
#include "Support/Notifications.h"

#include <QCoreApplication>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// File form: one JSON object, key -> encoded value. Booleans, strings and arrays are written as
// themselves; every other kind is a one-member object naming it, so that nothing changes kind
// on the way back: {"int": 3}, {"double": 3.0}, {"data": "<base64>"},
// {"date": "2026-01-02T03:04:05.678Z"}, {"dict": {...}}.
const QString intTag = QStringLiteral("int");
const QString doubleTag = QStringLiteral("double");
const QString dataTag = QStringLiteral("data");
const QString dateTag = QStringLiteral("date");
const QString dictTag = QStringLiteral("dict");

// Reduces a value to the kinds encode() knows, or gives nothing if it has no such form. Afterwards
// an integer is a LongLong, a float a Double and a string list a QVariantList, so the getters test
// for one type per kind.
std::optional<QVariant> normalised(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // The stored integer is signed. 9223372036854775807 still fits, while 9223372036854775808
        // is refused because the conversion would turn it negative.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return QVariant(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return value;
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        // The moment is kept but not the original time zone: 10:00 at +02:00 is stored as 08:00
        // UTC. An invalid date has no text form to save, so it is refused.
        return date.isValid() ? std::optional<QVariant>(QVariant(date.toUTC())) : std::nullopt;
    }
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : value.toStringList()) {
            list.append(s);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& element : value.toList()) {
            auto n = normalised(element);
            // One unsupported element at any depth refuses the whole list, so a caller cannot end
            // up with a list that has silently lost entries.
            if (!n) {
                return std::nullopt;
            }
            list.append(*n);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto n = normalised(it.value());
            if (!n) {
                return std::nullopt;
            }
            map.insert(it.key(), *n);
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// Expects a value that went through normalised(): a plain Int, for example, would fall to the
// default and become a JSON null, which decode() refuses.
QJsonValue encode(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
        // JSON has a single number type, so without the tag an integer 3 and a double 3.0 could
        // not be told apart when read back.
        return QJsonObject { { intTag, value.toLongLong() } };
    case QMetaType::Double:
        return QJsonObject { { doubleTag, value.toDouble() } };
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QJsonObject { { dataTag, QString::fromLatin1(value.toByteArray().toBase64()) } };
    case QMetaType::QDateTime:
        return QJsonObject { { dateTag, value.toDateTime().toUTC().toString(Qt::ISODateWithMs) } };
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList()) {
            array.append(encode(element));
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            object.insert(it.key(), encode(it.value()));
        }
        // The wrapper keeps a user's dictionary from being taken for a tag. The map {"int": 3}
        // becomes {"dict": {"int": {"int": 3}}}, which decode() reads as a dictionary with one
        // integer member.
        return QJsonObject { { dictTag, object } };
    }
    default:
        return QJsonValue();
    }
}

// Reverses encode() and is strict about it: a bare number, a null, an unknown tag or a tag with
// the wrong inner type gives nothing. A failure inside an array or dictionary fails the whole
// value, and load() then rejects the file.
std::optional<QVariant> decode(const QJsonValue& json)
{
    if (json.isBool()) {
        return QVariant(json.toBool());
    }
    if (json.isString()) {
        return QVariant(json.toString());
    }
    if (json.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : json.toArray()) {
            auto value = decode(element);
            if (!value) {
                return std::nullopt;
            }
            list.append(*value);
        }
        return QVariant(list);
    }
    // A tagged value has exactly one member, so {} and an object with two members are refused
    // here. This also guarantees that begin() below points at a member.
    if (!json.isObject() || json.toObject().size() != 1) {
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    const QString tag = object.begin().key();
    const QJsonValue inner = object.begin().value();
    if (tag == intTag && inner.isDouble()) {
        return QVariant(inner.toInteger());
    }
    if (tag == doubleTag && inner.isDouble()) {
        return QVariant(inner.toDouble());
    }
    if (tag == dataTag && inner.isString()) {
        // The strict option makes damaged Base64 an error; the default decoding would skip the bad
        // characters and return different bytes.
        auto bytes
            = QByteArray::fromBase64Encoding(inner.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return bytes ? std::optional<QVariant>(QVariant(*bytes)) : std::nullopt;
    }
    if (tag == dateTag && inner.isString()) {
        const QDateTime date = QDateTime::fromString(inner.toString(), Qt::ISODateWithMs);
        return date.isValid() ? std::optional<QVariant>(QVariant(date.toUTC())) : std::nullopt;
    }
    if (tag == dictTag && inner.isObject()) {
        QVariantMap map;
        const QJsonObject members = inner.toObject();
        for (auto it = members.begin(); it != members.end(); ++it) {
            auto value = decode(it.value());
            if (!value) {
                return std::nullopt;
            }
            map.insert(it.key(), *value);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

std::mutex standardMutex;
std::shared_ptr<UserDefaults> standardInstance;

// Counts a boolean as a number, so that integer() and doubleValue() read a stored true as 1.
// string() has its own test, which leaves booleans out.
bool isNumber(const QVariant& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::LongLong || id == QMetaType::Double || id == QMetaType::Bool;
}

} // namespace

UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(QString filePath)
    : filePath_(std::move(filePath))
{
    // An earlier instance may still have a save of this same file queued; reading before it lands
    // would bring back old values.
    BackgroundFileWriter::waitForPendingWrites();
    load();
}

UserDefaults::~UserDefaults()
{
    // An in-memory instance has queued nothing and need not wait for other writers.
    if (!filePath_.isEmpty()) {
        BackgroundFileWriter::waitForPendingWrites();
    }
}

// Creates the file-backed instance on first use, under the lock, so two threads cannot each load
// one. The returned pointer keeps the instance alive for its holder even after setStandard()
// replaces it.
std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    std::lock_guard lock(standardMutex);
    if (!standardInstance) {
        standardInstance = std::make_shared<UserDefaults>(standardFilePath());
    }
    return standardInstance;
}

// Affects later calls of standard(); holders of the old pointer go on using the old instance.
// Passing null makes the next standard() build the file-backed one again.
void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults)
{
    std::lock_guard lock(standardMutex);
    standardInstance = std::move(defaults);
}

QString UserDefaults::standardFilePath()
{
    return AppPaths::configuration() + QLatin1String("/defaults.json");
}

// Runs from the constructor, before another thread can know the instance, and so takes no lock. A
// missing file is a normal first start and leaves the store empty.
void UserDefaults::load()
{
    QFile file(filePath_);
    if (!file.exists()) {
        return;
    }
    QByteArray bytes;
    // A file that cannot be opened leaves bytes empty. Empty input is not valid JSON, so it takes
    // the same path as a damaged file.
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        file.close();
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    bool readable = error.error == QJsonParseError::NoError && document.isObject();
    // Collected apart from values_, so that one bad entry leaves the store empty instead of half
    // filled.
    QVariantMap values;
    if (readable) {
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            auto value = decode(it.value());
            if (!value) {
                readable = false;
                break;
            }
            values.insert(it.key(), *value);
        }
    }
    if (!readable) {
        // Keep what we could not read for the user, rather than overwrite it at the next change.
        const QString aside = filePath_ + QLatin1String(".unreadable");
        // QFile::rename() does not overwrite an existing file, so the copy set aside earlier has
        // to go first. Just the latest unreadable file is kept.
        QFile::remove(aside);
        QFile::rename(filePath_, aside);
        qWarning(
            "UserDefaults: %s could not be read; kept as %s, starting empty", qPrintable(filePath_), qPrintable(aside));
        return;
    }
    values_ = std::move(values);
}

// Needs mutex_ held by the caller. The snapshot is then consistent, and snapshots are handed to
// the writer in the order of the changes, so an older one cannot be queued after a newer one.
void UserDefaults::persistLocked() const
{
    if (filePath_.isEmpty()) {
        return;
    }
    QJsonObject object;
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        object.insert(it.key(), encode(it.value()));
    }
    // written from a worker: whoever changes a preference never waits on the disk
    BackgroundFileWriter::write(filePath_, QJsonDocument(object).toJson(QJsonDocument::Indented),
        AtomicFile::Access::ownerOnly, [path = filePath_](const QString& error) {
            qWarning("UserDefaults: cannot write %s: %s", qPrintable(path), qPrintable(error));
            // the file keeps the last good save; the user hears why
            const QString message = error + QStringLiteral(": the preferences were not saved");
            // The write callback comes from the worker, so the signal is queued to the application
            // object's thread. Without an application object the log line is all that remains.
            if (auto* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app, [message] { Q_EMIT Notifications::instance().fileNotSaved(message); }, Qt::QueuedConnection);
            }
        });
}

bool UserDefaults::isSupported(const QVariant& value)
{
    return normalised(value).has_value();
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

// Returns a copy taken under the lock, so a later set() does not alter what the caller holds.
// Nothing means that the key is absent, while a stored false or 0 comes back as a value.
std::optional<QVariant> UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

QStringList UserDefaults::keys() const
{
    std::lock_guard lock(mutex_);
    return values_.keys();
}

// A value that cannot be stored removes the key, so the old value does not survive a failed
// replacement.
void UserDefaults::set(const QString& key, const QVariant& value)
{
    auto n = value.isValid() && !value.isNull() ? normalised(value) : std::nullopt;
    if (!n) {
        // remove() takes mutex_ itself, and the mutex is not recursive, so this call has to come
        // before the lock below.
        remove(key);
        return;
    }
    std::lock_guard lock(mutex_);
    values_.insert(key, *n);
    persistLocked();
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    // Removing an absent key changes nothing and causes no write.
    if (values_.remove(key) > 0) {
        persistLocked();
    }
}

bool UserDefaults::boolValue(const QString& key) const
{
    const auto value = object(key);
    if (!value) {
        return false;
    }
    if (isNumber(*value)) {
        return value->toDouble() != 0.0;
    }
    if (value->metaType().id() == QMetaType::QString) {
        const QString s = value->toString().trimmed().toLower();
        // After trimming and lower-casing, " YES " is true, "2" is true through the number test,
        // and "0", "no" or other text is false, since text that is no integer converts to 0.
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toLongLong() != 0;
    }
    return false;
}

qint64 UserDefaults::integer(const QString& key) const
{
    const auto value = object(key);
    if (!value) {
        return 0;
    }
    if (isNumber(*value)) {
        // The cast cuts towards zero, so 3.9 gives 3 and -3.9 gives -3; QVariant's own conversion
        // would round 3.9 to 4.
        return value->metaType().id() == QMetaType::Double ? qint64(value->toDouble()) : value->toLongLong();
    }
    if (value->metaType().id() == QMetaType::QString) {
        // Going through double lets text with a fraction count: "42.9" gives 42, where a direct
        // integer parse would fail and give 0.
        return qint64(value->toString().trimmed().toDouble());
    }
    return 0;
}

double UserDefaults::doubleValue(const QString& key) const
{
    const auto value = object(key);
    if (!value) {
        return 0.0;
    }
    // Text that is not a number converts to 0.0, the same result as for an absent key.
    if (isNumber(*value) || value->metaType().id() == QMetaType::QString) {
        return value->toDouble();
    }
    return 0.0;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    const int id = value->metaType().id();
    // A boolean, date, array or dictionary gives nothing here, although QVariant could print some
    // of them.
    if (id == QMetaType::QString || id == QMetaType::LongLong || id == QMetaType::Double) {
        return value->toString();
    }
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->metaType().id() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return value->toByteArray();
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->metaType().id() != QMetaType::QDateTime) {
        return std::nullopt;
    }
    return value->toDateTime();
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->metaType().id() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    return value->toList();
}

// A list stored as QStringList was turned into a QVariantList by normalised(), so it is rebuilt
// element by element. An empty array gives an empty list, not nothing.
std::optional<QStringList> UserDefaults::stringArray(const QString& key) const
{
    const auto list = array(key);
    if (!list) {
        return std::nullopt;
    }
    QStringList strings;
    for (const QVariant& element : *list) {
        if (element.metaType().id() != QMetaType::QString) {
            return std::nullopt;
        }
        strings.append(element.toString());
    }
    return strings;
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->metaType().id() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return value->toMap();
}
