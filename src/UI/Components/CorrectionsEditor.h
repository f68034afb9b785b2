#pragma once
#include <QWidget>

class BorderedTextEditor;
class QLabel;

// One correction list: its title (subheadline, medium), a bordered editor of the list (96 to 160
// high) and the hint below it (caption, secondary). Every keystroke goes to textEdited; storing
// and parsing the list is the page's business.
class CorrectionsEditor : public QWidget {
    Q_OBJECT

public:
    CorrectionsEditor(const QString& title, const QString& prompt, QWidget* parent = nullptr);

    BorderedTextEditor* textEditor() const { return editor_; }
    QString text() const;
    void setText(const QString& text);

Q_SIGNALS:
    void textEdited(const QString& text);

private:
    BorderedTextEditor* editor_ = nullptr;
};
