#pragma once
#include <QString>

// How the lint sheet names a page file: relative to the lint run's archive root when the file
// lies inside it, else by its file name. Both paths are standardized first ("." and ".." resolved
// by text, without the disk). Pure; any thread.
struct SecondBrainLintSheetPaths {
    static QString relativePath(const QString& fileURL, const QString& archiveRoot);
};
