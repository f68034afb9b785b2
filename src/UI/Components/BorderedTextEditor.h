#pragma once
#include <QWidget>

class QPlainTextEdit;

// The settings window's multi-line editor: a plain-text editor (body text, or monospaced) inside a
// rounded frame (radius 12, the desktop's text background, a 1-px separator line) with 10 of
// padding; setFrame() gives another padding and radius. The editor's height follows its text through textPaneHeight()
// between the two limits; longer texts scroll inside it.
class BorderedTextEditor : public QWidget {
    Q_OBJECT

public:
    BorderedTextEditor(double minimumHeight, double maximumHeight, bool monospaced, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return editor_; }
    QString text() const;
    void setText(const QString& text);
    // The padding round the editor and the frame's corner radius.
    void setFrame(int padding, double cornerRadius);
    int padding() const { return padding_; }
    double cornerRadius() const { return cornerRadius_; }

Q_SIGNALS:
    // Every edit, with the whole text.
    void textEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fitHeight();

    double minimumHeight_;
    double maximumHeight_;
    int padding_ = 10;
    double cornerRadius_ = 12;
    QPlainTextEdit* editor_ = nullptr;
};
