// The usage record of a model run: the local constructor and equality over every field.
#include "QA/QAUsage.h"

#include <gtest/gtest.h>

TEST(QAUsage, ALocalRunCostsNothingAndEqualityCoversEveryField)
{
    // The caller gives a name and two counts; the other two counts and the cost come out as zero
    // and the last flag as true.
    const QAUsage local = QAUsage::local(QStringLiteral("Qwen 3.5 4B"), 120, 0);
    EXPECT_EQ(local, (QAUsage { QStringLiteral("Qwen 3.5 4B"), 120, 0, 0, 0, 0.0, true }));
    // Each entry differs from the local record in one field, so an equality that skipped a field
    // would fail on its entry. The 1e-9 shows that the cost is compared without a tolerance.
    const QAUsage variants[] = {
        { QStringLiteral("Qwen 3.5 4B"), 120, 0, 0, 0, 0.0, false },
        { QStringLiteral("Qwen 3.5 2B"), 120, 0, 0, 0, 0.0, true },
        { QStringLiteral("Qwen 3.5 4B"), 121, 0, 0, 0, 0.0, true },
        { QStringLiteral("Qwen 3.5 4B"), 120, 1, 0, 0, 0.0, true },
        { QStringLiteral("Qwen 3.5 4B"), 120, 0, 1, 0, 0.0, true },
        { QStringLiteral("Qwen 3.5 4B"), 120, 0, 0, 1, 0.0, true },
        { QStringLiteral("Qwen 3.5 4B"), 120, 0, 0, 0, 1e-9, true },
    };
    for (const QAUsage& other : variants) {
        EXPECT_FALSE(local == other) << other.modelDisplayName.toStdString();
    }
}
