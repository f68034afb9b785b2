// Merging new findings into a dossier body with one model call.
#include "Indexing/IndexBuilder.h"

#include "Indexing/IndexSystemPrompt.h"

#include "IndexBuilderTestSupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace indextest;

TEST(IndexBuilderMerge, MissingDossierMergesIntoThePlaceholder)
{
    Rig rig;
    // A single scripted turn is enough because a merge is one request whose reply text becomes the
    // new body.
    rig.replies({ fixtureTurn("anthropic-sse-text.txt") });
    const auto merged = awaitResult(rig.builder->mergeDossierBody(IndexKind::people(), QStringLiteral("dana-whitfield"),
        QStringLiteral("Dana Whitfield"), QStringLiteral("Leads platform.")));
    ASSERT_TRUE(merged.has_value()) << merged.error().toStdString();
    EXPECT_EQ(merged->body, QStringLiteral("Hello there!"));
    EXPECT_EQ(merged->generation.promptKind, QStringLiteral("merge-dossier-body"));
    // The hash covers the fixed system text only, so it stays the same whatever dossier or
    // findings are merged.
    EXPECT_EQ(merged->generation.promptHash, IndexBuilder::hashPrompt(IndexSystemPrompt::mergeSystemText()));
    EXPECT_EQ(merged->generation.model, QStringLiteral("claude-sonnet-4-6"));

    ASSERT_EQ(rig.server.requests().size(), 1);
    const QJsonObject body = rig.requestBody(0);
    // Without tools the model can only answer in text, so writing the merged body is left to the
    // caller.
    EXPECT_FALSE(body.contains(QStringLiteral("tools")));
    EXPECT_EQ(body.value(QStringLiteral("system")).toArray().at(0).toObject().value(QStringLiteral("text")).toString(),
        IndexSystemPrompt::mergeSystemText());
    // Takes the text of the first content block of the first message.
    const QString user = body.value(QStringLiteral("messages"))
                             .toArray()
                             .at(0)
                             .toObject()
                             .value(QStringLiteral("content"))
                             .toArray()
                             .at(0)
                             .toObject()
                             .value(QStringLiteral("text"))
                             .toString();
    // The empty second argument stands for the existing body, since no dossier file was created
    // for this slug.
    EXPECT_EQ(user,
        IndexSystemPrompt::mergeUserText(
            QStringLiteral("Dana Whitfield"), QString(), QStringLiteral("Leads platform.")));
    // The placeholder is spelled out here because the comparison above builds its expected value
    // with mergeUserText itself and would follow a change of wording there.
    EXPECT_TRUE(user.contains(QStringLiteral("(empty — this is the first substantive write)")));
    EXPECT_FALSE(QFileInfo::exists(rig.dossierPath(QStringLiteral("dana-whitfield")))) << "a merge writes nothing";
}

TEST(IndexBuilderMerge, ExistingBodyIsSentAndFailuresComeBack)
{
    Rig rig;
    QDir().mkpath(rig.peopleFolder());
    QFile file(rig.dossierPath(QStringLiteral("dana-whitfield")));
    // The dossier goes where the builder looks for this slug, so the request has to carry its
    // body. The file is closed before the merge so that the content has reached the disk.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(danaDossier().toUtf8());
    file.close();
    rig.replies({ unauthorizedTurn() });
    const auto merged = awaitResult(rig.builder->mergeDossierBody(IndexKind::people(), QStringLiteral("dana-whitfield"),
        QStringLiteral("Dana Whitfield"), QStringLiteral("New.")));
    ASSERT_FALSE(merged.has_value());
    // The message is the HTTP status followed by the response body unchanged, so callers get the
    // API's own JSON in the error.
    EXPECT_EQ(merged.error(),
        QStringLiteral("Claude API error 401: ")
            + QString::fromUtf8(interopFixture(QStringLiteral("anthropic-error-401.json"))));
    ASSERT_EQ(rig.server.requests().size(), 1);
    // This searches the raw request bytes, where line breaks in the prompt are JSON escapes, hence
    // the doubled backslashes. The body heading is followed directly by the Overview section,
    // which shows that the header between the --- lines is not sent as part of the body.
    EXPECT_TRUE(
        QString::fromUtf8(rig.server.requests()[0].body)
            .contains(QStringLiteral(
                "## Existing dossier body\\n\\n## Overview\\n\\nDana leads the platform team.\\n\\n## New findings")));
}
