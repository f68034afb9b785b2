#pragma once
#include "Indexing/GenerationMetadata.h"

#include <QString>

// New content folded into a dossier: the complete merged body (without frontmatter; empty counts
// as a failure) and the stamp to store with it.
struct MergeDossierResult {
    QString body;
    GenerationMetadata generation;

    friend bool operator==(const MergeDossierResult&, const MergeDossierResult&) = default;
};
