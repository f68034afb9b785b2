#pragma once
#include "MainWindow/QAAttachment.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

// One attachment of the next question: its kind glyph, its title truncated in the middle and an
// "xmark" that removes it, on an orange fill at 12% with a radius of 10. The tooltip is the
// attachment's path relative to the archive. Main thread.
class AttachmentChip : public QWidget {
public:
    static constexpr int maximumTitleWidth = 180;

    AttachmentChip(const QAAttachment& attachment, std::function<void()> onRemove, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QToolButton* removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QToolButton* remove_;
};
