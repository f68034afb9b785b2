#pragma once
#include <QWidget>

class QPlainTextEdit;

// The settings window's multi-line editor: a plain-text editor (body text, or monospaced) inside a
// rounded frame (radius 12, the desktop's text background, a 1-px separator line) with 10 of
// padding. The editor's height follows its text through textPaneHeight() between the two limits;
// longer texts scroll inside it.
class BorderedTextEditor : public QWidget {
    Q_OBJECT

public:
    BorderedTextEditor(double minimumHeight, double maximumHeight, bool monospaced, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return editor_; }
    QString text() const;
    void setText(const QString& text);
    static constexpr int padding = 10;

Q_SIGNALS:
    // Every edit, with the whole text.
    void textEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fitHeight();

    double minimumHeight_;
    double maximumHeight_;
    QPlainTextEdit* editor_ = nullptr;
};
