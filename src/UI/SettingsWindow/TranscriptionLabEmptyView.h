#pragma once
#include <QString>

class QWidget;

// The empty state of a lab page: a symbol, a title and a description, centred, as wide as the
// page and at least `minimumHeight` high. Its parts are named after `prefix` ("<prefix>EmptyView",
// "<prefix>EmptySymbol", "<prefix>EmptyTitle", "<prefix>EmptyDescription").
struct TranscriptionLabEmptyView {
    static QWidget* make(const QString& prefix, const QString& symbol, const QString& title, const QString& description,
        int minimumHeight, QWidget* parent);
};
