#pragma once
#include <QCollator>
#include <QLocale>

// The order a file browser uses for names: the user's locale, letter case ignored, runs of digits
// compared by value ("Speaker 2" before "Speaker 10"). Under the plain "C" locale Qt would compare
// code points only, so the order falls back to English rules there.
struct LocalizedStandardOrder {
    static QCollator collator()
    {
        QCollator collator = caseInsensitiveCollator();
        collator.setNumericMode(true);
        return collator;
    }
    // The locale's case-insensitive comparison alone, digits compared as characters.
    static QCollator caseInsensitiveCollator()
    {
        const QLocale system = QLocale::system();
        QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        return collator;
    }
};
