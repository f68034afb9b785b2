#pragma once
// The generation console's own drawing helpers, shared by its source files: its fixed fonts and
// colours (the console keeps one old-style look whatever theme is chosen) and the mascot.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

class ElidedLabel;
class QLabel;

struct ConsoleLook {
    // The system font (or the fixed-width one) at a size in pixels, the console's points.
    static QFont font(int pixels, QFont::Weight weight, bool monospaced = false);
    static QColor black(double opacity);
    static QColor white(double opacity);
    // The fill of the status bar, the error panel and the next-source panel.
    static QColor panelColor() { return QColor::fromRgbF(0.72f, 0.72f, 0.67f); }
    // "rgba(r, g, b, a)" for a style sheet.
    static QString css(const QColor& color);
    // The widget's text colours in every state.
    static void paint(QWidget* widget, const QColor& text);
    // A plain-text label with its object name and, as accessible name, its text.
    static QLabel* label(const QString& objectName, const QString& text, const QFont& font, const QColor& color);
    // A one-line label that shortens its text.
    static ElidedLabel* elided(
        const QString& objectName, const QFont& font, const QColor& color, Qt::TextElideMode mode = Qt::ElideMiddle);
    // Sets a label's text and accessible name when they changed.
    static void setText(QLabel* label, const QString& text);
};

// The mascot at a side length: the image "vornt-saffel-character" (`AppArtwork::mascot`) fitted into
// the square, else the "brain.head.profile" symbol in orange at 0.62 of the side; drawn scaled about
// its centre.
class SaffelCharacterView : public QWidget {
public:
    explicit SaffelCharacterView(int size, QWidget* parent = nullptr);

    double scale() const { return scale_; }
    void setScale(double scale);
    bool showsSymbol() const { return isSymbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    QPixmap picture_;
    bool isSymbol_ = true;
    double scale_ = 1.0;
};
