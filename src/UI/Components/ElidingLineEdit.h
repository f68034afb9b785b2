#pragma once
#include <QLineEdit>

// A one-line field that, while it is not being edited, shows a text wider than itself cut at its
// end with "…" (and the whole text as its tool tip) instead of a text that stops mid-letter at
// its edge. It is edited once the user gives it the focus (a click, Tab, a shortcut) or types into
// it; then it shows the whole text as any field does, until it loses the focus. Main thread.
class ElidingLineEdit : public QLineEdit {
public:
    explicit ElidingLineEdit(const QString& text = {}, QWidget* parent = nullptr);

    // Whether the text is shown cut now (not being edited, and wider than the field's text area).
    bool showsElided() const;
    // The text as it is drawn now: the whole text, or its start and "…".
    QString shownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect textArea() const;

    bool editing_ = false;
};
