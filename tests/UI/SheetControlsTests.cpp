// The sheets' texts with bold spans: the spans bold, everything else escaped.
#include "UI/Components/SheetControls.h"

#include <gtest/gtest.h>

// Runs a table of marked strings through SheetControls::boldSpansHtml and compares the HTML
// exactly, so a change in pairing or escaping fails a row.
TEST(SheetControls, BoldSpansBecomeBoldAndEverythingIsEscaped)
{
    // Four asterisks are a pair around nothing and give an empty bold element, while a lone pair
    // of asterisks stays as typed.
    const struct {
        const char* marked;
        const char* html;
    } cases[] = {
        { "**12** meetings to process using", "<b>12</b> meetings to process using" },
        { "**Resuming existing index**: 7 entries", "<b>Resuming existing index</b>: 7 entries" },
        { "Built 3 entries", "Built 3 entries" },
        { "a <b>tag</b> & \"quotes\"", "a &lt;b&gt;tag&lt;/b&gt; &amp; &quot;quotes&quot;" },
        { "**<x>** and **y**", "<b>&lt;x&gt;</b> and <b>y</b>" },
        { "an unpaired ** stays", "an unpaired ** stays" },
        { "****", "<b></b>" },
        { "", "" },
    };
    for (const auto& row : cases) {
        // A mismatch doesn't stop the loop, so the later rows still run; the streamed input tells
        // which row failed.
        EXPECT_EQ(SheetControls::boldSpansHtml(QString::fromUtf8(row.marked)).toStdString(), std::string(row.html))
            << row.marked;
    }
}
