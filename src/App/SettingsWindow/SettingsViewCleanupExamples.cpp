/*
 * Builds an input/output example as text, places it in a prompt's examples block, and passes
 * misheard pairs to the correction store, judging success by whether the store's list grew.
 */
#include "App/SettingsWindow/SettingsViewCleanupExamples.h"

#include "Cleanup/CorrectionStore.h"
#include "Cleanup/MisheardReplacement.h"

QString SettingsViewCleanupExamples::exampleText(const QString& input, const QString& output)
{
    return QStringLiteral("\n\nInput: \"") + input + QStringLiteral("\"\nOutput: ") + output + QStringLiteral("\n");
}

QString SettingsViewCleanupExamples::promptAddingExample(
    const QString& prompt, const QString& input, const QString& output)
{
    const QString example = exampleText(input, output);
    const qsizetype marker = prompt.indexOf(examplesClosingMarker, 0, Qt::CaseSensitive);
    if (marker < 0) {
        return prompt + QStringLiteral("\n\n") + examplesOpeningMarker + example + examplesClosingMarker;
    }
    QString result = prompt;
    // The example ends in a line feed, so the closing marker keeps a line of its own, and a later
    // example lands after the earlier ones.
    result.insert(marker, example);
    return result;
}

bool SettingsViewCleanupExamples::addCorrection(CorrectionStore& store, const QString& wrong, const QString& right)
{
    const qsizetype before = store.commonlyMisheard().size();
    store.appendCommonlyMisheard(MisheardReplacement { wrong.trimmed(), right.trimmed() });
    return store.commonlyMisheard().size() > before;
}
