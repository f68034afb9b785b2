// The rules of the console's review rows: the decision in force, the row state, the pickers'
// option lists and entries, the button targets and the confidence badge.
#include "UI/MainWindow/WikiGenerationConsoleSheet.h"

#include "Support/GraphemeClusters.h"
#include "UI/ThemeColors.h"

#include <QSet>

namespace {

// Trimmed, blanks and repeats (exact comparison) dropped, first occurrence kept.
QStringList reviewUniqueOptions(const QStringList& candidates)
{
    QStringList options;
    QSet<QString> seen;
    for (const QString& candidate : candidates) {
        // Comparison uses the trimmed text, so "Acme " and "Acme" count as one option while "acme"
        // stays separate. The callers list candidates in order of preference, and that order
        // survives because only later repeats are skipped.
        const QString option = candidate.trimmed();
        if (option.isEmpty() || seen.contains(option)) {
            continue;
        }
        seen.insert(option);
        options.append(option);
    }
    return options;
}

// The picker's sections after its own first entries: the suggestions, then the options.
void appendReviewPickerSections(QList<WikiGenerationConsoleSheet::PickerEntry>& entries, const QStringList& suggestions,
    const QString& allTitle, const QStringList& options)
{
    if (!suggestions.isEmpty()) {
        // A heading is an entry without a tag. The choices below it carry their own text as the
        // tag.
        entries.append({ QStringLiteral("Suggested"), std::nullopt });
        for (const QString& match : suggestions) {
            entries.append({ match, match });
        }
    }
    entries.append({ allTitle, std::nullopt });
    // Only the options are cut to the limit, not the suggestions. The ordered lists put the
    // current selection first, so it is not among the entries cut from a long list. A suggestion
    // may appear in both sections.
    for (const QString& option : options.mid(0, WikiGenerationConsoleSheet::pickerOptionLimit)) {
        entries.append({ option, option });
    }
}

std::optional<QString> reviewNonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

QString WikiGenerationConsoleSheet::reviewSummaryText(const GeneratedWikiReviewDraft& draft)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    return QString::number(draft.entities.size()) + QStringLiteral(" entities") + dot
        + QString::number(draft.topics.size()) + QStringLiteral(" topics") + dot + QString::number(draft.claims.size())
        + QStringLiteral(" claims") + dot + QStringLiteral("source ") + draft.meetingPath;
}

// A decision recorded in the run wins. Without one the entity is kept under its default canonical
// name, with the name and type from the draft.
GeneratedWikiEntityReviewDecision WikiGenerationConsoleSheet::entityDecision(
    const WikiGenerationRun& run, const GeneratedWikiReviewEntityDraft& entity)
{
    const auto found = run.reviewEntityDecisions().constFind(entity.id);
    if (found != run.reviewEntityDecisions().constEnd()) {
        return *found;
    }
    return { true, entity.defaultCanonicalName, entity.name, entity.type };
}

GeneratedWikiTopicReviewDecision WikiGenerationConsoleSheet::topicDecision(
    const WikiGenerationRun& run, const GeneratedWikiReviewTopicDraft& topic)
{
    const auto found = run.reviewTopicDecisions().constFind(topic.id);
    if (found != run.reviewTopicDecisions().constEnd()) {
        return *found;
    }
    GeneratedWikiReviewDraft alone;
    // The default comes from the run's own rule, applied to a draft holding just this topic, so
    // the rule isn't repeated here. If that rule returned nothing for the id, value() would give a
    // default-constructed decision.
    alone.topics = { topic };
    return WikiGenerationRun::defaultTopicDecisions(alone).value(topic.id);
}

GeneratedWikiClaimReviewDecision WikiGenerationConsoleSheet::claimDecision(
    const WikiGenerationRun& run, const GeneratedWikiReviewClaimDraft& claim)
{
    const auto found = run.reviewClaimDecisions().constFind(claim.id);
    if (found != run.reviewClaimDecisions().constEnd()) {
        return *found;
    }
    std::optional<QString> target;
    // Only an index candidate starts with a target; other claims are kept without one. The
    // suggested canonical claim comes first, then the first match, then the claim's own text. With
    // no canonical claim and matches "A" and "B", the target is "A".
    if (claim.indexCandidate) {
        target = claim.suggestedCanonicalClaim  ? *claim.suggestedCanonicalClaim
            : !claim.suggestedMatches.isEmpty() ? claim.suggestedMatches.first()
                                                : claim.text;
    }
    return { true, target, claim.text };
}

