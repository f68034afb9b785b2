#pragma once
#include <QString>

// One label and value of a lab metadata line ("Duration", "12.3s"). Items with the same label and
// value are the same item.
struct TranscriptionLabMetadataItem {
    QString label;
    QString value;

    QString id() const { return label + QLatin1Char('-') + value; }
};
