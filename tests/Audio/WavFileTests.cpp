/*
 * Checks the WAV writer and reader at byte level. Small helpers assemble little-endian fields,
 * chunks and whole RIFF files by hand, so the expected bytes and the malformed inputs do not come
 * from the code being tested. The cases cover the 44-byte header, the mapping from float to 16-bit
 * samples, the formats accepted or refused, and the fallback that reads data without a RIFF tag as
 * raw floats.
 */
#include "Audio/AudioRecorder.h"
#include "Audio/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Writes the lowest byte first and drops whatever does not fit the width: le(16000, 4) gives 80 3E
// 00 00.
QByteArray le(std::uint32_t value, int width)
{
    QByteArray out;
    for (int i = 0; i < width; ++i) {
        out.append(char((value >> (8 * i)) & 0xFF));
    }
    return out;
}

// The id must have at least four characters. A declared size replaces the true payload length,
// which is how chunks that lie about their size are made. No pad byte is added after an odd
// payload, so callers append it themselves.
QByteArray chunk(const char* id, const QByteArray& payload, std::optional<std::uint32_t> declaredSize = std::nullopt)
{
    QByteArray out(id, 4);
    out += le(declaredSize.value_or(std::uint32_t(payload.size())), 4);
    out += payload;
    return out;
}

// Derives the byte rate and block size from the other fields: 16000 Hz, one channel and 16 bits
// give 32000 and 2. The extra count covers all bytes after the basic 16, including the two-byte
// extension length, so 4 writes a length of 2 and two zero bytes. It must be 0 or at least 2.
QByteArray fmtPayload(int format, int channels, int rate, int bits, int extra = 0)
{
    QByteArray p = le(format, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * bits / 8, 4)
        + le(channels * bits / 8, 2) + le(bits, 2);
    if (extra > 0) {
        p += le(extra - 2, 2) + QByteArray(extra - 2, '\0');
    }
    return p;
}

QByteArray pcm(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values) {
        // Going through the 16-bit types keeps the two's complement pattern: -5 becomes 0xFFFB and
        // is written as FB FF.
        out += le(std::uint32_t(std::uint16_t(std::int16_t(v))), 2);
    }
    return out;
}

QByteArray riff(const QByteArray& chunks)
{
    // The RIFF size counts the four bytes of "WAVE" and the chunks, but not the eight bytes before
    // them.
    return QByteArray("RIFF") + le(std::uint32_t(4 + chunks.size()), 4) + QByteArray("WAVE") + chunks;
}

// Assumes the writer's 44-byte header, so it does not suit files with other chunks before the
// data. The index is not checked.
std::int16_t sampleAt(const QByteArray& wav, int index)
{
    const auto* p = reinterpret_cast<const unsigned char*>(wav.constData()) + 44 + 2 * index;
    return std::int16_t(std::uint16_t(p[0] | (p[1] << 8)));
}

} // namespace

TEST(WavFile, WritesTheCanonicalHeaderByteForByte)
{
    const auto wav = WavFile::serializePlayableArchiveAudioBuffer(std::vector<float> { 0.0f, 0.5f, -1.0f });
    ASSERT_TRUE(wav.has_value());
    // The RIFF size is the file length less 8: 44 + 6 - 8 = 42. The sample 0.5 scales to 16383.5
    // and is rounded to 16384, and -1 becomes -32767, not -32768.
    const QByteArray expected = QByteArray("RIFF") + le(36 + 6, 4) + QByteArray("WAVEfmt ") + le(16, 4) + le(1, 2)
        + le(1, 2) + le(16000, 4) + le(32000, 4) + le(2, 2) + le(16, 2) + QByteArray("data") + le(6, 4)
        + pcm({ 0, 16384, -32767 });
    EXPECT_EQ(wav->toHex(' '), expected.toHex(' '));
}

TEST(WavFile, EmptyBufferIsA44ByteFileThatReadsBackEmpty)
{
    const auto wav = WavFile::serializePlayableArchiveAudioBuffer({});
    ASSERT_TRUE(wav.has_value());
    ASSERT_EQ(wav->size(), 44);
    EXPECT_EQ(wav->mid(4, 4), le(36, 4));
    EXPECT_EQ(wav->mid(40, 4), le(0, 4));
    const auto back = WavFile::deserializeArchivedAudioBuffer(*wav);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->empty());
}

