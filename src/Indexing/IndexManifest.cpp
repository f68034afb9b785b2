/*
 * Loads, checks and saves the JSON record of processed meetings, and collects aliases from the
 * dossiers themselves. Loading runs from `loadOrEmpty` through `load` to `decode`, which accepts a
 * manifest whole or not at all. `save` runs the same `load` on the file it is about to replace, so
 * whatever `decode` rejects is also what gets moved aside. `aliasSnapshot` does not use the
 * manifest; it parses the dossier files.
 */
#include "Indexing/IndexManifest.h"

#include "Indexing/IndexEntryFile.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Support/AtomicFile.h"
#include "Support/InternetDateTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace {

// A JSON string literal as the platform encoder writes it, "/" included as "\/".
QByteArray jsonString(const QString& text)
{
    // QJsonDocument writes only arrays and objects, so the text travels in an array of one and the
    // brackets are cut off: a/b becomes ["a/b"], then "a/b", then "a\/b".
    QByteArray literal = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    literal = literal.mid(1, literal.size() - 2);
    literal.replace("/", "\\/");
    return literal;
}

std::optional<QDateTime> dateField(const QJsonObject& object, const QString& key)
{
    // An absent key gives an undefined value, which is not a string, so a missing, mistyped or
    // unparseable date all give nothing.
    const QJsonValue value = object.value(key);
    return value.isString() ? InternetDateTime::parse(value.toString()) : std::nullopt;
}

} // namespace

IndexManifest IndexManifest::empty(const IndexKind& kind)
{
    IndexManifest manifest;
    manifest.kind = kind;
    manifest.builtAt = QDateTime::currentDateTimeUtc();
    return manifest;
}

std::expected<IndexManifest, QString> IndexManifest::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(path + QStringLiteral(": ") + file.errorString());
    }
    return decode(file.readAll());
}

IndexManifest IndexManifest::loadOrEmpty(const QString& path, const IndexKind& kind)
{
    if (!QFileInfo::exists(path)) {
        return empty(kind);
    }
    // A manifest that loads keeps the kind named in its file; `kind` is used only for the empty
    // one.
    return load(path).value_or(empty(kind));
}

std::expected<IndexManifest, QString> IndexManifest::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::unexpected(QStringLiteral("The manifest is not a JSON object."));
    }
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    // `toInt` gives 0 for a number that is no int, so 1.5 is compared with 0 and refused, while
    // 1.0 passes. Any int is accepted as a version.
    if (!version.isDouble() || version.toDouble() != double(version.toInt())) {
        return std::unexpected(QStringLiteral("The manifest's \"version\" is not an integer."));
    }
    const auto kind = IndexKind::fromJson(object.value(QStringLiteral("kind")));
    if (!kind) {
        return std::unexpected(QStringLiteral("The manifest's \"kind\" is not a string."));
    }
    const auto builtAt = dateField(object, QStringLiteral("built_at"));
    if (!builtAt) {
        return std::unexpected(QStringLiteral("The manifest's \"built_at\" is not a date."));
    }
    const QJsonValue records = object.value(QStringLiteral("processed_meetings"));
    if (!records.isObject()) {
        return std::unexpected(QStringLiteral("The manifest's \"processed_meetings\" is not an object."));
    }
    IndexManifest manifest;
    manifest.version = version.toInt();
    manifest.kind = *kind;
    manifest.builtAt = *builtAt;
    const QJsonObject recordObject = records.toObject();
    for (auto it = recordObject.begin(); it != recordObject.end(); ++it) {
        // `toObject` gives an empty object for any other type, so the fields can be looked up
        // before the type is tested below.
        const QJsonObject record = it.value().toObject();
        const auto processedAt = dateField(record, QStringLiteral("processed_at"));
        const QJsonValue touched = record.value(QStringLiteral("entries_touched"));
        // One bad record fails the whole manifest rather than being dropped, so a later save
        // cannot silently lose it.
        if (!it.value().isObject() || !processedAt || !touched.isArray()) {
            return std::unexpected(
                QStringLiteral("The manifest's record of ") + it.key() + QStringLiteral(" is incomplete."));
        }
        QStringList entries;
        for (const QJsonValue& entry : touched.toArray()) {
            if (!entry.isString()) {
                return std::unexpected(QStringLiteral("The manifest's record of ") + it.key()
                    + QStringLiteral(" names an entry that is not a string."));
            }
            entries.append(entry.toString());
        }
        manifest.processedMeetings.insert(it.key(), ProcessedMeeting { *processedAt, entries });
    }
    return manifest;
}

