/*
 * Checks how recognised lines become one text with an average confidence: sorted by position,
 * joined with single spaces and trimmed at both ends. Positions are fractions with y growing
 * upwards, so the larger y reads first. The results have two layers, an outer one for errors and
 * an inner one that is empty when there is no text. The fake recognizers live on the stack and are
 * lent to the factory, so they must outlive it.
 */
#include "Context/OCRRequestFactory.h"

#include "support/FakeTextRecognizer.h"

#include <gtest/gtest.h>

namespace {

struct OrderCase {
    const char* name;
    QList<RecognizedTextLine> lines;
    QString text;
};

// The pixels are left uninitialised, so no expectation may rest on what the image shows.
QImage anyImage()
{
    return QImage(8, 8, QImage::Format_RGB32);
}

} // namespace

TEST(OCRRequestFactory, OrdersLinesIntoReadingOrderAndJoinsThemWithSingleSpaces)
{
    using F = FakeTextRecognizer;
    // The first five cases list their lines out of reading order, so keeping the input order would
    // fail. In the grid, A at y 0.70 and B at 0.69 count as one row and x decides, 0.3 before 0.7;
    // C and D follow in the same way.
    const QList<OrderCase> cases {
        { "one row within the tolerance reads left to right",
            { F::line("right", 0.8, 0.49), F::line("left", 0.2, 0.50) }, "left right" },
        { "rows further apart than the tolerance: the upper first, wherever it is",
            { F::line("lower", 0.1, 0.47), F::line("upper", 0.9, 0.50) }, "upper lower" },
        { "a line clearly above another", { F::line("second line", 0.5, 0.2), F::line("first line", 0.5, 0.8) },
            "first line second line" },
        { "a grid of two rows and two columns",
            { F::line("D", 0.7, 0.30), F::line("A", 0.3, 0.70), F::line("C", 0.3, 0.31), F::line("B", 0.7, 0.69) },
            "A B C D" },
        { "exactly the tolerance apart is one row", { F::line("b", 0.6, 0.50), F::line("a", 0.4, 0.52) }, "a b" },
        { "white space at both ends of the text is trimmed",
            { F::line("  top", 0.5, 0.9), F::line("bottom \n", 0.5, 0.1) }, "top bottom" },
    };
    for (const OrderCase& c : cases) {
        FakeTextRecognizer recognizer;
        recognizer.lines = c.lines;
        // The empty deleter keeps the shared pointer from deleting an object on the stack.
        const auto result = OCRRequestFactory(std::shared_ptr<TextRecognizer>(&recognizer, [](auto*) {
        })).recognizeText(anyImage(), {});
        ASSERT_TRUE(result) << c.name;
        ASSERT_TRUE(*result) << c.name;
        EXPECT_EQ(**result, c.text) << c.name;
    }
}

// Each pair is asked in both directions, so the rule may not claim that both lines come first. A y
// difference of 0.01 leaves the choice to x; at 0.03 the upper line wins although it stands
// further right.
TEST(OCRRequestFactory, ReadingOrderIsThePairwiseRule)
{
    using F = FakeTextRecognizer;
    EXPECT_TRUE(OCRRequestFactory::readsBefore(F::line("a", 0.1, 0.50), F::line("b", 0.9, 0.49)));
    EXPECT_FALSE(OCRRequestFactory::readsBefore(F::line("b", 0.9, 0.49), F::line("a", 0.1, 0.50)));
    EXPECT_TRUE(OCRRequestFactory::readsBefore(F::line("a", 0.9, 0.50), F::line("b", 0.1, 0.47)));
    EXPECT_FALSE(OCRRequestFactory::readsBefore(F::line("b", 0.1, 0.47), F::line("a", 0.9, 0.50)));
    // Lines that drift down by small steps: every neighbouring pair still reads in order.
    const auto ordered = OCRRequestFactory::readingOrder(
        { F::line("3", 0.3, 0.46), F::line("1", 0.1, 0.50), F::line("4", 0.4, 0.44), F::line("2", 0.2, 0.48) });
    QStringList strings;
    for (const auto& line : ordered) {
        strings.append(line.string);
    }
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(strings, (QStringList { "1", "2", "3", "4" }));
}

TEST(OCRRequestFactory, AveragesTheConfidenceOfTheKeptLines)
{
    using F = FakeTextRecognizer;
    FakeTextRecognizer recognizer;
    // The last argument is the confidence: (0.9 + 0.6 + 0.3) / 3 = 0.6, compared with a small
    // margin for floating-point rounding.
    recognizer.lines = { F::line("a", 0.5, 0.9, 0.9), F::line("b", 0.5, 0.5, 0.6), F::line("c", 0.5, 0.1, 0.3) };
    const auto result = OCRRequestFactory(std::shared_ptr<TextRecognizer>(&recognizer, [](auto*) {
    })).recognizeDetailedText(anyImage(), { QStringLiteral("Kubectl") });
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->text, QStringLiteral("a b c"));
    EXPECT_NEAR((*result)->averageConfidence, 0.6, 1e-12);
    EXPECT_EQ(recognizer.customWordsSeen(), (QList<QStringList> { { QStringLiteral("Kubectl") } }));
}

TEST(OCRRequestFactory, NoTextGivesNilAndErrorsPassThrough)
{
    using F = FakeTextRecognizer;
    FakeTextRecognizer recognizer;
    OCRRequestFactory factory(std::shared_ptr<TextRecognizer>(&recognizer, [](auto*) {}));

    recognizer.lines = {};
    auto empty = factory.recognizeDetailedText(anyImage(), {});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);

    recognizer.lines = { F::line("  ", 0.5, 0.5), F::line("\n", 0.5, 0.2) };
    auto blank = factory.recognizeText(anyImage(), {});
    ASSERT_TRUE(blank);
    EXPECT_FALSE(*blank);

    // The blank lines from the step before are still set, and the error has to win over them.
    recognizer.error = PlatformError { QStringLiteral("engine broke") };
    auto failed = factory.recognizeText(anyImage(), {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().localizedDescription, QStringLiteral("engine broke"));

    // Without a recognizer the outer layer must fail, which keeps this apart from a picture
    // without text.
    auto missing = OCRRequestFactory(nullptr).recognizeText(anyImage(), {});
    EXPECT_FALSE(missing);
}
