#pragma once
#include <QWidget>

#include <functional>

class TranscriptionLabStageHeaderButton;

// One collapsible lab stage: its header button, and below it, only while expanded, the content
// widget in a padded column. The expanded flag belongs to the page (a getter and a setter, so it
// outlives this widget); the header flips it, and the disclosure then shows the flag anew.
class TranscriptionLabStageDisclosure : public QWidget {
    Q_OBJECT

public:
    TranscriptionLabStageDisclosure(QString title, QWidget* summaryContent, QWidget* content,
        std::function<bool()> isExpanded, std::function<void(bool)> setIsExpanded, QWidget* parent = nullptr);

    TranscriptionLabStageHeaderButton* header() const { return header_; }
    QWidget* content() const { return content_; }

    // Shows the page's flag again (after the page changed it).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QWidget* summaryContent_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* contentColumn_ = nullptr;
    std::function<bool()> isExpanded_;
    std::function<void(bool)> setIsExpanded_;
    TranscriptionLabStageHeaderButton* header_ = nullptr;
};
