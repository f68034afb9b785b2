/*
 * Puts a plain-text editor inside a frame that the widget paints itself, and ties both heights to
 * the text. Every change of the text, typed or set by code, first refits the heights and then
 * emits textEdited, so a listener already sees the new size.
 */
#include "UI/Components/BorderedTextEditor.h"

#include "App/TextPaneHeight.h"
#include "UI/Components/SettingsFonts.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cmath>

BorderedTextEditor::BorderedTextEditor(double minimumHeight, double maximumHeight, bool monospaced, QWidget* parent)
    : QWidget(parent)
    , minimumHeight_(minimumHeight)
    , maximumHeight_(maximumHeight)
{
    setObjectName(QStringLiteral("borderedTextEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding_, padding_, padding_, padding_);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("borderedTextEditorText"));
    editor_->setFrameShape(QFrame::NoFrame);
    // the frame drawn here shows through the editor
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setAutoFillBackground(false);
    QFont font = SettingsFonts::body();
    if (monospaced) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(13);
    }
    editor_->setFont(font);
    column->addWidget(editor_);
    // Vertically fixed because fitHeight() alone decides the height; a layout can only stretch the
    // width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        fitHeight();
        Q_EMIT textEdited(editor_->toPlainText());
    });
    fitHeight();
}

QString BorderedTextEditor::text() const
{
    return editor_->toPlainText();
}

void BorderedTextEditor::setText(const QString& text)
{
    // Setting an equal text again would reset the cursor and the undo history and emit textEdited
    // once more. A different text does emit it, although no user typed.
    if (text != editor_->toPlainText()) {
        editor_->setPlainText(text);
    }
}

void BorderedTextEditor::fitHeight()
{
    // The frame adds its padding above and below: a pane height of 120.4 gives an editor of 120
    // and, with padding 10, a widget of 140.
    const int height = int(std::lround(textPaneHeight(editor_->toPlainText(), minimumHeight_, maximumHeight_)));
    editor_->setFixedHeight(height);
    setFixedHeight(height + 2 * padding_);
}

void BorderedTextEditor::setFrame(int padding, double cornerRadius)
{
    padding_ = padding;
    cornerRadius_ = cornerRadius;
    layout()->setContentsMargins(padding_, padding_, padding_, padding_);
    fitHeight();
    // A new radius alone changes no geometry, so the repaint has to be asked for.
    update();
}

void BorderedTextEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the 1-pixel pen lies on whole pixels inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, cornerRadius_, cornerRadius_);
    painter.fillPath(path, palette().color(QPalette::Base));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(path);
}
