// A line of page text cut into word tokens and wikilinks.
#include "MainWindow/InlineToken.h"

#include "Indexing/MarkdownArchivePaths.h"

#include <gtest/gtest.h>

namespace {

using Tokens = QList<InlineToken>;

// The literal is read as UTF-8, so the non-ASCII blanks in the cases below reach the tokenizer as
// real characters.
InlineToken text(const char* value)
{
    return InlineToken::text(QString::fromUtf8(value));
}

// Renders tokens for failure messages. It tries the text form first and takes anything else as a
// wikilink, so a third kind of token would make std::get throw here until it gets a branch of its
// own.
std::string describe(const Tokens& tokens)
{
    std::string out;
    for (const auto& token : tokens) {
        if (const auto* piece = std::get_if<InlineToken::Text>(&token.value())) {
            out += "text(" + piece->text.toStdString() + ") ";
        } else {
            const auto& link = std::get<InlineToken::Wikilink>(token.value());
            out += "link(" + link.name.toStdString() + "|" + link.slug.toStdString() + ") ";
        }
    }
    return out;
}

struct TokenCase {
    const char* name;
    QString text;
    Tokens tokens;
};

// gtest names the case by its name
void PrintTo(const TokenCase& value, std::ostream* out)
{
    *out << value.name;
}

std::vector<TokenCase> tokenCases()
{
    // A blank run belongs to the word before it: "two words  here" gives "two ", "words  " and
    // "here". Blanks with no word before them, at the start of the line or right after a link,
    // form a token of their own, which is why " now" after a link becomes " " and "now".
    return {
        { "EmptyTextHasNoTokens", "", {} },
        { "NoLinksNoBlanksIsOneToken", "word", { text("word") } },
        { "WordsCarryTheirFollowingBlanks", "two words  here", { text("two "), text("words  "), text("here") } },
        { "LeadingBlanksAreATokenOfTheirOwn", "  lead", { text("  "), text("lead") } },
        { "OnlyBlanksAreOneToken", " \t ", { text(" \t ") } },
        { "UnicodeBlanksSeparateWords", "a\u00A0b\u3000c", { text("a\u00A0"), text("b\u3000"), text("c") } },
        { "PipedNameStaysWholeWithItsWholeSlug", "See [[Dana Reyes|Dana]] now",
            { text("See "), InlineToken::wikilink("Dana Reyes|Dana", "dana-reyes-dana"), text(" "), text("now") } },
        { "GeneratedLinkFormKeepsTheSlugAsWritten", "[Acme Corp](generated-wikilink://Acme_Corp)!",
            { InlineToken::wikilink("Acme Corp", "Acme_Corp"), text("!") } },
        { "AdjacentLinks", "[[A]][[B c]]", { InlineToken::wikilink("A", "a"), InlineToken::wikilink("B c", "b-c") } },
        { "OtherMarkdownLinksStayText", "[site](https://example.com) x",
            { text("[site](https://example.com) "), text("x") } },
    };
}

class InlineTokenCases : public ::testing::TestWithParam<TokenCase> { };

TEST_P(InlineTokenCases, InlineTokensOfTheText)
{
    const Tokens tokens = InlineToken::inlineTokens(GetParam().text);
    EXPECT_EQ(tokens, GetParam().tokens) << describe(tokens);
}

// The case name becomes part of the gtest test name, so it must be unique in the table and hold
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(InlineToken, InlineTokenCases, ::testing::ValuesIn(tokenCases()),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InlineToken, WikilinkSlugIsTheSharedSlugRule)
{
    const QString name = QStringLiteral("Müller & Søn, GmbH");
    // The expected slug comes from MarkdownArchivePaths instead of being written out, so this test
    // fails if the two places ever disagree on umlauts, the ampersand or the comma.
    const Tokens tokens = InlineToken::inlineTokens(u"[[" + name + u"]]");
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens[0], InlineToken::wikilink(name, MarkdownArchivePaths::slugForIndexEntry(name)));
}

TEST(InlineToken, TextWordTokensGiveOnlyTextTokensThatRejoinToTheText)
{
    const QString line = QStringLiteral("  [[not]] a link\there ");
    // The brackets get no special treatment here, and the tab counts as a blank: the five tokens
    // are "  ", "[[not]] ", "a ", "link\t" and "here ".
    const Tokens tokens = InlineToken::textWordTokens(line);
    QString joined;
    for (const auto& token : tokens) {
        const auto* piece = std::get_if<InlineToken::Text>(&token.value());
        // Stops the test before the null pointer is read on the next line.
        ASSERT_NE(piece, nullptr);
        joined += piece->text;
    }
    EXPECT_EQ(joined, line);
    EXPECT_EQ(tokens.size(), 5) << describe(tokens);
}

} // namespace
