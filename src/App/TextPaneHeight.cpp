/*
 * Sizes a text pane from its line feeds alone, so soft-wrapped lines add nothing: three lines give
 * 88.
 */
#include "App/TextPaneHeight.h"

#include <algorithm>

double textPaneHeight(const QString& text, double minimumHeight, double maximumHeight)
{
    const qsizetype lines = std::max<qsizetype>(text.count(QLatin1Char('\n')) + 1, 1);
    const double natural = double(lines) * 20.0 + 28.0;
    return std::min(std::max(natural, minimumHeight), maximumHeight);
}
