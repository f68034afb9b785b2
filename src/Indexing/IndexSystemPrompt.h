#pragma once
#include "Indexing/WikiKindSpec.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Every text the cloud index builder gives a model: the system prompts of a full build and of
// the update after one meeting (both teach the agent the dossier format and the slug rule), the
// two first messages, the merge texts and the write tool's description. Pure; any thread.
struct IndexSystemPrompt {
    static QString buildFullBuild(
        const WikiKindSpec& kindSpec, const QString& archiveRootPath, const QString& indexRootPath);
    // The snapshot goes in as indented JSON with sorted keys ("{}" should writing it fail).
    static QString buildIncremental(const WikiKindSpec& kindSpec, const QString& archiveRootPath,
        const QString& indexRootPath, const QString& meetingPath, const QHash<QString, QStringList>& aliasSnapshot);
    // Names at most 20 of the meetings and says how many more there are.
    static QString fullBuildInitialMessage(const WikiKindSpec& kindSpec, const QStringList& meetings);
    static QString incrementalInitialMessage(const WikiKindSpec& kindSpec, const QString& meetingPath);

    static QString mergeSystemText();
    // An empty existing body is sent as "(empty — this is the first substantive write)".
    static QString mergeUserText(const QString& canonicalName, const QString& existingBody, const QString& newContent);

    static QString writeToolDescription();

    // "\n\nWhat counts as a <noun>: <hint>", or "" when the kind has no hint.
    static QString kindHint(const WikiKindSpec& kindSpec);
    static QString snapshotText(const QHash<QString, QStringList>& aliasSnapshot);
};
