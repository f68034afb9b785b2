// Real Tesseract over images drawn with QPainter (the display is only needed for the fonts).
#include "Plugins/TesseractTextRecognizer/TesseractTextRecognizer.h"

#include "Context/OCRRequestFactory.h"
#include "Platform/Linux/PluginTextRecognizer.h"
#include "Plugins/TesseractTextRecognizer/TextImageStrips.h"

#include <QFile>
#include <QFont>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

QImage drawLines(const QStringList& lines, int pixelSize, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int step = size.height() / int(lines.size() + 1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        painter.drawText(QPoint(pixelSize, step * int(i + 1) + pixelSize / 2), lines[i]);
    }
    return image;
}

} // namespace

TEST(TesseractTextRecognizer, ReadsTwoLinesInReadingOrder)
{
    auto recognizer = std::make_shared<TesseractTextRecognizer>();
    const QImage image
        = drawLines({ QStringLiteral("The quick brown fox jumps"), QStringLiteral("over the lazy sleeping dog") }, 32,
            QSize(800, 240));
    const auto lines = recognizer->recognizeTextLines(image, {});
    ASSERT_TRUE(lines) << lines.error().localizedDescription.toStdString();
    ASSERT_EQ(lines->size(), 2);
    // Boxes are normalised with the origin at the bottom left: the first line lies higher.
    EXPECT_GT(lines->at(0).boundingBox.center().y(), lines->at(1).boundingBox.center().y());
    for (const RecognizedTextLine& line : *lines) {
        EXPECT_GT(line.confidence, 0.5);
        EXPECT_LE(line.confidence, 1.0);
        EXPECT_GE(line.boundingBox.left(), 0.0);
        EXPECT_LE(line.boundingBox.right(), 1.0);
        EXPECT_GE(line.boundingBox.top(), 0.0);
        EXPECT_LE(line.boundingBox.bottom(), 1.0);
    }

    const auto text = OCRRequestFactory(recognizer).recognizeDetailedText(image, {});
    ASSERT_TRUE(text && *text);
    EXPECT_EQ((*text)->text, QStringLiteral("The quick brown fox jumps over the lazy sleeping dog"));
    EXPECT_GT((*text)->averageConfidence, 0.5);
}

TEST(TesseractTextRecognizer, CustomWordsCorrectAWordItMisreadsAlone)
{
    TesseractTextRecognizer recognizer;
    // At this size DejaVu Sans's final "l" reads as "!" without the hint.
    const QImage image = drawLines({ QStringLiteral("the Kubectl tool") }, 12, QSize(220, 40));
    const auto plain = recognizer.recognizeTextLines(image, {});
    ASSERT_TRUE(plain);
    ASSERT_FALSE(plain->isEmpty());
    const auto hinted
        = recognizer.recognizeTextLines(image, { QStringLiteral("Kubectl"), QStringLiteral("Other Words") });
    ASSERT_TRUE(hinted);
    ASSERT_FALSE(hinted->isEmpty());
    EXPECT_FALSE(plain->first().string.contains(QStringLiteral("Kubectl"))) << plain->first().string.toStdString();
    EXPECT_TRUE(hinted->first().string.contains(QStringLiteral("Kubectl"))) << hinted->first().string.toStdString();
    // One engine per word list, kept alive for the next call.
    EXPECT_EQ(recognizer.engineCount(), 2);
    const auto again
        = recognizer.recognizeTextLines(image, { QStringLiteral("Words Kubectl"), QStringLiteral("Other") });
    ASSERT_TRUE(again);
    EXPECT_EQ(recognizer.engineCount(), 2);
}

TEST(TesseractTextRecognizer, BlankImagesAndMissingDataAreNotText)
{
    TesseractTextRecognizer recognizer;
    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const auto lines = recognizer.recognizeTextLines(blank, {});
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->isEmpty());
    EXPECT_TRUE(recognizer.recognizeTextLines(QImage(), {}).value().isEmpty());
    const auto tiny = recognizer.recognizeTextLines(QImage(1, 1, QImage::Format_RGB32), {});
    EXPECT_TRUE(tiny);

    TesseractTextRecognizer missing(QStringLiteral("/nonexistent/tessdata"), QStringLiteral("xyz"));
    const auto failed = missing.recognizeTextLines(blank, {});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().localizedDescription.contains(QStringLiteral("xyz")));
}

TEST(TesseractTextRecognizer, NormalisesTheWordList)
{
    EXPECT_EQ(TesseractTextRecognizer::normalizedWords({ QStringLiteral("Vornt Saffel"), QStringLiteral("  "),
                  QStringLiteral("Saffel\nKubectl"), QStringLiteral("Vornt") }),
        (QStringList { "Kubectl", "Saffel", "Vornt" }));
    EXPECT_TRUE(TesseractTextRecognizer::normalizedWords({}).isEmpty());
}

