#pragma once
#include <QString>

// The height of a text pane of the settings window (the bordered editors and the read-only panes):
// 20 points per line (the pieces between line feeds; a trailing line feed starts one more, and an
// empty text is one line) plus 28, raised to `minimumHeight`, then lowered to `maximumHeight`, so
// the maximum wins when the minimum is above it.
double textPaneHeight(const QString& text, double minimumHeight, double maximumHeight);
