/*
 * Runs the dual capture with its PulseAudio sources instead of fakes. Two cases start a test
 * server whose setup script leaves out either the microphone or the output, and the third uses the
 * session's own sound server, which must offer both. Each starts the capture and waits for the
 * result; those that record then wait for chunks before they stop and look at the two buffers.
 * Chunk callbacks share their containers with the test thread, so both sides take a lock.
 */
#include "Audio/DualStreamCapture.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"
#include "Platform/Linux/PulseAudioSystemAudioCapture.h"

#include "AudioTestSignals.h"
#include "PulseAudioTestServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

using namespace AudioTestSignals;

namespace dual_capture_desktop_tests {

// The fixture carries the capture's name so that every case reads DualStreamCapture.<case>.
class DualStreamCapture : public ::testing::Test {
protected:
    // The factories hold their own copy of the server name and can be called at any time after
    // this returns. The last function gives an empty optional, meaning no particular microphone is
    // chosen.
    static std::unique_ptr<::DualStreamCapture> captureOn(const QString& server)
    {
        return std::make_unique<::DualStreamCapture>(
            [server] { return std::make_unique<PulseAudioMicrophoneCapture>(server); },
            [server] { return std::make_unique<PulseAudioSystemAudioCapture>(server); },
            [] { return std::optional<std::uint32_t>(); });
    }
};

TEST_F(DualStreamCapture, WithoutAMicrophoneRaisesNoInputAvailable)
{
    // A null sink brings its own monitor source, so the server is not entirely without sources. A
    // monitor must not be accepted as a microphone.
    PulseAudioTestServer server(QStringLiteral("load-module module-null-sink sink_name=out\nset-default-sink out\n"));
    ASSERT_TRUE(server.isReady());
    // Created after the server, so the capture is destroyed first and never outlives the server it
    // is connected to.
    auto capture = captureOn(server.server());
    const auto started = awaitResult(capture->start());
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().localizedDescription(), QStringLiteral("No audio input device available."));
    EXPECT_FALSE(capture->isActive());
}

TEST_F(DualStreamCapture, WithoutSystemAudioRecordsTheMicrophoneAlone)
{
    // A server with a (silent) microphone and no output at all.
    PulseAudioTestServer server(QStringLiteral("load-module module-null-source source_name=mic rate=48000 channels=2\n"
                                               "set-default-source mic\n"));
    ASSERT_TRUE(server.isReady());
    auto capture = captureOn(server.server());
    std::mutex lock;
    std::vector<TaggedAudioChunk> chunks;
    capture->onAudioChunk = [&](const TaggedAudioChunk& chunk) {
        std::lock_guard guard(lock);
        chunks.push_back(chunk);
    };
    const auto started = awaitResult(capture->start());
    ASSERT_TRUE(started.has_value()) << started.error().localizedDescription().toStdString();
    EXPECT_TRUE(capture->isActive());
    // Several chunks show that the stream keeps running, not just that it opened. The 20 seconds
    // are an upper limit; the wait ends as soon as the condition holds.
    ASSERT_TRUE(spinUntil(
        [&] {
            std::lock_guard guard(lock);
            return chunks.size() >= 5;
        },
        std::chrono::seconds(20)));
    const MeetingAudioBuffers buffers = awaitResult(capture->stop());
    EXPECT_FALSE(buffers.micBuffer.empty());
    EXPECT_TRUE(buffers.systemBuffer.empty());
    std::lock_guard guard(lock);
    for (const auto& chunk : chunks) {
        EXPECT_EQ(chunk.source, AudioStreamSource::mic);
        EXPECT_GT(chunk.timestamp, 0.0);
    }
}

TEST_F(DualStreamCapture, RecordsBothSourcesOfTheSession)
{
    auto capture = captureOn(QString());
    std::mutex lock;
    // A set counts distinct sources, so its size reaches 2 only when both have delivered, however
    // many chunks one of them sends.
    std::set<AudioStreamSource> sources;
    capture->onAudioChunk = [&](const TaggedAudioChunk& chunk) {
        std::lock_guard guard(lock);
        sources.insert(chunk.source);
    };
    ASSERT_TRUE(awaitResult(capture->start()).has_value());
    ASSERT_TRUE(spinUntil(
        [&] {
            std::lock_guard guard(lock);
            return sources.size() == 2;
        },
        std::chrono::seconds(20)));
    const MeetingAudioBuffers buffers = awaitResult(capture->stop());
    EXPECT_FALSE(buffers.micBuffer.empty());
    EXPECT_FALSE(buffers.systemBuffer.empty());
}

} // namespace dual_capture_desktop_tests
