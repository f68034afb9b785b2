/*
 * Checks a note file's path, reads its beginning and works out how its bytes become text. With no
 * encoding named, readStart tries strict UTF-8 and, if that fails, returns the verdict of
 * classify, which fills in a kind and perhaps an encoding but no text. Calling readStart again
 * with that encoding goes through decode instead. Failures of the path check, the read and the
 * decoding come back as message texts, not exceptions.
 */
#include "Meeting/NoteFileReader.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The bytes up to and including their last line break, when there is one; all of them otherwise.
QByteArray toLastLineBreak(const QByteArray& bytes)
{
    // In UTF-8 the byte 0x0A is never part of a longer character, so a cut here splits none.
    // Without a line break the end may still hold half a character.
    const qsizetype last = bytes.lastIndexOf('\n');
    return last >= 0 ? bytes.left(last + 1) : bytes;
}

// In these encodings a 0x0A byte can be half of another character's unit, so readStart must not
// cut them at a line break.
bool isUtf16Or32(const QString& encoding)
{
    return encoding.startsWith(QStringLiteral("UTF-16")) || encoding.startsWith(QStringLiteral("UTF-32"));
}

} // namespace

std::expected<qint64, QString> NoteFileReader::size(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(native.constData(), &status) != 0) {
        // Saved at once, because the lstat call below may overwrite errno.
        const int error = errno;
        struct stat link = {};
        // stat follows links and lstat does not: if the first finds nothing but the second finds a
        // link, the link's target is missing.
        if (error == ENOENT && ::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return std::unexpected(QStringLiteral("It is a link to \u201C%1\u201D, which does not exist.")
                                       .arg(QFileInfo(path).symLinkTarget()));
        }
        return std::unexpected(systemMessage(error) + QLatin1Char('.'));
    }
    if (S_ISDIR(status.st_mode)) {
        return std::unexpected(QStringLiteral("It is a folder, not a file."));
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(QStringLiteral("It is not a regular file."));
    }
    return qint64(status.st_size);
}

std::expected<NoteFileReader::Start, QString> NoteFileReader::readStart(
    const QString& path, qint64 maxBytes, const QString& encoding)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(file.errorString());
    }
    const qint64 fileSize = file.size();
    QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError) {
        return std::unexpected(file.errorString());
    }
    // Asked after the read, so a file of exactly maxBytes bytes counts as whole.
    const bool isWhole = file.atEnd();
    Start start;
    // The file may grow between size() and read(), so the larger number is kept and the size is
    // never below what was read.
    start.fileSize = std::max(fileSize, qint64(bytes.size()));
    start.isWhole = isWhole;
    if (encoding.isEmpty()) {
        // A part cut in the middle of a character is no error: a stateful decoder keeps it
        // pending. The whole file must end with a whole character.
        QStringDecoder decoder(
            QStringDecoder::Utf8, isWhole ? QStringDecoder::Flag::Stateless : QStringDecoder::Flag::Default);
        // decode() returns a lazy object, and storing it as a QString is what runs the conversion.
        // hasError() means nothing before that.
        QString text = decoder.decode(isWhole ? bytes : toLastLineBreak(bytes));
        if (!decoder.hasError()) {
            start.text = std::move(text);
            start.encoding = QStringLiteral("UTF-8");
            return start;
        }
        Start classified = classify(bytes);
        // classify knows only the bytes it was given, so the real file size and the whole-file
        // flag are put back here.
        classified.fileSize = start.fileSize;
        classified.isWhole = isWhole;
        return classified;
    }
    if (!isWhole) {
        // A multiple of 4 bytes keeps both 2-byte and 4-byte units complete: 4099 bytes are cut to
        // 4096.
        bytes = isUtf16Or32(encoding) ? bytes.left(bytes.size() - bytes.size() % 4) : toLastLineBreak(bytes);
    }
    auto text = decode(bytes, encoding);
    if (!text) {
        return std::unexpected(text.error());
    }
    start.text = std::move(*text);
    start.encoding = encoding;
    return start;
}

