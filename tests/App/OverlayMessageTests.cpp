/*
 * Checks overlay messages as plain values. A table fixes what each message tells its display: the
 * texts, the panel size, whether it takes clicks and how long it stays. The equality test matters
 * to code that compares the shown message with another one, since the payload counts as well as
 * the case.
 */
#include "App/OverlayMessage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {

// Its two halves appear in the secondary text as "wrong -> right".
const MisheardReplacement replacement { QStringLiteral("cooper netties"), QStringLiteral("Kubernetes") };

} // namespace

TEST(OverlayMessage, TextsSizesInteractivityAndDismissals)
{
    struct Row {
        OverlayMessage message;
        QString primary;
        std::optional<QString> secondary;
        QSize size;
        bool interactive;
        // Without a value the message has no time limit of its own. That holds for the four
        // activity messages, while the notices leave after 3, 5 or 8 seconds.
        std::optional<std::chrono::milliseconds> dismissal;
    };
    // The clipboard notice appears with and without an application name and has the same texts,
    // size and delay in both rows; the name shows only in equality.
    const std::vector<Row> rows {
        { OverlayMessage::recording(), "Recording...", std::nullopt, { 300, 60 }, false, std::nullopt },
        { OverlayMessage::modelLoading(), "Loading models...", std::nullopt, { 300, 60 }, false, std::nullopt },
        { OverlayMessage::transcribing(), "Transcribing...", std::nullopt, { 300, 60 }, false, std::nullopt },
        { OverlayMessage::cleaningUp(), "Cleaning up...", std::nullopt, { 300, 60 }, false, std::nullopt },
        { OverlayMessage::noSoundDetected(), "No sound detected",
            QString::fromUtf8("Check your mic in Settings → Recording"), { 420, 84 }, true, 5s },
        { OverlayMessage::clipboardFallback(QStringLiteral("Terminal")), "Copied to clipboard",
            QStringLiteral("Ctrl+V to paste"), { 520, 112 }, true, 8s },
        { OverlayMessage::clipboardFallback(std::nullopt), "Copied to clipboard", QStringLiteral("Ctrl+V to paste"),
            { 520, 112 }, true, 8s },
        { OverlayMessage::learnedCorrection(replacement), "Learned correction",
            QStringLiteral("cooper netties -> Kubernetes"), { 420, 84 }, false, 3s },
        { OverlayMessage::speechModelFailed(QStringLiteral("The download was cut off.")), "Speech model failed to load",
            QStringLiteral("The download was cut off."), { 520, 84 }, false, 5s },
        { OverlayMessage::dictationUnavailable(QStringLiteral("The key chords could not be registered.")),
            "Dictation is not available", QStringLiteral("The key chords could not be registered."), { 520, 84 }, false,
            5s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.primary.toStdString());
        EXPECT_EQ(row.message.primaryText(), row.primary);
        EXPECT_EQ(row.message.secondaryText(), row.secondary);
        EXPECT_EQ(row.message.panelSize(), row.size);
        EXPECT_EQ(row.message.isInteractive(), row.interactive);
        EXPECT_EQ(row.message.automaticDismissal(), row.dismissal);
    }
}

TEST(OverlayMessage, EqualityComparesCaseAndPayload)
{
    EXPECT_EQ(OverlayMessage::clipboardFallback(std::nullopt), OverlayMessage::clipboardFallback(std::nullopt));
    // A missing name and an empty name are different payloads, so the optional must not be
    // flattened to an empty string.
    EXPECT_NE(OverlayMessage::clipboardFallback(std::nullopt), OverlayMessage::clipboardFallback(QString()));
    EXPECT_NE(
        OverlayMessage::clipboardFallback(QStringLiteral("a")), OverlayMessage::clipboardFallback(QStringLiteral("b")));
    EXPECT_EQ(OverlayMessage::learnedCorrection(replacement), OverlayMessage::learnedCorrection(replacement));
    // The replacements differ only in the case of one letter, so the comparison is case-sensitive.
    EXPECT_NE(OverlayMessage::learnedCorrection(replacement),
        OverlayMessage::learnedCorrection({ replacement.wrong, QStringLiteral("kubernetes") }));
    EXPECT_NE(OverlayMessage::transcribing(), OverlayMessage::cleaningUp());
    EXPECT_EQ(OverlayMessage::recording(), OverlayMessage::recording());
    EXPECT_EQ(
        OverlayMessage::speechModelFailed(QStringLiteral("a")), OverlayMessage::speechModelFailed(QStringLiteral("a")));
    EXPECT_NE(
        OverlayMessage::speechModelFailed(QStringLiteral("a")), OverlayMessage::speechModelFailed(QStringLiteral("b")));
    // An empty payload does not make a message equal to one that carries none; the case is
    // compared too.
    EXPECT_NE(OverlayMessage::speechModelFailed(QString()), OverlayMessage::modelLoading());
}
