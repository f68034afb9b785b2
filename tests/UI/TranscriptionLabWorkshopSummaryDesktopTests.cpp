// The workshop card of an opened recording: its status pills by the recording's state, and the
// card's look (padding, the control background at 35 % and the separator line).
#include "UI/SettingsWindow/TranscriptionLabWorkshopSummary.h"

#include "UI/SettingsWindow/TranscriptionLabStatusPill.h"
#include "UI/ThemeColors.h"

#include "LabViewTestWindow.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QImage>
#include <QLayout>

#include <gtest/gtest.h>

namespace {

// Unchanged, this entry has a raw text, a corrected text and no fallback, so the cleanup pill is
// green; a case changes just the one thing it is about.
TranscriptionLabEntry workshopEntry()
{
    TranscriptionLabEntry entry;
    entry.id = QUuid(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    entry.createdAt = 788918400;
    entry.audioFileName = QStringLiteral("workshop.wav");
    entry.audioDuration = 4.2;
    entry.rawTranscription = QStringLiteral("the words");
    entry.correctedTranscription = QStringLiteral("The words.");
    entry.speechModelID = QStringLiteral("openai_whisper-small.en");
    entry.cleanupModelName = QStringLiteral("Qwen 3.5 0.8B Q4_K_M (Very fast)");
    return entry;
}

// One row of the table below. change gets a fresh entry to alter, while tagged is passed to the
// card on its own. titles and tints run in parallel, one element for each pill.
struct PillCase {
    const char* shows;
    std::function<void(TranscriptionLabEntry&)> change;
    bool tagged;
    QStringList titles;
    // "green", "orange" or "secondary", one per pill
    QStringList tints;
};

TEST(TranscriptionLabWorkshopSummary, ThePillsFollowTheRecordingsState)
{
    const QPalette palette = QApplication::palette();
    QColor secondary = palette.color(QPalette::WindowText);
    // QColor compares the alpha as well, so the expected colour needs the same 0.6 as the pill's
    // tint; plain WindowText would not match it.
    secondary.setAlphaF(0.6f);
    const QColor green = ThemeColors::readableOn(ThemeColors::systemGreen(), palette.color(QPalette::Window), 3.0);
    const QColor orange = ThemeColors::readableOn(ThemeColors::systemOrange(), palette.color(QPalette::Window), 3.0);
    const QHash<QString, QColor> colours { { QStringLiteral("green"), green }, { QStringLiteral("orange"), orange },
        { QStringLiteral("secondary"), secondary } };
    // Title and tint vary separately. A fallback wins over an existing cleaned text and changes
    // title and tint; a missing cleaned text without a fallback keeps the title "Cleaned" and only
    // turns the tint orange. An untagged recording keeps its "Tagged" pill in the secondary
    // colour.
    const std::vector<PillCase> cases {
        { "every stage done", [](TranscriptionLabEntry&) {}, true, { "Transcribed", "Tagged", "Cleaned" },
            { "green", "green", "green" } },
        { "an empty raw text is not transcribed", [](TranscriptionLabEntry& e) { e.rawTranscription = QString(); },
            false, { "Transcribed", "Tagged", "Cleaned" }, { "secondary", "secondary", "green" } },
        { "a cleanup that fell back, even with cleaned text",
            [](TranscriptionLabEntry& e) { e.cleanupUsedFallback = true; }, false,
            { "Transcribed", "Tagged", "Cleanup fallback" }, { "green", "secondary", "orange" } },
        { "no cleaned text without a fallback", [](TranscriptionLabEntry& e) { e.correctedTranscription.reset(); },
            false, { "Transcribed", "Tagged", "Cleaned" }, { "green", "secondary", "orange" } },
    };
    for (const PillCase& c : cases) {
        SCOPED_TRACE(c.shows);
        TranscriptionLabEntry entry = workshopEntry();
        c.change(entry);
        ::TranscriptionLabWorkshopSummary summary(entry, QStringLiteral("Whisper"), c.tagged);
        QStringList titles;
        QStringList tints;
        QStringList symbols;
        for (auto* pill : summary.findChildren<TranscriptionLabStatusPill*>(QStringLiteral("statusPill"))) {
            titles << pill->title();
            // The tint is looked up backwards to its name, so a failure prints "orange" and not a
            // bare colour. A colour outside the table comes out as "other #aarrggbb", which
            // matches no expected name.
            tints << colours.key(pill->tint(), QStringLiteral("other ") + pill->tint().name(QColor::HexArgb));
            symbols << pill->systemImage();
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(tints, c.tints);
        EXPECT_EQ(symbols.value(2),
            titles.value(2) == QStringLiteral("Cleanup fallback") ? QStringLiteral("exclamationmark.triangle")
                                                                  : QStringLiteral("sparkles"));
    }
}

TEST(TranscriptionLabWorkshopSummary, TheCardIsTheControlBackgroundAt35PercentInsideASeparatorLine)
{
    auto* summary = new ::TranscriptionLabWorkshopSummary(workshopEntry(), QStringLiteral("Whisper"), false);
    LabViewTestWindow window(summary, 760);
    ASSERT_TRUE(window.isReady());
    drainEvents();
    const QMargins padding = summary->layout()->contentsMargins();
    EXPECT_EQ(padding, QMargins(14, 14, 14, 14));

    const QImage picture = window.window()->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    const QPoint origin = summary->mapTo(window.window(), QPoint(0, 0));
    // Turns a point of the card into a pixel of the picture. At a ratio of 2, with the card at
    // (20, 20), the card's point (7, 50) is (27, 70) in the window and (54, 140) in the picture.
    const auto pixel = [&](QPoint at) { return picture.pixelColor(((origin + at).toPointF() * ratio).toPoint()); };

    // inside the padding, away from the corners: the window's colour under the card's fill
    const QColor window_ = window.window()->palette().color(QPalette::Window);
    const QColor control = summary->palette().color(QPalette::Button);
    // Half of the 14 pixel padding, at mid height: clear of the border line on one side and of the
    // contents on the other.
    const QColor inside = pixel(QPoint(7, summary->height() / 2));
    // The card's fill covers 35 % of what is under it: a window value of 240 under a control value
    // of 200 gives 156 + 70 = 226. The checks allow 3 steps for rounding.
    const auto blend = [](int under, int over) { return int(std::lround(under * 0.65 + over * 0.35)); };
    EXPECT_NEAR(inside.red(), blend(window_.red(), control.red()), 3);
    EXPECT_NEAR(inside.green(), blend(window_.green(), control.green()), 3);
    EXPECT_NEAR(inside.blue(), blend(window_.blue(), control.blue()), 3);
    // the left edge carries the separator line, the space beside the card does not
    const QColor line = summary->palette().color(QPalette::Mid);
    const QColor edge = pixel(QPoint(0, summary->height() / 2));
    const QColor beside = pixel(QPoint(-6, summary->height() / 2));
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // The edge is compared by distance, not for equality, because a thin line can be smoothed into
    // its surroundings; it only has to be nearer to the line colour than the bare background is.
    EXPECT_LT(distance(edge, line), distance(beside, line));
    EXPECT_EQ(beside.rgb(), window_.rgb());
    saveScreenshot(window.window()->grab(), QStringLiteral("lab-workshop-summary"));
}

} // namespace
