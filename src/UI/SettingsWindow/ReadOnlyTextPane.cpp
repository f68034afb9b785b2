/*
 * Shows a fixed text in a pane that sizes itself to that text. The public constructor delegates
 * the widget setup to the Unfilled one, then fills in the text and fits the height, so a subclass
 * that starts from Unfilled has to do both itself. Painting lays the rounded frame under the text
 * that QTextEdit draws.
 */
#include "UI/SettingsWindow/ReadOnlyTextPane.h"

#include "App/TextPaneHeight.h"
#include "UI/Components/SettingsFonts.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

ReadOnlyTextPane::ReadOnlyTextPane(
    QString text, double minimumHeight, double maximumHeight, bool monospaced, QWidget* parent)
    : ReadOnlyTextPane(Unfilled {}, std::move(text), minimumHeight, maximumHeight, monospaced, parent)
{
    // Reads text_ and not the parameter, which was moved from in the delegated call.
    setPlainText(text_);
    fitHeight(text_);
}

ReadOnlyTextPane::ReadOnlyTextPane(
    Unfilled, QString text, double minimumHeight, double maximumHeight, bool monospaced, QWidget* parent)
    : QTextEdit(parent)
    , text_(std::move(text))
    , minimumHeight_(minimumHeight)
    , maximumHeight_(maximumHeight)
    , monospaced_(monospaced)
{
    setObjectName(QStringLiteral("readOnlyTextPane"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // With its own fill on, the viewport would also colour the corners outside the rounded frame.
    viewport()->setAutoFillBackground(false);
    setFont(paneFont(monospaced_));
    document()->setDefaultFont(font());
    document()->setDocumentMargin(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont ReadOnlyTextPane::paneFont(bool monospaced)
{
    QFont font = SettingsFonts::body();
    if (monospaced) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // without a platform theme the fixed font is the bare name "monospace": the hints make
        // the font matcher pick a monospaced family
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        font.setPixelSize(13);
    }
    return font;
}

void ReadOnlyTextPane::fitHeight(const QString& measuredText)
{
    setFixedHeight(int(std::lround(textPaneHeight(measuredText, minimumHeight_, maximumHeight_))));
}

void ReadOnlyTextPane::paintEvent(QPaintEvent* event)
{
    {
        // The painter has to end with this block: QTextEdit opens its own on the same viewport
        // below, and a widget takes one active painter at a time.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        // the frame spans the pane; the viewport starts at its corner (no frame, no margins)
        const QRectF frame = QRectF(0, 0, width(), height()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(frame, 12, 12);
        painter.fillPath(path, palette().color(QPalette::Base));
        // The half-pixel inset centres the 1-pixel pen on whole pixels: at a width of 200 the
        // outline runs from 0.5 to 199.5 and fills columns 0 and 199.
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawPath(path);
    }
    QTextEdit::paintEvent(event);
}
