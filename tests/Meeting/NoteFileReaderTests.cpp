// What the main window reads of a note before it shows it: the file's size or why it cannot be
// opened, the first part of a large note cut at a line break, and text that is not UTF-8 told
// apart as another encoding or binary data, over real files.
#include "Meeting/NoteFileReader.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace notefiletest {

// Gives each test a temporary folder of its own, deleted with the fixture. The fixture has the
// same name as the class under test, which is why it sits in a namespace and the tests write
// ::NoteFileReader for the real one.
class NoteFileReader : public ::testing::Test {
protected:
    // Creates or replaces a file in the test's folder and returns its full path. The local QFile
    // is closed, and its buffer flushed, when the function returns, so the caller can read the
    // bytes at once.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

using Kind = ::NoteFileReader::Kind;

TEST_F(NoteFileReader, SizeSaysWhyALinkOrAFolderCannotBeOpened)
{
    const QString note = write(QStringLiteral("note.md"), "# Note\n");
    const auto size = ::NoteFileReader::size(note);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, 7);

    const QString loop = dir.filePath(QStringLiteral("loop.md"));
    // The link's target is its own name, resolved in the same folder, so following it never ends.
    ASSERT_EQ(symlink("loop.md", QFile::encodeName(loop).constData()), 0);
    const auto looped = ::NoteFileReader::size(loop);
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error(), QStringLiteral("Too many levels of symbolic links."));

    const QString dangling = dir.filePath(QStringLiteral("gone.md"));
    // symlink() does not need its target to exist, which is how the dangling link is made. The
    // error text must quote the stored target, not the path of the link.
    ASSERT_EQ(symlink("/nowhere/old.md", QFile::encodeName(dangling).constData()), 0);
    const auto gone = ::NoteFileReader::size(dangling);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), QStringLiteral("It is a link to \u201C/nowhere/old.md\u201D, which does not exist."));

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.md")));
    const auto folder = ::NoteFileReader::size(dir.filePath(QStringLiteral("folder.md")));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), QStringLiteral("It is a folder, not a file."));
}

TEST_F(NoteFileReader, TheStartOfALargeNoteEndsAtALineBreakAndKnowsTheFilesSize)
{
    // lines of 10 bytes with a two-byte character in each, so a cut can fall inside one
    QByteArray bytes;
    // 100 + i % 900 keeps the number between 100 and 999, always three digits. With six bytes for
    // the word and its space and one for the newline, each line is exactly 10 bytes and the file
    // 10000.
    for (int i = 0; i < 1000; ++i) {
        bytes += "l\xc3\xa9ne " + QByteArray::number(100 + i % 900) + "\n";
    }
    const QString path = write(QStringLiteral("big.md"), bytes);
    // A limit of 995 bytes ends in the middle of the 100th line. The text is cut back to the last
    // line break, after 99 lines or 990 bytes, while fileSize still reports all 10000.
    const auto start = ::NoteFileReader::readStart(path, 995);
    ASSERT_TRUE(start) << start.error().toStdString();
    EXPECT_EQ(start->kind, Kind::text);
    EXPECT_FALSE(start->isWhole);
    EXPECT_EQ(start->fileSize, bytes.size());
    EXPECT_EQ(start->text, QString::fromUtf8(bytes.left(990)));
    EXPECT_TRUE(start->text.endsWith(u'\n'));

    // A limit exactly equal to the file's size counts as reading the whole file.
    const auto whole = ::NoteFileReader::readStart(path, bytes.size());
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->isWhole);
    EXPECT_EQ(whole->text, QString::fromUtf8(bytes));
}