TEST(WavFile, MapsSamplesWithClampingRoundingAndNaN)
{
    struct Case {
        float input;
        int written;
    };
    // Values are clamped to the range -1 to 1, scaled by 32767 and rounded to the nearest integer,
    // with halves going away from zero: -0.5 gives -16383.5 and is written as -16384. NaN comes
    // out as positive full scale, not as silence.
    const Case cases[] = {
        { 1.0f, 32767 },
        { 1.5f, 32767 },
        { -1.0f, -32767 },
        { -7.0f, -32767 },
        { 0.5f, 16384 },
        { -0.5f, -16384 },
        { 0.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 32767 },
        { std::numeric_limits<float>::infinity(), 32767 },
        { -std::numeric_limits<float>::infinity(), -32767 },
        { 1.0f / 32767.0f, 1 },
        { 0.49f / 32767.0f, 0 },
        { -2.0f / 32767.0f, -2 },
    };
    std::vector<float> input;
    for (const auto& c : cases) {
        input.push_back(c.input);
    }
    const auto wav = WavFile::serializePlayableArchiveAudioBuffer(input);
    ASSERT_TRUE(wav.has_value());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(sampleAt(*wav, i), cases[i].written) << "input " << cases[i].input;
    }
}

TEST(WavFile, RoundTripGivesTheQuantizedValue)
{
    std::vector<float> input;
    for (int i = -1000; i <= 1000; ++i) {
        input.push_back(float(i) / 1000.0f);
    }
    const auto back
        = AudioRecorder::deserializeArchivedAudioBuffer(*AudioRecorder::serializePlayableArchiveAudioBuffer(input));
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Rounds in double but divides in float, so the comparison can be exact. For example 0.001
        // scales to 32.767, is stored as 33 and reads back as 33 / 32767.
        const float expected = float(std::round(double(input[i]) * 32767.0)) / 32767.0f;
        EXPECT_EQ((*back)[i], expected) << "input " << input[i];
    }
}

TEST(WavFile, RefusesBuffersLongerThanTheFormatHolds)
{
    // A span over a pointer that is never read: the size check comes first.
    const float one = 0.0f;
    const std::span<const float> tooLong(&one, std::size_t(WavFile::maximumSampleCount) + 1);
    const auto wav = WavFile::serializePlayableArchiveAudioBuffer(tooLong);
    ASSERT_FALSE(wav.has_value());
    EXPECT_EQ(wav.error(), AudioRecorderPersistenceError::audioBufferTooLong);
}

TEST(WavFile, ReadsTheFormatsItAccepts)
{
    struct Case {
        const char* name;
        QByteArray data;
        std::vector<float> expected;
    };
    const QByteArray fmt = chunk("fmt ", fmtPayload(1, 1, 16000, 16));
    // Reading divides by 32767 without clamping, so -32768 comes back slightly below -1. Chunks
    // may come in either order, and a file with a format but no data is valid and empty.
    const Case cases[] = {
        { "44.1 kHz mono read without resampling",
            riff(chunk("fmt ", fmtPayload(1, 1, 44100, 16)) + chunk("data", pcm({ 32767, -32768 }))),
            { 1.0f, -32768.0f / 32767.0f } },
        { "LIST chunk skipped", riff(fmt + chunk("LIST", QByteArray("INFOtest")) + chunk("data", pcm({ 100 }))),
            { 100.0f / 32767.0f } },
        { "odd chunk followed by its pad byte",
            riff(fmt + chunk("junk", QByteArray("abc")) + QByteArray(1, '\0') + chunk("data", pcm({ -5 }))),
            { -5.0f / 32767.0f } },
        { "fmt without data", riff(fmt + chunk("LIST", QByteArray("INFOtest"))), {} },
        { "later data chunk wins", riff(fmt + chunk("data", pcm({ 1 })) + chunk("data", pcm({ 2, 3 }))),
            { 2.0f / 32767.0f, 3.0f / 32767.0f } },
        { "data before fmt", riff(chunk("data", pcm({ 7 })) + fmt), { 7.0f / 32767.0f } },
        { "fmt with extension bytes", riff(chunk("fmt ", fmtPayload(1, 1, 16000, 16, 4)) + chunk("data", pcm({ 9 }))),
            { 9.0f / 32767.0f } },
    };
    for (const auto& c : cases) {
        const auto read = WavFile::deserializeArchivedAudioBuffer(c.data);
        ASSERT_TRUE(read.has_value()) << c.name;
        EXPECT_EQ(*read, c.expected) << c.name;
    }
}

