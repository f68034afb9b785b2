#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// An exported spreadsheet table (a CSV file) as a tab shows it: its name (the file name without
// extension), its file, the header row and the further rows, each with as many cells as it had
// in the file. A value with no identity; any thread.
struct AirtableTablePreview {
    QString name;
    QString fileURL;
    QStringList headers;
    QList<QStringList> rows;

    friend bool operator==(const AirtableTablePreview&, const AirtableTablePreview&) = default;
};