TEST_F(NoteFileReader, TextThatIsNotUtf8IsToldApartFromBinaryData)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        Kind kind;
        QString encoding;
    };
    // The literal is split after "ann\xe9" because a hex escape takes in every hex digit that
    // follows, so the next letter, "e", would become part of the number.
    const QByteArray latin1 = "# Caf\xe9 r\xe9union\n\nLes participants ont discut\xe9 du budget de l'ann\xe9"
                              "e prochaine et du "
                              "calendrier des livraisons. Fran\xe7ois pr\xe9sentera les r\xe9sultats.\n";
    // The bytes 0x80 to 0x9F hold quotes, dashes and the euro sign in windows-1252 but control
    // characters in ISO-8859-1, which is what tells this sample from the one before.
    const QByteArray cp1252
        = "# Notes \x93quoted\x94 \x96 dash\n\nThe team\x92s plan for the quarter, with \x80 figures and "
          "more words so that the detector has enough to go on.\n";
    QByteArray utf16("\xff\xfe", 2);
    // Each character is written low byte first, after the matching byte-order mark: "#" becomes
    // 0x23 0x00. The sample is therefore full of NUL bytes and must still count as text.
    for (const QChar c : QStringLiteral("# Notes\n\nSome text written by an old editor.\n")) {
        utf16 += char(c.unicode() & 0xff);
        utf16 += char(c.unicode() >> 8);
    }
    // The picture's length is passed as 20 because its NUL bytes would otherwise end the literal
    // early. In the last sample 0xFF is what breaks UTF-8, since the 0x01 bytes before it are
    // valid there.
    const Case cases[] = {
        { "Latin-1 text", latin1, Kind::otherEncoding, QStringLiteral("ISO-8859-1") },
        { "windows-1252 text", cp1252, Kind::otherEncoding, QStringLiteral("windows-1252") },
        { "UTF-16 with its byte-order mark", utf16, Kind::otherEncoding, QStringLiteral("UTF-16LE") },
        { "a PNG picture", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20), Kind::binary, QString() },
        { "control bytes without NULs", QByteArray(400, '\x01') + "\xfftext", Kind::binary, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("note.md"), c.bytes);
        const auto start = ::NoteFileReader::readStart(path, 1 << 20);
        ASSERT_TRUE(start) << start.error().toStdString();
        EXPECT_EQ(start->kind, c.kind);
        EXPECT_EQ(start->encoding, c.encoding);
        // The first read only names the encoding and returns no text. The caller has to read again
        // with that name to get the content, as the next step does.
        EXPECT_TRUE(start->text.isEmpty());
        if (c.kind == Kind::otherEncoding) {
            const auto decoded = ::NoteFileReader::readStart(path, 1 << 20, start->encoding);
            ASSERT_TRUE(decoded) << decoded.error().toStdString();
            // The text must begin with the heading itself, so for the UTF-16 sample the byte-order
            // mark may not be left in front of it.
            EXPECT_TRUE(
                decoded->text.startsWith(QStringLiteral("# ")) || decoded->text.startsWith(QStringLiteral("# Notes")))
                << decoded->text.left(20).toStdString();
        }
    }
}

TEST_F(NoteFileReader, ALatin1NoteReadsInItsEncoding)
{
    const QString path = write(QStringLiteral("latin.md"), "# Caf\xe9\n\nR\xe9union \x93ok\x94\n");
    // When the caller names an encoding it is used as given: 0x93 and 0x94 become curly quotes. An
    // unknown name is an error and not a reason to fall back to another encoding.
    const auto start = ::NoteFileReader::readStart(path, 1 << 20, QStringLiteral("windows-1252"));
    ASSERT_TRUE(start) << start.error().toStdString();
    EXPECT_EQ(start->text, QStringLiteral("# Caf\u00e9\n\nR\u00e9union \u201cok\u201d\n"));
    EXPECT_EQ(start->encoding, QStringLiteral("windows-1252"));
    EXPECT_FALSE(::NoteFileReader::readStart(path, 1 << 20, QStringLiteral("no-such-encoding")));
}

TEST_F(NoteFileReader, ASizeReadsInTheUnitsAUserExpects)
{
    // Units step by 1024, and a decimal appears only when it is needed: 3584 KB divided by 1024 is
    // 3.5 MB, while 100 MB has no ".0".
    EXPECT_EQ(::NoteFileReader::sizeText(812), QStringLiteral("812 bytes"));
    EXPECT_EQ(::NoteFileReader::sizeText(256 * 1024), QStringLiteral("256 KB"));
    EXPECT_EQ(::NoteFileReader::sizeText(3584 * 1024), QStringLiteral("3.5 MB"));
    EXPECT_EQ(::NoteFileReader::sizeText(100 * 1024 * 1024), QStringLiteral("100 MB"));
    EXPECT_EQ(::NoteFileReader::sizeText(1024LL * 1024 * 1024), QStringLiteral("1 GB"));
}

} // namespace notefiletest