TEST(WavFile, RejectsMalformedAndUnsupportedFiles)
{
    const QByteArray fmt = chunk("fmt ", fmtPayload(1, 1, 16000, 16));
    const QByteArray data = chunk("data", pcm({ 1, 2 }));
    struct Case {
        const char* name;
        QByteArray data;
    };
    // Each input is meant to break one rule. The 24-bit data has an even length, so its size alone
    // would pass as 16-bit samples. A size of 0xFFFFFFF8 plus the 8-byte chunk header is exactly
    // 2^32, so a 32-bit offset would wrap back to the same chunk. The last file is a valid empty
    // one of 44 bytes cut by a single byte.
    const Case cases[] = {
        { "stereo", riff(chunk("fmt ", fmtPayload(1, 2, 16000, 16)) + data) },
        { "8-bit", riff(chunk("fmt ", fmtPayload(1, 1, 16000, 8)) + chunk("data", QByteArray(4, '\x80'))) },
        { "24-bit", riff(chunk("fmt ", fmtPayload(1, 1, 16000, 24)) + chunk("data", QByteArray(6, '\0'))) },
        { "float", riff(chunk("fmt ", fmtPayload(3, 1, 16000, 32)) + chunk("data", QByteArray(8, '\0'))) },
        { "extensible tag", riff(chunk("fmt ", fmtPayload(0xFFFE, 1, 16000, 16, 24)) + data) },
        { "no fmt chunk", riff(data + chunk("LIST", QByteArray(8, 'x'))) },
        { "fmt shorter than 16 bytes", riff(chunk("fmt ", fmtPayload(1, 1, 16000, 16).left(14)) + data) },
        { "odd data size", riff(fmt + chunk("data", QByteArray(3, '\0'))) },
        { "chunk runs past the end", riff(fmt + chunk("data", pcm({ 1, 2 }), 6)) },
        { "chunk size near 2^32", riff(fmt + chunk("data", pcm({ 1, 2 }), 0xFFFFFFFFu)) },
        { "chunk size wraps 32-bit offset", riff(fmt + chunk("LIST", QByteArray(8, 'x'), 0xFFFFFFF8u) + data) },
        { "not WAVE", QByteArray("RIFF") + le(100, 4) + QByteArray("AVI ") + fmt + data },
        { "43 bytes", riff(fmt + chunk("data", QByteArray())).left(43) },
    };
    for (const auto& c : cases) {
        const auto read = WavFile::deserializeArchivedAudioBuffer(c.data);
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(read.error(), AudioRecorderPersistenceError::invalidSerializedAudioData) << c.name;
    }
}

TEST(WavFile, ReadsBytesWithoutRIFFAsRawFloats)
{
    float values[2] = { 0.25f, -3.5f };
    QByteArray raw(reinterpret_cast<const char*>(values), 8); // little-endian host
    const auto two = AudioRecorder::deserializeArchivedAudioBuffer(raw);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(*two, (std::vector<float> { 0.25f, -3.5f }));

    // Six bytes are not a whole number of four-byte floats, so the input is refused instead of
    // being cut to one value.
    const auto six = AudioRecorder::deserializeArchivedAudioBuffer(raw.left(6));
    ASSERT_FALSE(six.has_value());
    EXPECT_EQ(six.error(), AudioRecorderPersistenceError::invalidSerializedAudioData);

    // Empty input is a valid empty buffer here, not an error.
    const auto none = AudioRecorder::deserializeAudioBuffer(QByteArray());
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}
