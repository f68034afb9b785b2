#pragma once
#include "Indexing/WikiKindSpec.h"

#include <QList>
#include <QString>
#include <QStringList>

// The texts the local wiki engine sends to the local model: the card step (a markdown card per
// slice of a note, its conversion to JSON and the merge of the slices), the mention scan of a
// kind, the choice between ambiguous names, the narrative sections of a dossier, the merge of new
// findings into a dossier body and the user text of the wiki-kind proposal. Fixed texts and pure
// builders that join fixed pieces with the values given, never trimming or escaping them. Any
// thread.
struct LocalWikiPrompts {
    // The four sections of a dossier narrative, always in this order.
    enum class NarrativeSection { overview, relationshipContext, themesInterests, openThreads };
    static QList<NarrativeSection> narrativeSections();
    static QString title(NarrativeSection section);
    static QString instruction(NarrativeSection section);

    static const QString& cardMarkdownSystem();
    // The built-in template of the markdown call's user text.
    static const QString& cardMarkdownTemplate();
    static const QString& cardExtractionSystem();
    static const QString& cardMergeSystem();
    static const QString& mergeDossierSystem();
    static const QString& adjudicationSystem();

    // Fills the template's placeholders in order: meeting path, title, known participants
    // ("(none)" when empty), 0-based index, 1-based number, slice count, numbered transcript.
    static QString cardMarkdownUser(const QString& meetingPath, const QString& title, int chunkIndex, int chunkCount,
        const QString& numberedText, const QStringList& titleParticipants, const QString& templateText);
    static QString cardExtractionUser(const QString& meetingPath, const QString& title, int chunkIndex, int chunkCount,
        const QString& extractionNotes);
    static QString cardMergeUser(const QString& meetingPath, const QString& title, const QStringList& partialJSONs);
    static QString mentionScanSystem(const WikiKindSpec& kindSpec);
    static QString mentionScanUser(const QString& cardDigest);
    // At most five candidates, lettered A to E; the next letter is the do-not-merge option.
    static QString adjudicationUser(const QString& name, const QString& context, const QStringList& candidates);
    static QString mergeDossierUser(
        const QString& canonicalName, const QString& existingBody, const QString& newContent);
    static QString narrativeSystem(NarrativeSection section, const WikiKindSpec& kindSpec);
    // The same user text for all four sections.
    static QString narrativeUser(
        const QString& canonicalName, const WikiKindSpec& kindSpec, const QString& cardsDigest);
    // The user text of the kind proposal: the existing kinds' display names and the archive's
    // signal digest.
    static QString proposeKindsUser(const QList<WikiKindSpec>& existingKinds, const QString& digest);
};
