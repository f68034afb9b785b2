#pragma once
#include "App/MainWindow/IndexHistoryItem.h"
#include "Indexing/IndexKind.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QToolButton;

// The list of one index kind's dossiers in an index tab: a header with the kind's symbol, name and
// number of entries and a search field, then the entries that match the search, or, when the kind
// has none, an empty state that offers to build the index. A row opens its entry in the same tab;
// its context menu opens it in a new tab. The only state is the search text. Main thread.
class IndexListView : public QWidget {
public:
    using OpenEntry = std::function<void(const IndexKind& kind, const QString& slug)>;

    IndexListView(IndexKind kind, QList<IndexHistoryItem> items, OpenEntry onOpenEntry, OpenEntry onOpenEntryInNewTab,
        std::function<void()> onBuild, QWidget* parent = nullptr);

    // The items whose name, lower-cased, holds the search text, lower-cased (not trimmed), in
    // their order; all of them for an empty search.
    static QList<IndexHistoryItem> filtered(const QList<IndexHistoryItem>& items, const QString& searchText);

    QLineEdit* searchField() const { return searchField_; }
    QToolButton* clearButton() const { return clearButton_; }
    QLabel* countLabel() const { return countLabel_; }
    // The rows now listed, in order.
    QList<QAbstractButton*> visibleRows() const;
    QLabel* noMatchLabel() const { return noMatchLabel_; }
    QAbstractButton* buildButton() const { return buildButton_; }

private:
    QWidget* header();
    QWidget* emptyState();
    QWidget* list();
    QAbstractButton* row(const IndexHistoryItem& item);
    void showSearch(const QString& searchText);

    IndexKind kind_;
    QList<IndexHistoryItem> items_;
    OpenEntry onOpenEntry_;
    OpenEntry onOpenEntryInNewTab_;
    std::function<void()> onBuild_;

    QLineEdit* searchField_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QLabel* noMatchLabel_ = nullptr;
    QAbstractButton* buildButton_ = nullptr;
    // Each row with the divider under it, in the order of `items_`.
    QList<std::pair<QAbstractButton*, QWidget*>> rows_;
};