QByteArray IndexManifest::encoded() const
{
    // The text is put together by hand, so the sorted key order is simply the order of these
    // statements; a new key must be added at its alphabetical place, and `decode` must learn it
    // too.
    QByteArray json = "{\n  \"built_at\" : " + jsonString(InternetDateTime::format(builtAt)) + ",\n";
    json += "  \"kind\" : " + jsonString(kind.rawValue) + ",\n";
    json += "  \"processed_meetings\" : {";
    bool first = true;
    // QMap keeps its keys in plain string order.
    for (auto it = processedMeetings.begin(); it != processedMeetings.end(); ++it) {
        json += first ? "\n" : ",\n";
        first = false;
        json += "    " + jsonString(it.key()) + " : {\n      \"entries_touched\" : [";
        // The entries keep their list order; only the keys are sorted.
        for (qsizetype i = 0; i < it->entriesTouched.size(); ++i) {
            json += (i == 0 ? "\n        " : ",\n        ") + jsonString(it->entriesTouched[i]);
        }
        // An empty list closes on the same line as "[]", and an empty set of records likewise as
        // "{}" below.
        json += it->entriesTouched.isEmpty() ? "],\n" : "\n      ],\n";
        json += "      \"processed_at\" : " + jsonString(InternetDateTime::format(it->processedAt)) + "\n    }";
    }
    json += processedMeetings.isEmpty() ? "},\n" : "\n  },\n";
    json += "  \"version\" : " + QByteArray::number(version) + "\n}";
    return json;
}

std::expected<void, QString> IndexManifest::save(const QString& path) const
{
    // Also true for a file that exists but cannot be opened. A file that loads is replaced without
    // keeping a copy.
    if (QFileInfo(path).isFile() && !load(path)) {
        const QString kept = path + QStringLiteral(".bad");
        // QFile::rename does not overwrite, so an older kept file has to go first. If the rename
        // fails, the return comes before the write and the unreadable manifest stays in place.
        QFile::remove(kept);
        if (!QFile::rename(path, kept)) {
            return std::unexpected(QStringLiteral("Couldn't keep the unreadable manifest aside as ") + kept);
        }
    }
    return AtomicFile::write(path, encoded());
}

void IndexManifest::markProcessed(const QString& meetingPath, const QStringList& entriesTouched, const QDateTime& at)
{
    // A meeting processed again gets a new record: its touched entries replace the earlier ones
    // and are not merged. `builtAt` is left to the caller.
    processedMeetings.insert(meetingPath, ProcessedMeeting { at, entriesTouched });
}

QHash<QString, QStringList> IndexManifest::aliasSnapshot(const QString& root, const IndexKind& kind)
{
    QHash<QString, QStringList> snapshot;
    const QDir folder(MarkdownArchivePaths::indexRoot(root, kind));
    // The listing is unsorted, so which of two dossiers with the same canonical name wins depends
    // on the file system. A missing folder lists nothing and gives an empty snapshot.
    const QFileInfoList entries
        = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& info : entries) {
        // The suffix is compared case-sensitively, so "X.MD" is left out. A folder named like a
        // dossier passes this test but fails to open below.
        if (info.suffix() != QLatin1String("md") || info.fileName().startsWith(QLatin1Char('_'))) {
            continue;
        }
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(file.readAll());
        if (decoder.hasError()) {
            continue;
        }
        if (const auto entry = IndexEntryFile::parse(text)) {
            // The key is the name inside the frontmatter, not the file name.
            snapshot.insert(entry->canonicalName, entry->aliases);
        }
    }
    return snapshot;
}
