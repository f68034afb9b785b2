/*
 * Walks the protocol-buffer fields of a model file held in memory and collects its metadata pairs
 * into a hash. read() loads the file and hands the bytes to parse(), which runs one Reader over
 * the whole buffer and another over each metadata entry. Both cursors only move forward. The first
 * read that fails ends the parse with an error text, and the pairs gathered until then are
 * dropped.
 */
#include "Transcription/OnnxModelMetadata.h"

#include <QFile>

#include <cstdint>

namespace {

// protocol-buffer wire types
constexpr int varintType = 0;
constexpr int fixed64Type = 1;
constexpr int lengthDelimitedType = 2;
constexpr int fixed32Type = 5;
// ModelProto.metadata_props; StringStringEntryProto.key and .value
constexpr std::uint64_t metadataField = 14;
constexpr std::uint64_t keyField = 1;
constexpr std::uint64_t valueField = 2;

// A cursor over borrowed bytes: position is the next unread byte and end is one past the last, so
// the buffer must outlive the reader. A false result means the bytes ran out or could not be
// understood, and the caller should stop there.
struct Reader {
    const char* position;
    const char* end;

    bool varint(std::uint64_t& value)
    {
        value = 0;
        // Each byte carries seven bits, lowest group first, and a clear high bit ends the number:
        // 0xAC 0x02 gives 0x2C + (2 << 7) = 300. The shift limit stops after ten bytes.
        for (int shift = 0; shift < 64 && position < end; shift += 7) {
            const auto byte = std::uint8_t(*position++);
            value |= std::uint64_t(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                return true;
            }
        }
        return false;
    }

    bool bytes(QByteArray* out)
    {
        std::uint64_t length = 0;
        // The length is compared with the bytes left before position moves, so an oversized length
        // cannot carry the pointer past end.
        if (!varint(length) || std::uint64_t(end - position) < length) {
            return false;
        }
        // A null out steps over the field without copying it, which is how skip() uses this.
        if (out != nullptr) {
            *out = QByteArray(position, qsizetype(length));
        }
        position += length;
        return true;
    }

    bool skip(int wireType)
    {
        std::uint64_t ignored = 0;
        switch (wireType) {
        case varintType:
            return varint(ignored);
        case fixed64Type:
            return advance(8);
        case fixed32Type:
            return advance(4);
        case lengthDelimitedType:
            return bytes(nullptr);
        // Other wire types, such as the group markers 3 and 4, give no size to step over, so the
        // walk cannot go on.
        default:
            return false;
        }
    }

    bool advance(std::ptrdiff_t count)
    {
        if (end - position < count) {
            return false;
        }
        position += count;
        return true;
    }
};

} // namespace

std::expected<QHash<QString, QString>, QString> OnnxModelMetadata::parse(const QByteArray& data)
{
    const QString malformed = QStringLiteral("not a whole ONNX model");
    // Without this check an empty buffer would pass the loop below untouched and come back as a
    // valid model with no metadata.
    if (data.isEmpty()) {
        return std::unexpected(malformed);
    }
    QHash<QString, QString> metadata;
    Reader reader { data.constData(), data.constData() + data.size() };
    while (reader.position < reader.end) {
        std::uint64_t tag = 0;
        if (!reader.varint(tag)) {
            return std::unexpected(malformed);
        }
        const int wireType = int(tag & 7);
        // The low three bits of a tag are the wire type and the rest is the field number: 0x72 is
        // 14 << 3 | 2, a metadata entry. Everything else is stepped over.
        if ((tag >> 3) != metadataField || wireType != lengthDelimitedType) {
            if (!reader.skip(wireType)) {
                return std::unexpected(malformed);
            }
            continue;
        }
        QByteArray entry;
        if (!reader.bytes(&entry)) {
            return std::unexpected(malformed);
        }
        Reader entryReader { entry.constData(), entry.constData() + entry.size() };
        QByteArray key;
        QByteArray value;
        while (entryReader.position < entryReader.end) {
            std::uint64_t entryTag = 0;
            if (!entryReader.varint(entryTag)) {
                return std::unexpected(malformed);
            }
            const std::uint64_t field = entryTag >> 3;
            const int entryWireType = int(entryTag & 7);
            const bool isText = entryWireType == lengthDelimitedType && (field == keyField || field == valueField);
            // Key and value may come in either order. One that is missing stays empty, and one
            // that is repeated keeps its last bytes.
            if (!(isText ? entryReader.bytes(field == keyField ? &key : &value) : entryReader.skip(entryWireType))) {
                return std::unexpected(malformed);
            }
        }
        metadata.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    }
    return metadata;
}

std::expected<QHash<QString, QString>, QString> OnnxModelMetadata::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    }
    auto metadata = parse(file.readAll());
    if (!metadata) {
        return std::unexpected(QStringLiteral("%1 is %2").arg(path, metadata.error()));
    }
    return metadata;
}
