/*
 * Checks the summary sentence shown after an import against a table of counts: which clauses
 * appear, singular or plural wording, and the text when nothing changed.
 */
#include "UI/Importers/GranolaImportView.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(GranolaImportView, SummaryLines)
{
    const struct {
        // The fields follow the argument order, not the sentence: 3, 5, 2 means 3 new, 5
        // transcripts and 2 enriched, while the text names enriched records before transcripts.
        int imported, transcripts, enriched;
        const char* line;
    } cases[] = {
        { 3, 5, 2,
            "3 new meetings imported, 2 existing records were re-imported with enriched info, 5 transcripts fetched!" },
        { 1, 1, 0, "1 new meeting imported, 1 transcript fetched!" },
        { 0, 4, 4, "4 existing records were re-imported with enriched info, 4 transcripts fetched!" },
        { 0, 0, 1, "1 existing record was re-imported with enriched info!" },
        { 0, 0, 0, "Granola is up to date!" },
        { 1000, 0, 0, "1000 new meetings imported!" },
    };
    for (const auto& row : cases) {
        EXPECT_EQ(GranolaImportView::importSummaryText(row.imported, row.transcripts, row.enriched),
            QString::fromUtf8(row.line));
    }
}
