#pragma once
#include <QByteArray>
#include <QString>

#include <expected>

// What the main window may read of a note file before it shows it, and how much. A note up to
// `editableBytes` opens in the editor (it is parsed and laid out in about one frame); a larger
// one is shown read-only, only its first `shownBytes`, and is never written back. A file that is
// not UTF-8 text is told apart as text in another encoding (detected by ICU's charset detector,
// shown read-only in it when the user asks) or binary data.
//
// Stateless; any thread. `size` is a stat and may run on the main thread; `readStart` reads at
// most `maxBytes` of the file and belongs on a worker for a large note.
struct NoteFileReader {
    // From MeetingTabOpeningBenchmark (click to first frame of the meeting tab: read, parse and
    // layout; a debug build at load 10): 128 KB as transcript lines took 16 ms (one frame), 256 KB
    // 24 ms, 1 MB 79 ms; 128 KB of notes text 54 ms, 256 KB 92 ms, 1 MB 351 ms (at load 35: 92,
    // 116 and 375 ms). A frame holds only some 40 KB of notes text, which would make long meetings
    // read-only; at 128 KB a transcript opens in one frame and notes text within the main
    // thread's 100 ms, and every meeting of a few hours stays in the editor.
    static constexpr qint64 editableBytes = 128 * 1024;
    // The part of a larger note a read-only view shows: 256 KB read and drawn in 13 ms.
    static constexpr qint64 shownBytes = 256 * 1024;

    // The size of the regular file at `path`, or why it cannot be opened, in words the window
    // shows: a link loop ("Too many levels of symbolic links"), a link to nothing, a folder.
    static std::expected<qint64, QString> size(const QString& path);

    enum class Kind { text, otherEncoding, binary };
    struct Start {
        Kind kind = Kind::text;
        // kind text: the part read, decoded, ending at a line break when the file goes on
        QString text;
        // kind text: the encoding it was read in; otherEncoding: the detected one (an ICU name,
        // "windows-1252", "ISO-8859-1", "Shift_JIS", …)
        QString encoding;
        qint64 fileSize = 0;
        // the text is the whole file
        bool isWhole = true;
    };
    // The first `maxBytes` of the file. With no `encoding`: decoded as UTF-8 when it is, else
    // classified (kind otherEncoding with the detected encoding, or binary; no text). With an
    // encoding: decoded in it (kind text). An error when the file cannot be opened or read, or the
    // encoding is unknown.
    static std::expected<Start, QString> readStart(const QString& path, qint64 maxBytes, const QString& encoding = {});

    // Classifies bytes that are not valid UTF-8: text in some other encoding, or binary data
    // (NUL bytes, or many control characters, outside a UTF-16 or UTF-32 text).
    static Start classify(const QByteArray& bytes);
    // The bytes decoded in `encoding` (an ICU converter name); an error when ICU has no such
    // converter.
    static std::expected<QString, QString> decode(const QByteArray& bytes, const QString& encoding);

    // "812 bytes", "14 KB", "3.5 MB", "100 MB", "1 GB" (units of 1024).
    static QString sizeText(qint64 bytes);
};