NoteFileReader::Start NoteFileReader::classify(const QByteArray& bytes)
{
    Start start;
    start.fileSize = bytes.size();
    // Detection and the control count see only the first 65536 bytes; a NUL after them goes
    // unnoticed.
    const QByteArray sample = bytes.left(64 * 1024);
    QString detected;
    int confidence = 0;
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* detector = ucsdet_open(&status);
    if (U_SUCCESS(status)) {
        ucsdet_setText(detector, sample.constData(), int32_t(sample.size()), &status);
        const UCharsetMatch* match = U_SUCCESS(status) ? ucsdet_detect(detector, &status) : nullptr;
        if (match != nullptr && U_SUCCESS(status)) {
            // The match belongs to the detector, so its name is copied before ucsdet_close.
            detected = QString::fromLatin1(ucsdet_getName(match, &status));
            confidence = ucsdet_getConfidence(match, &status);
        }
        ucsdet_close(detector);
    }
    // UTF-16 and UTF-32 text is full of NUL bytes; ICU finds it by its byte-order mark.
    if (isUtf16Or32(detected) && confidence >= 60) {
        start.kind = Kind::otherEncoding;
        start.encoding = detected;
        return start;
    }
    // This scan must follow the UTF-16 and UTF-32 test, since a single NUL byte settles for
    // binary.
    qsizetype controls = 0;
    for (const char c : sample) {
        const auto byte = uchar(c);
        if (byte == 0) {
            start.kind = Kind::binary;
            return start;
        }
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' && byte != '\v'
            && byte != 0x1b) {
            ++controls;
        }
    }
    // More than 1 % control bytes means binary: in a full sample 655 of them (65500) still pass as
    // text, 656 (65600) do not.
    if (controls * 100 > sample.size()) {
        start.kind = Kind::binary;
        return start;
    }
    // readStart comes here only after strict UTF-8 decoding failed, so a detected "UTF-8" is
    // replaced rather than handed back.
    start.kind = Kind::otherEncoding;
    // Text ICU cannot place is most likely Western European text from an older editor.
    start.encoding
        = detected.isEmpty() || detected == QStringLiteral("UTF-8") ? QStringLiteral("windows-1252") : detected;
    return start;
}

std::expected<QString, QString> NoteFileReader::decode(const QByteArray& bytes, const QString& encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(encoding.toLatin1().constData(), &status);
    if (U_FAILURE(status)) {
        return std::unexpected(QStringLiteral("The encoding %1 is not known.").arg(encoding));
    }
    // Two UTF-16 units per byte plus two spare: 10 bytes get room for 22 units. The unused tail is
    // uninitialized until truncate() cuts it off.
    QString text(bytes.size() * 2 + 2, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
        bytes.constData(), int32_t(bytes.size()), &status);
    // Closed before the status is checked, so the failure path releases it too. Malformed bytes do
    // not fail by default; ICU puts a replacement character in their place.
    ucnv_close(converter);
    if (U_FAILURE(status)) {
        return std::unexpected(QStringLiteral("The text could not be read as %1.").arg(encoding));
    }
    text.truncate(length);
    // a byte-order mark is no part of the text
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    return text;
}

QString NoteFileReader::sizeText(qint64 bytes)
{
    if (bytes < 1024) {
        return QStringLiteral("%1 bytes").arg(bytes);
    }
    static const char* const units[] = { "KB", "MB", "GB", "TB" };
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // Stops at the last unit, so larger sizes stay in TB and the index stays inside the array.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // A decimal appears only below 10 and only for a fraction: 1536 bytes read "1.5 KB", 2048 "2
    // KB", and 10752 (10.5) rounds to "11 KB".
    const QString number = value < 10.0 && value != double(qint64(value)) ? QString::number(value, 'f', 1)
                                                                          : QString::number(qint64(value + 0.5));
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}