WikiGenerationConsoleSheet::RowState WikiGenerationConsoleSheet::rowState(bool keep, const QString& selectedTarget)
{
    // Discarding outranks linking: a row that isn't kept shows as discarded even if a target is
    // still selected.
    if (!keep) {
        return RowState::discarded;
    }
    return selectedTarget.isEmpty() ? RowState::kept : RowState::linked;
}

// Turns a missing target and a blank one into the same empty string, which rowState and the button
// targets read as "nothing selected". For example, " Acme " becomes "Acme" and "  " becomes empty.
QString WikiGenerationConsoleSheet::selectedTarget(const std::optional<QString>& target)
{
    return target.value_or(QString()).trimmed();
}

QStringList WikiGenerationConsoleSheet::orderedMergeOptions(
    const GeneratedWikiReviewEntityDraft& entity, const QString& selectedType, const QString& selected)
{
    // The selection leads the list so that it stays on offer even when the chosen type's options
    // don't contain it. An empty selection is dropped by reviewUniqueOptions.
    QStringList candidates { selected };
    // The suggestions are added only while the picker shows the entity's own type; after a change
    // of type they are left out here.
    if (selectedType == entity.type) {
        candidates += entity.suggestedMatches;
    }
    const auto byType = entity.mergeOptionsByType.constFind(selectedType);
    // The general list stands in only when the type has no entry at all. A type with an empty
    // entry adds no options.
    candidates += byType != entity.mergeOptionsByType.constEnd() ? *byType : entity.mergeOptions;
    return reviewUniqueOptions(candidates);
}

QStringList WikiGenerationConsoleSheet::orderedTopicConnectOptions(
    const GeneratedWikiReviewTopicDraft& topic, const QString& selected)
{
    return reviewUniqueOptions(QStringList { selected } + topic.suggestedMatches + topic.mergeOptions);
}

// The order is selection, suggested canonical claim, the claim's own text, matches, then the
// remaining options. A missing canonical claim becomes an empty string, which the duplicate filter
// removes.
QStringList WikiGenerationConsoleSheet::orderedClaimMergeOptions(
    const GeneratedWikiReviewClaimDraft& claim, const QString& selected)
{
    return reviewUniqueOptions(QStringList { selected, claim.suggestedCanonicalClaim.value_or(QString()), claim.text }
        + claim.suggestedMatches + claim.mergeOptions);
}

QList<WikiGenerationConsoleSheet::PickerEntry> WikiGenerationConsoleSheet::entityPickerEntries(
    const GeneratedWikiReviewEntityDraft& entity, const QString& selectedType, const QString& selected)
{
    // The first entry carries noTargetTag instead of an empty tag, so choosing it can be told
    // apart from a heading; pickerTarget turns it back into no target.
    QList<PickerEntry> entries { { QStringLiteral("Select existing entity"), QString::fromLatin1(noTargetTag) } };
    appendReviewPickerSections(entries, entity.suggestedMatches, QStringLiteral("All ") + selectedType,
        orderedMergeOptions(entity, selectedType, selected));
    return entries;
}

QList<WikiGenerationConsoleSheet::PickerEntry> WikiGenerationConsoleSheet::topicPickerEntries(
    const GeneratedWikiReviewTopicDraft& topic, const QString& selected)
{
    QList<PickerEntry> entries { { QStringLiteral("Just this meeting"), QString::fromLatin1(noTargetTag) } };
    appendReviewPickerSections(
        entries, topic.suggestedMatches, QStringLiteral("All topics"), orderedTopicConnectOptions(topic, selected));
    return entries;
}

QList<WikiGenerationConsoleSheet::PickerEntry> WikiGenerationConsoleSheet::claimPickerEntries(
    const GeneratedWikiReviewClaimDraft& claim, const QString& selected, const QString& currentText)
{
    // The label is shortened to 64 characters for display, but the tag holds the whole current
    // text, so picking the entry targets the full claim.
    QList<PickerEntry> entries { { QStringLiteral("Just this meeting"), QString::fromLatin1(noTargetTag) },
        { QStringLiteral("New claim index: ") + GraphemeClusters::prefix(currentText, 64), currentText } };
    appendReviewPickerSections(
        entries, claim.suggestedMatches, QStringLiteral("All claims"), orderedClaimMergeOptions(claim, selected));
    return entries;
}

