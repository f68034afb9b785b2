#pragma once
#include <QTextEdit>

// A read-only, selectable text pane of the lab: the text verbatim in the body font (or its
// monospaced form) with 12 of padding, on a rounded frame (radius 12, the desktop's text
// background, a 1-px separator line). Its height is textPaneHeight() of the text between the two
// bounds; longer text scrolls inside it with the scroll bar shown.
class ReadOnlyTextPane : public QTextEdit {
    Q_OBJECT

public:
    ReadOnlyTextPane(
        QString text, double minimumHeight, double maximumHeight, bool monospaced, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    double minimumPaneHeight() const { return minimumHeight_; }
    double maximumPaneHeight() const { return maximumHeight_; }
    bool isMonospaced() const { return monospaced_; }

    // The font of the panes: body text, or its monospaced form.
    static QFont paneFont(bool monospaced);

protected:
    // For the diff pane: the pane without content yet.
    struct Unfilled { };
    ReadOnlyTextPane(
        Unfilled, QString text, double minimumHeight, double maximumHeight, bool monospaced, QWidget* parent);

    // Sets the pane's height from the text it measures.
    void fitHeight(const QString& measuredText);
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    double minimumHeight_;
    double maximumHeight_;
    bool monospaced_;
};
