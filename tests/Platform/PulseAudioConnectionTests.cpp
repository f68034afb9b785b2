/*
 * Checks how a PulseAudio connection fails when the server accepts and stays silent, and when
 * there is no server at all. Opening must return an error text within a bounded time. The
 * microphone capture and the device list, given the same addresses, must report the failure
 * through an unusable format or a missing value.
 */
#include "Platform/Linux/PulseAudioConnection.h"
#include "Platform/Linux/PulseAudioInputDevices.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(PulseAudioConnection, ServerThatNeverAnswersFailsInsteadOfHanging)
{
    // A socket that takes the connection and then says nothing.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(folder.filePath(QStringLiteral("native"))));
    // PulseAudio writes the address of a Unix socket as unix: followed by its full path.
    const QString address = QStringLiteral("unix:") + silent.fullServerName();

    QElapsedTimer clock;
    clock.start();
    const auto opened = PulseAudioConnection::open(address, "VorntSaffel test");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), QStringLiteral("the audio server did not answer"));
    // Bounded by the connection's time limit (generously: the machine may be loaded).
    EXPECT_LT(clock.elapsed(), 60'000);

    PulseAudioMicrophoneCapture microphone(address);
    // The silent server is still listening here, so asking for the format must also come to an
    // end.
    EXPECT_FALSE(microphone.inputFormat().isUsable());
}

TEST(PulseAudioConnection, MissingServerFailsAtOnce)
{
    const auto opened
        = PulseAudioConnection::open(QStringLiteral("unix:/nonexistent/vorntsaffel/native"), "VorntSaffel test");
    ASSERT_FALSE(opened.has_value());
    EXPECT_FALSE(opened.error().isEmpty());
    EXPECT_FALSE(PulseAudioInputDevices(QStringLiteral("unix:/nonexistent/vorntsaffel/native")).devices().has_value());
}