// Counterpart of pickerTarget. A missing or blank target selects the "no target" entry, and other
// targets use their trimmed text so that they match the trimmed option tags.
QString WikiGenerationConsoleSheet::pickerTag(const std::optional<QString>& target)
{
    const QString trimmed = selectedTarget(target);
    return trimmed.isEmpty() ? QString::fromLatin1(noTargetTag) : trimmed;
}

std::optional<QString> WikiGenerationConsoleSheet::pickerTarget(const QString& tag)
{
    if (tag == QLatin1String(noTargetTag)) {
        return std::nullopt;
    }
    return reviewNonEmpty(tag.trimmed());
}

// Picks the target in the order selection, first suggestion, first merge option. Just the first
// item of a list is looked at: an empty first suggestion gives no target and doesn't fall through
// to the merge options.
std::optional<QString> WikiGenerationConsoleSheet::entityButtonTarget(
    const GeneratedWikiReviewEntityDraft& entity, const QString& selected)
{
    if (!selected.isEmpty()) {
        return selected;
    }
    if (!entity.suggestedMatches.isEmpty()) {
        return reviewNonEmpty(entity.suggestedMatches.first());
    }
    // value(0) yields an empty string for an empty list, where first() would need an element.
    // reviewNonEmpty then turns it into no target.
    return reviewNonEmpty(entity.mergeOptions.value(0));
}

std::optional<QString> WikiGenerationConsoleSheet::topicButtonTarget(
    const GeneratedWikiReviewTopicDraft& topic, const QString& selected, const QString& currentTitle)
{
    QString target = selected;
    if (target.isEmpty()) {
        // Unlike an entity, a topic can fall back on its own current title, so a target is missing
        // only when the chosen text is blank after trimming.
        target = !topic.suggestedMatches.isEmpty() ? topic.suggestedMatches.first()
            : !topic.mergeOptions.isEmpty()        ? topic.mergeOptions.first()
                                                   : currentTitle;
    }
    return reviewNonEmpty(target.trimmed());
}

std::optional<QString> WikiGenerationConsoleSheet::claimButtonTarget(
    const GeneratedWikiReviewClaimDraft& claim, const QString& selected, const QString& currentText)
{
    if (!selected.isEmpty()) {
        return selected;
    }
    // A canonical claim that is present decides the result even when it is empty, which gives no
    // target. The matches and the current text are consulted only when it is absent.
    if (claim.suggestedCanonicalClaim) {
        return reviewNonEmpty(*claim.suggestedCanonicalClaim);
    }
    return reviewNonEmpty(!claim.suggestedMatches.isEmpty() ? claim.suggestedMatches.first() : currentText);
}

bool WikiGenerationConsoleSheet::isEntityMergeEnabled(
    const GeneratedWikiReviewEntityDraft& entity, const QString& selected)
{
    // Merging needs at least one possible target: a suggestion, a merge option or a selection.
    // These are the same three sources entityButtonTarget draws on.
    return !(entity.suggestedMatches.isEmpty() && entity.mergeOptions.isEmpty() && selected.isEmpty());
}

std::optional<QString> WikiGenerationConsoleSheet::topicReasonText(
    const GeneratedWikiReviewTopicDraft& topic, bool linked)
{
    // The draft's own reason takes precedence; the fixed sentence appears only for a linked topic
    // without one.
    if (!topic.indexReason.isEmpty()) {
        return topic.indexReason;
    }
    if (linked) {
        return QStringLiteral("Connected during review.");
    }
    return std::nullopt;
}

std::optional<WikiGenerationConsoleSheet::Badge> WikiGenerationConsoleSheet::confidenceBadge(const QString& confidence)
{
    const QString normalised = confidence.trimmed().toLower();
    if (normalised.isEmpty()) {
        return std::nullopt;
    }
    // Any word other than "high" or "medium" gets red, not just "low". The comparison works on the
    // trimmed lower-case text, so " High " gives a green "high confidence".
    const QColor color = normalised == QLatin1String("high") ? ThemeColors::systemGreen()
        : normalised == QLatin1String("medium")              ? ThemeColors::systemOrange()
                                                             : ThemeColors::systemRed();
    return Badge { normalised + QStringLiteral(" confidence"), color };
}
