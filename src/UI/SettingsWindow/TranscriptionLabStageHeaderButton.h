#pragma once
#include <QAbstractButton>

#include <functional>

class QLabel;

// The header of one lab stage: a flat button across the whole width holding a chevron (down while
// expanded, right while collapsed), the title and the stage's summary widget. Any click on its
// rectangle calls `action`; the button shows `isExpanded` as given and never changes it.
class TranscriptionLabStageHeaderButton : public QAbstractButton {
    Q_OBJECT

public:
    TranscriptionLabStageHeaderButton(
        QString title, bool isExpanded, QWidget* summary, std::function<void()> action, QWidget* parent = nullptr);

    bool isExpanded() const { return isExpanded_; }
    QWidget* summary() const { return summary_; }
    QLabel* chevron() const { return chevron_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isExpanded_;
    QWidget* summary_ = nullptr;
    QLabel* chevron_ = nullptr;
    std::function<void()> action_;
};
