#pragma once
#include "UI/SettingsWindow/TranscriptionLabMetadataItem.h"

#include <QList>
#include <QWidget>

class AdaptiveRowLayout;

// A line of lab metadata pairs in list order, in the caption style: one row, 16 apart, while it
// fits the width; otherwise a grid of columns at least 180 wide. An item whose identity repeats an
// earlier one is shown once. Each item keeps to one line, its value cut short with an ellipsis.
class TranscriptionLabMetadataLine : public QWidget {
    Q_OBJECT

public:
    explicit TranscriptionLabMetadataLine(QList<TranscriptionLabMetadataItem> items, QWidget* parent = nullptr);

    const QList<TranscriptionLabMetadataItem>& items() const { return items_; }
    // The items shown: the first of each identity, in list order.
    static QList<TranscriptionLabMetadataItem> distinctItems(const QList<TranscriptionLabMetadataItem>& items);
    // The text of one item: the label, one space, the value.
    static QString metadataText(const TranscriptionLabMetadataItem& item);

    AdaptiveRowLayout* rowLayout() const { return layout_; }

    static constexpr int rowSpacing = 16;
    static constexpr int gridRowSpacing = 8;
    static constexpr int minimumColumnWidth = 180;

private:
    QList<TranscriptionLabMetadataItem> items_;
    AdaptiveRowLayout* layout_ = nullptr;
};