TEST(TesseractTextRecognizer, RecognisesFromSeveralThreadsAtOnce)
{
    auto recognizer = std::make_shared<TesseractTextRecognizer>();
    const QImage image = drawLines({ QStringLiteral("Parallel reading works") }, 28, QSize(600, 100));
    std::vector<std::thread> threads;
    std::atomic<int> right = 0;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            const auto lines
                = recognizer->recognizeTextLines(image, i % 2 == 0 ? QStringList() : QStringList { "Parallel" });
            if (lines && lines->size() == 1 && lines->first().string == QStringLiteral("Parallel reading works")) {
                ++right;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(right, 4);
}

TEST(TesseractTextRecognizer, ReadsATallWindowInStripsWithTheWordsOfAWholeReading)
{
    // a window of ordinary 14-pixel text, rendered by the toolkit and captured at twice its size
    QLabel window(
        QStringLiteral("Release checklist for the spring update\n\n"
                       "Marta owns the migration of the billing tables and will confirm the dates by Friday.\n"
                       "The support team asked for a short note about the new export button.\n"
                       "Open questions: who signs off the privacy review, and when does the beta close?\n\n"
                       "Meeting notes from Tuesday\n"
                       "We agreed to move the launch to the second week of May.\n"
                       "Jonas will draft the announcement; Priya reviews the screenshots.\n"
                       "Budget for the conference booth is still open.\n\n"
                       "Reminders\n"
                       "Renew the certificate for the staging server before the end of the month.\n"
                       "Send the quarterly figures to the board on Monday morning."));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    window.setFont(font);
    window.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    window.setMargin(12);
    window.resize(900, 420);
    const QImage shot = window.grab().toImage();
    const QImage image = shot.scaled(shot.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_GE(TextImageStrips::rows(
                  image.convertToFormat(QImage::Format_Grayscale8), 4, TesseractTextRecognizer::minimumStripHeight)
                  .size(),
        3)
        << "read in several strips";

    auto whole = std::make_shared<TesseractTextRecognizer>(QString(), QStringLiteral("eng"), 3, 1);
    auto strips = std::make_shared<TesseractTextRecognizer>(QString(), QStringLiteral("eng"), 3, 4);
    const auto wholeText = OCRRequestFactory(whole).recognizeText(image, { QStringLiteral("Priya") });
    const auto stripText = OCRRequestFactory(strips).recognizeText(image, { QStringLiteral("Priya") });
    ASSERT_TRUE(wholeText && *wholeText);
    ASSERT_TRUE(stripText && *stripText);
    const QStringList wholeWords = (*wholeText)->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ((*stripText)->split(QLatin1Char(' '), Qt::SkipEmptyParts), wholeWords);
    EXPECT_TRUE(
        (*stripText)->startsWith(QStringLiteral("Release checklist for the spring update Marta owns the migration")))
        << stripText->value().toStdString();
    EXPECT_TRUE((*stripText)->endsWith(QStringLiteral("Send the quarterly figures to the board on Monday morning.")))
        << stripText->value().toStdString();
    // a second reading uses the engines already started
    EXPECT_EQ(OCRRequestFactory(strips).recognizeText(image, { QStringLiteral("Priya") }), stripText);
}

TEST(PluginTextRecognizer, ReadsThroughTheTesseractPluginLoadedOnTheFirstImage)
{
    PluginTextRecognizer recognizer;
    const auto lines = recognizer.recognizeTextLines(
        drawLines({ QStringLiteral("The quick brown fox jumps") }, 32, QSize(800, 160)), {});
    ASSERT_TRUE(lines) << lines.error().localizedDescription.toStdString();
    ASSERT_EQ(lines->size(), 1);
    EXPECT_EQ(lines->front().string, QStringLiteral("The quick brown fox jumps"));
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains("libvs_tesseract_text_recognizer.so"));
    // the second image goes to the recognizer the first one made
    const auto again = recognizer.recognizeTextLines(
        drawLines({ QStringLiteral("over the lazy sleeping dog") }, 32, QSize(800, 160)), {});
    ASSERT_TRUE(again) << again.error().localizedDescription.toStdString();
    ASSERT_EQ(again->size(), 1);
    EXPECT_EQ(again->front().string, QStringLiteral("over the lazy sleeping dog"));
}

TEST(PluginTextRecognizer, AMissingPluginFailsEveryReadingWithItsName)
{
    PluginTextRecognizer recognizer(QStringLiteral("libvs_no_such_recognizer.so"));
    const QImage image = drawLines({ QStringLiteral("Some words") }, 32, QSize(400, 120));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto lines = recognizer.recognizeTextLines(image, {});
        ASSERT_FALSE(lines) << attempt;
        EXPECT_TRUE(lines.error().localizedDescription.startsWith(
            QLatin1String("The text-recognition plugin libvs_no_such_recognizer.so is missing")))
            << lines.error().localizedDescription.toStdString();
    }
}
