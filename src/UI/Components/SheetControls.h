#pragma once
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QTimer;

// Small pieces the sheets share: labels named for tests and the accessibility tree, the orange
// prominent button, and texts whose "**" spans show bold. Main thread.
struct SheetControls {
    // A plain-text label with the object name and, as accessible name, its text.
    static QLabel* label(const QString& objectName, const QString& text, const QFont& font);
    // Sets a plain-text label's text and accessible name.
    static void setText(QLabel* label, const QString& text);
    // Sets a label's text from a text with "**bold**" spans: the spans bold, everything escaped;
    // the accessible name is the text without the markers.
    static void setBoldSpansText(QLabel* label, const QString& marked);
    // The rich text of a text with "**bold**" spans (an unpaired "**" stays as it is).
    static QString boldSpansHtml(const QString& marked);
    // A filled button in the tint (darkened until its white text keeps 4.5:1), white text, a ring
    // in the text colour while it has the keyboard's focus, fainter while disabled.
    static void makeProminent(QPushButton* button, const QColor& tint);
    // Sizes a window of fixed width to its content: wrapped texts get the height they need at
    // that width (adjustSize alone measures them at their preferred width).
    static void fitHeight(QWidget* window);
    // A push button with its object and accessible name; never the default unless made so.
    static QPushButton* button(const QString& objectName, const QString& text);
    // A horizontal row without margins.
    static QHBoxLayout* row(int spacing);
};

// The indeterminate busy indicator: an arc turning while the label is visible.
class SpinnerLabel : public QLabel {
public:
    SpinnerLabel(const QString& objectName, int pixels, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintStep();

    int pixels_;
    int step_ = 0;
    QTimer* timer_;
};
