/*
 * Draws the chat bubble and swaps its single content widget as the view state moves between
 * recording, review, processing, chat, meeting prompt and empty. The state's change signal leads
 * to refresh(), which compares a signature of what would be drawn with the one last built and
 * calls rebuild() when they differ. Clicks and review keys go the other way, into the state
 * object, and come back as its signals. The theme is read from the user defaults while painting:
 * the frame follows at once, the pieces after a deferred refresh. The chat history pane is the
 * exception to the rebuilding, as it listens to the state itself and keeps its widgets while
 * messages arrive.
 */
#include "UI/SaffelChat/ContextBubbleView.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/WorkspaceService.h"
#include "SaffelChat/SaffelChatSession.h"
#include "Support/InlineMarkdown.h"
#include "Support/LineBreaks.h"
#include "Support/UserDefaults.h"
#include "UI/Components/FlowLayout.h"
#include "UI/Components/SaffelLogo.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSequentialAnimationGroup>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {

using Kind = ContextBubbleViewState::Kind;

QColor bubbleColor(const ThemeColor& color)
{
    return ThemeColors::color(color);
}

QColor whiteAt(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

// Writes a colour for a Qt style sheet. The alpha goes out as 0 to 255, the range QColor::alpha()
// returns and Qt's rgba() accepts: white at 0.4 becomes rgba(255, 255, 255, 102).
QString cssColor(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Scales the opacity the colour already has instead of setting it, so calls on the same colour
// compound: a fill of 0.06 scaled by 0.55 ends at 0.033.
ThemeColor withOpacity(ThemeColor color, double opacity)
{
    color.opacity *= opacity;
    return color;
}

// The colour a text of the bubble is drawn in: `drawn` where it keeps WCAG AA contrast on the
// bubble's ground (either end of its gradient, under `fill` where the text sits on one), else its
// readable shade. A little over AA (4.5): the cores of the small sizes' glyphs (9 to 11 pixels)
// come out a shade fainter than their colour. A symbol with meaning (a cross) wants 3:1.
constexpr double textRatio = 4.8;

QColor readableText(const ContextBubbleView::Palette& colours, const QColor& drawn,
    const QColor& fill = Qt::transparent, double minimumRatio = textRatio)
{
    // The bubble's ground is a gradient and a text can lie anywhere on it, so both ends go into
    // the check, each with the fill laid over it first.
    QList<QColor> grounds;
    for (const ThemeColor& end : { colours.background.topLeading, colours.background.bottomTrailing }) {
        grounds << ThemeColors::over(fill, bubbleColor(end));
    }
    return ThemeColors::readableOver(drawn, grounds, minimumRatio);
}

// Assumes that the symbol sits directly on the bubble. A cross on a filled ground, such as a
// chip's, calls readableText() itself with that fill and the ratio of 3.
QColor readableSymbol(const ContextBubbleView::Palette& colours, const QColor& drawn)
{
    return readableText(colours, drawn, Qt::transparent, 3.0);
}

// The label comes without a parent; the layout it is added to gives it one. The accessible name is
// a copy of the text made here, so code that changes the text later has to set the name as well,
// as refresh() does for the screenshot count.
QLabel* bubbleLabel(
    const QString& objectName, const QString& text, int pixels, QFont::Weight weight, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setAccessibleName(text);
    // Window names, commands and chip texts can contain characters that look like markup; plain
    // text shows them as they are instead of letting the label guess the format.
    label->setTextFormat(Qt::PlainText);
    label->setFont(SettingsFonts::sized(pixels, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    return label;
}

// Installs the layout on `owner` straight away, so the owner must not have a layout yet.
// bubbleRow() below differs: its row belongs to nobody until the caller passes it to setLayout()
// or addLayout().
QVBoxLayout* bubbleColumn(QWidget* owner, int spacing, QMargins margins = {})
{
    auto* column = new QVBoxLayout(owner);
    column->setSpacing(spacing);
    column->setContentsMargins(margins);
    return column;
}

QHBoxLayout* bubbleRow(int spacing, QMargins margins = {})
{
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    row->setContentsMargins(margins);
    return row;
}

// A button without chrome that paints a rounded fill and a 2-px outline behind its children.
class BubbleButton : public QAbstractButton {
public:
    explicit BubbleButton(QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        // A click leaves the keyboard focus where it was. The review keys do not depend on a
        // focused button either, as they are caught at the native window.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

    // Callers set the look after construction; until then the button is transparent with corners
    // of 8. The update() is what makes a new selection visible, since changing the fields alone
    // repaints nothing.
    void setLook(const QColor& fill, const QColor& outline, int cornerRadius)
    {
        fill_ = fill;
        outline_ = outline;
        cornerRadius_ = cornerRadius;
        update();
    }
    QColor fill() const { return fill_; }
    QColor outline() const { return outline_; }
    int cornerRadius() const { return cornerRadius_; }

    // A plain QAbstractButton knows nothing of the labels laid out inside it, so the size comes
    // from their layout. It doubles as the minimum, which keeps a crowded row from squeezing the
    // caption.
    QSize sizeHint() const override { return layout() != nullptr ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 2-px pen is centred on the path, so one pixel of it falls outside. Drawing one pixel
        // in from each edge keeps the outline from being cut off by the widget's border.
        const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(outline_.alpha() > 0 ? QPen(outline_, 2) : Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(shape, cornerRadius_, cornerRadius_);
    }

private:
    QColor fill_ = Qt::transparent;
    QColor outline_ = Qt::transparent;
    int cornerRadius_ = 8;
};

// The cross of a minimize or chip-remove button: the "xmark" symbol, tinted, without chrome.
class CrossButton : public QAbstractButton {
public:
    CrossButton(const QString& objectName, const QString& accessibleName, const QColor& tint, int pixels)
        : tint_(tint)
        , pixels_(pixels)
    {
        setObjectName(objectName);
        setAccessibleName(accessibleName);
        setToolTip(accessibleName);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // Adds 4 pixels around the symbol as a larger target for the pointer: an 11-px cross gets
        // a 19-px button and is drawn at offset 4, a 7-px one gets 15.
        setFixedSize(pixels + 8, pixels + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPixmap symbol = SymbolIcon::tinted(QStringLiteral("xmark"), tint_, pixels_);
        painter.drawPixmap((width() - pixels_) / 2, (height() - pixels_) / 2, symbol);
    }

private:
    QColor tint_;
    int pixels_;
};

// The recording dot: red, 8 across, its opacity pulsing between 1.0 and 0.4 every 0.6 s with an
// ease-in-out curve once pulsing has begun.
class PulsingDot : public QWidget {
public:
    // Whether the dot pulses is settled here for its whole life. A change of the state's pulsing
    // flag reaches the screen because the flag is part of contentSignature(), which leads to a new
    // dot.
    explicit PulsingDot(bool pulsing)
    {
        setObjectName(QStringLiteral("recordingDot"));
        setAccessibleName(QStringLiteral("Recording"));
        setFixedSize(8, 8);
        if (pulsing) {
            startPulsing();
        }
    }

    double opacity() const { return opacity_; }
    bool isPulsing() const { return pulse_ != nullptr; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor red = ThemeColors::systemRed();
        red.setAlphaF(float(opacity_));
        painter.setBrush(red);
        painter.drawEllipse(rect());
    }

private:
    void startPulsing()
    {
        QEasingCurve easeInOut(QEasingCurve::BezierSpline);
        // The control points (0.42, 0) and (0.58, 1) are those of the ease-in-out timing curve
        // known from CSS. The last point must be (1, 1) for the curve to be complete.
        easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        pulse_ = new QSequentialAnimationGroup(this);
        // Two halves of 600 ms make one cycle of 1.2 s. The second half starts at the 0.4 where
        // the first ended, and ends at the 1.0 where the loop begins again, so the opacity does
        // not jump.
        for (const auto& [from, to] : { std::pair { 1.0, 0.4 }, std::pair { 0.4, 1.0 } }) {
            auto* half = new QVariantAnimation(pulse_);
            half->setStartValue(from);
            half->setEndValue(to);
            half->setDuration(600);
            half->setEasingCurve(easeInOut);
            connect(half, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                opacity_ = value.toDouble();
                update();
            });
            pulse_->addAnimation(half);
        }
        // A loop count of -1 runs without end. The group is a child of the dot and the halves are
        // children of the group, so the pulse ends when the dot is deleted.
        pulse_->setLoopCount(-1);
        pulse_->start();
    }

    double opacity_ = 1.0;
    QSequentialAnimationGroup* pulse_ = nullptr;
};

// Text of at most `maxLines` lines (the last one cut with an ellipsis), `lineSpacing` apart.
class LineLimitedLabel : public QWidget {
public:
    // QTextLayout does not break a line at '\n', so newlines are turned into Unicode line
    // separators, which it does honour. The replacement is one character for one, so positions in
    // text_ still match the original. The accessible name keeps the text as given.
    LineLimitedLabel(const QString& text, int maxLines, int lineSpacing, const QFont& font, const QColor& color)
        : text_(QString(text).replace(u'\n', QChar::LineSeparator))
        , maxLines_(maxLines)
        , lineSpacing_(lineSpacing)
        , color_(color)
    {
        setFont(font);
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::ceil(lay(width).second)); }
    // The width of 200 is just a starting suggestion. The height that counts comes from
    // heightForWidth() once the layout knows the real width.
    QSize sizeHint() const override { return { 200, heightForWidth(200) }; }
    // The lines as drawn at the current width.
    QStringList shownLines() const { return lay(width()).first; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(color_);
        painter.setFont(font());
        const QFontMetricsF metrics(font());
        // drawText() with a point takes the baseline, not the top edge, so the first line starts
        // one ascent down. The step to the next line has to match the height that lay() reports,
        // or the last line would fall outside the widget.
        qreal y = metrics.ascent();
        for (const QString& line : shownLines()) {
            painter.drawText(QPointF(0, y), line);
            y += metrics.height() + lineSpacing_;
        }
    }

private:
    // Breaks the text into lines for `width` and returns them with their total height. Measuring
    // and painting both go through here, so the height reserved and the lines drawn agree at a
    // given width.
    std::pair<QStringList, qreal> lay(int width) const
    {
        const QFontMetricsF metrics(font());
        QStringList lines;
        QTextLayout layout(text_, font());
        QTextOption option;
        // A word wider than the line, such as a long address, is broken inside the word instead of
        // running past the right edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            // The line has no extent until its width is set; textStart() and textLength() below
            // are meaningful from here on.
            line.setLineWidth(width);
            QString piece = text_.mid(line.textStart(), line.textLength());
            // With a limit of 4 this holds at the fourth line, when three are stored and text
            // remains after it. The whole remainder, not just this line's share, then goes to
            // elidedText(), so the ellipsis comes as late as the width allows. Separators become
            // spaces because the result is drawn as a single line.
            if (lines.size() == maxLines_ - 1 && line.textStart() + line.textLength() < text_.size()) {
                // the last line shown holds the rest of the text, cut to fit
                piece = metrics.elidedText(
                    QString(text_.mid(line.textStart())).replace(QChar::LineSeparator, u' '), Qt::ElideRight, width);
                lines.append(piece);
                break;
            }
            // A line that ended at a line separator can still carry it as its last character; it
            // is cut off so that it is not drawn.
            lines.append(piece.endsWith(QChar::LineSeparator) ? piece.chopped(1) : piece);
        }
        layout.endLayout();
        // Gaps lie between lines, so there is one fewer of them than lines: four lines at a
        // spacing of 3 take four line heights plus 9. The test for an empty list keeps the height
        // at 0 instead of minus one gap.
        const qreal height = lines.isEmpty() ? 0 : lines.size() * metrics.height() + (lines.size() - 1) * lineSpacing_;
        return { lines, height };
    }

    QString text_;
    int maxLines_;
    int lineSpacing_;
    QColor color_;
};

// A captured window's picture filling 80 × 50, clipped to corners of 4 and outlined in white at 0.1.
class ThumbnailImage : public QWidget {
public:
    explicit ThumbnailImage(const QImage& image)
        : image_(image)
    {
        setObjectName(QStringLiteral("contextThumbnail"));
        setFixedSize(80, 50);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        // The half-pixel inset puts the 1-px outline on pixel centres, where it comes out sharp.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setClipPath(shape);
        if (!image_.isNull()) {
            // Scales to cover the box and centres the overhang, which the clip then hides. A 1920
            // × 1080 picture becomes 88 × 50 and is drawn from x = -4, so 4 pixels are lost on
            // either side and nothing is distorted.
            const QSize filled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            painter.drawImage(
                QRect(QPoint((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled), image_);
        }
        // The outline follows the same path as the clip, so with the clip still on, the outer half
        // of its stroke would be cut away.
        painter.setClipping(false);
        painter.setPen(QPen(whiteAt(0.1), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }

private:
    QImage image_;
};

// The rounded backing of a chip: white at 0.06, outlined in white at 0.08, corners of 6.
class ChipBacking : public QWidget {
public:
    // Shared with contextChip(), which checks its text colours against this very fill. A different
    // colour in paintEvent() would make that contrast check wrong.
    static QColor fill() { return whiteAt(0.06); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(whiteAt(0.08), 1));
        painter.setBrush(fill());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

// A borderless button of a symbol and a text 4 apart, both in one colour.
BubbleButton* symbolTextButton(
    const QString& objectName, const QString& symbol, const QString& text, const QColor& color)
{
    // The colour is baked into the tinted pixmap and the label's style sheet, so the button does
    // not follow a later theme change by itself; it has to be built again.
    auto* button = new BubbleButton;
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setText(text);
    auto* row = bubbleRow(4);
    button->setLayout(row);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("symbol:") + symbol);
    icon->setPixmap(SymbolIcon::tinted(symbol, color, 10));
    // Without this the icon, and likewise the caption, would receive the mouse press in place of
    // the button beneath it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* caption = bubbleLabel(objectName + QStringLiteral("Label"), text, 11, QFont::Normal, color);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    row->addWidget(caption);
    return button;
}

// The message list: at most 500 high, otherwise as high as its rows.
class MessageScrollArea : public QScrollArea {
public:
    static constexpr int maximumListHeight = 500;

    MessageScrollArea()
    {
        setObjectName(QStringLiteral("messageList"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setMaximumHeight(maximumListHeight);
        setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    }

    // Asks the rows how high they are at the bubble's width, since wrapped messages have no height
    // of their own without a width. Rows of 180 give 180, rows of 620 give the cap of 500 and the
    // rest scrolls. heightForWidth() answers -1 when nothing in the rows wraps, and the plain size
    // hint steps in.
    QSize sizeHint() const override
    {
        const int content = widget() != nullptr ? widget()->heightForWidth(ContextBubbleView::bubbleWidth) : 0;
        const int height = content >= 0 ? content : (widget() != nullptr ? widget()->sizeHint().height() : 0);
        return { ContextBubbleView::bubbleWidth, std::min(height, maximumListHeight) };
    }
    // The minimum equals the hint, because a scroll area would otherwise let the layout shrink it
    // to a few lines while there is room for the whole list.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The conversation: a header ("Clear context", "Save as note" / "Saved!", the close cross), the
// shown messages in a scroll list and the bar that copies Zo's last reply. It follows the session
// itself (its rows, the copy bar, the save label) and, when the number of messages changes while
// it is on screen, scrolls to the last row.
class ChatHistoryPane : public QWidget {
public:
    // Wires the pane to the state and fills it once. `darkText` affects just the opacity of reply
    // texts; the colours themselves come from the palette, which is copied, so a theme change
    // needs a new pane.
    ChatHistoryPane(ContextBubbleViewState* state, const ContextBubbleView::Palette& colours, bool darkText)
        : state_(state)
        , colours_(colours)
        , darkText_(darkText)
    {
        auto* column = bubbleColumn(this, 0);

        auto* header = bubbleRow(12, QMargins(20, 14, 20, 8));
        auto* clear = symbolTextButton(QStringLiteral("clearContextButton"), QStringLiteral("xmark.circle"),
            QStringLiteral("Clear context"), readableText(colours, whiteAt(0.4)));
        connect(clear, &QAbstractButton::clicked, state, [state] { state->clearContext(); });
        header->addWidget(clear, 0, Qt::AlignVCenter);
        header->addStretch(1);
        // A slot, not the button: syncSaveButton() replaces the button inside it when the label
        // changes, and the slot keeps the place in the header.
        saveButton_ = new QWidget;
        saveButton_->setObjectName(QStringLiteral("saveNoteSlot"));
        saveButton_->setLayout(bubbleRow(0));
        header->addWidget(saveButton_, 0, Qt::AlignVCenter);
        auto* close = new CrossButton(
            QStringLiteral("closeHistoryButton"), QStringLiteral("Close"), readableSymbol(colours, whiteAt(0.4)), 11);
        connect(close, &QAbstractButton::clicked, state, [state] { state->minimize(); });
        header->addWidget(close, 0, Qt::AlignVCenter);
        column->addLayout(header);

        list_ = new MessageScrollArea;
        rows_ = new QWidget;
        rows_->setObjectName(QStringLiteral("messageRows"));
        rowsLayout_ = bubbleColumn(rows_, 16, QMargins(20, 0, 20, 16));
        list_->setWidget(rows_);
        column->addWidget(list_);

        copyBar_ = new QWidget;
        copyBar_->setObjectName(QStringLiteral("copyBar"));
        copyBar_->setAttribute(Qt::WA_StyledBackground);
        const QColor copyBarFill = bubbleColor(withOpacity(colours.subtlePanelFill, 0.55));
        copyBar_->setStyleSheet(QStringLiteral("#copyBar { background: %1; }").arg(cssColor(copyBarFill)));
        // The bar's captions lie on a translucent fill over the gradient, so their contrast is
        // measured against that mixture and not against the bare bubble.
        const QColor copyBarText = readableText(colours, bubbleColor(colours.faintPanelText), copyBarFill);
        auto* bar = bubbleRow(12, QMargins(20, 10, 20, 10));
        copyBar_->setLayout(bar);
        auto* copy = symbolTextButton(QStringLiteral("copyLastResponseButton"), QStringLiteral("doc.on.doc"),
            QStringLiteral("Copy last response"), copyBarText);
        connect(copy, &QAbstractButton::clicked, state, [state] { state->copyLastReply(); });
        bar->addWidget(copy);
        bar->addStretch(1);
        // without a chat key the way to where it goes
        openSettings_ = symbolTextButton(QStringLiteral("openSettingsButton"), QStringLiteral("gearshape"),
            QStringLiteral("Open Settings"), copyBarText);
        connect(openSettings_, &QAbstractButton::clicked, state, [state] { state->openSettings(); });
        bar->addWidget(openSettings_);
        column->addWidget(copyBar_);

        follow_ = new QPropertyAnimation(list_->verticalScrollBar(), "value", this);
        follow_->setDuration(200);
        follow_->setEasingCurve(QEasingCurve::OutCubic);

        connect(state, &ContextBubbleViewState::shownChanged, this, [this] { sync(); });
        connect(state, &ContextBubbleViewState::savedNoteChanged, this, [this] { syncSaveButton(); });
        // Taken before the first sync() so that messages already present do not count as new. The
        // pane then opens without a scroll animation, and later changes in number trigger one.
        messageCount_ = messageCount();
        sync();
        syncSaveButton();
    }

private:
    qsizetype messageCount() const
    {
        const SaffelChatSession* session = state_->session();
        return session != nullptr ? session->messages().size() : 0;
    }

    // Brings the rows, the copy bar and the settings button in line with the session. The rows
    // come from the filtered list, while the last reply, the key question and the message count
    // are judged on the full one. A missing session is treated as an empty conversation.
    void sync()
    {
        const SaffelChatSession* session = state_->session();
        const QList<SaffelChatMessage> messages = session != nullptr ? session->messages() : QList<SaffelChatMessage>();
        const QList<SaffelChatMessage> shown = ContextBubbleViewState::shownMessages(messages);
        QStringList signature;
        for (const SaffelChatMessage& message : shown) {
            signature << message.id.toString() << message.text;
        }
        // Rows are rebuilt when an id or a text differs. Without this test a state change that
        // leaves the messages alone would throw away the widgets, and with them a text selection
        // the user has made.
        if (signature != rowsSignature_) {
            rowsSignature_ = signature;
            // takeAt() hands over the layout item but not the widget, which stays a child of
            // rows_, so both have to be deleted here.
            while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (const SaffelChatMessage& message : shown) {
                rowsLayout_->addWidget(messageRow(message));
            }
            // The sizes are refreshed from the inside out: rows, list, pane, then the bubble. The
            // bubble's hint is derived from the inner ones, so adjusting it earlier would use the
            // old height.
            rows_->adjustSize();
            list_->updateGeometry();
            updateGeometry();
            // During construction the pane has no parent yet; rebuild() adds it to the bubble
            // afterwards and fits the size itself.
            if (parentWidget() != nullptr) {
                parentWidget()->updateGeometry();
                parentWidget()->adjustSize();
            }
        }
        copyBar_->setVisible(ContextBubbleViewState::lastReply(messages).has_value());
        // Two conditions: the conversation has to be asking for a key, and the owner has to have
        // supplied a callback that can open the settings.
        openSettings_->setVisible(ContextBubbleViewState::asksForKey(messages) && state_->callbacks().onOpenSettings);
        const qsizetype count = messages.size();
        if (count != messageCount_) {
            messageCount_ = count;
            if (isVisible() && !shown.isEmpty()) {
                // once the rows are laid out
                QTimer::singleShot(0, this, [this] {
                    // A further message can arrive while the 200 ms glide is still running.
                    // Stopping it and starting from the bar's present value lets the list move on
                    // from where it is instead of jumping back. The end value is read here and not
                    // in sync(), since the bar's range grows with the layout.
                    follow_->stop();
                    follow_->setStartValue(list_->verticalScrollBar()->value());
                    follow_->setEndValue(list_->verticalScrollBar()->maximum());
                    follow_->start();
                });
            }
        }
    }

    void syncSaveButton()
    {
        const bool saved = state_->savedNote();
        // The flag starts as false and so does an unsaved note, which is why the slot is also
        // tested for being empty: otherwise the first call would return without having made a
        // button.
        if (saveButtonShowsSaved_ == saved && !saveButton_->layout()->isEmpty()) {
            return;
        }
        saveButtonShowsSaved_ = saved;
        while (QLayoutItem* item = saveButton_->layout()->takeAt(0)) {
            if (item->widget() != nullptr) {
                // The button being replaced may be the one whose click led here, so it is deleted
                // later, from the event loop. Hiding it at once keeps it from being seen next to
                // its successor.
                item->widget()->hide();
                item->widget()->deleteLater();
            }
            delete item;
        }
        const QColor orange = readableText(colours_, ThemeColors::systemOrange());
        auto* button = saved ? symbolTextButton(QStringLiteral("saveNoteButton"), QStringLiteral("checkmark"),
                           QStringLiteral("Saved!"), orange)
                             : symbolTextButton(QStringLiteral("saveNoteButton"),
                                 QStringLiteral("square.and.arrow.down"), QStringLiteral("Save as note"), orange);
        connect(button, &QAbstractButton::clicked, state_, [state = state_] { state->saveAsNote(); });
        saveButton_->layout()->addWidget(button);
    }

    // Builds one message as a speaker line above its text. The speaker's replies are rendered as
    // inline markup, the user's own words stay plain; both can be selected with the mouse.
    QWidget* messageRow(const SaffelChatMessage& message) const
    {
        const bool fromZo = message.role == SaffelChatMessage::Role::assistant;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("messageRow"));
        row->setProperty("messageID", message.id.toString());
        auto* column = bubbleColumn(row, 4);
        column->addWidget(
            bubbleLabel(QStringLiteral("messageSpeaker"), fromZo ? QStringLiteral("Zo") : QStringLiteral("You"), 11,
                QFont::Bold, readableText(colours_, bubbleColor(fromZo ? colours_.accent : colours_.faintPanelText))));
        auto* body = new QLabel;
        body->setObjectName(QStringLiteral("messageBody"));
        body->setAccessibleName(message.text);
        body->setWordWrap(true);
        body->setFont(SettingsFonts::sized(13));
        // Replies stand out a little more than the user's text: 0.9 on a dark bubble and 0.82 on a
        // light one, against 0.8. readableText() may still shift the result where the contrast
        // would be too low.
        const double opacity = fromZo ? (darkText_ ? 0.82 : 0.9) : 0.8;
        body->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;")
                .arg(cssColor(readableText(colours_, bubbleColor(withOpacity(colours_.panelText, opacity))))));
        if (fromZo) {
            // inline markup only; block markers and white space stay as typed
            body->setTextFormat(Qt::RichText);
            // links in the desktop's link colour where it reads on the bubble (the label's style
            // sheet leaves its palette's link colour to the desktop)
            const QColor link = readableText(colours_, QGuiApplication::palette().color(QPalette::Link));
            // The colour is put in by matching the literal "<a href=", so it relies on the
            // renderer writing href as the first attribute of a link. A link written in another
            // form would keep its default colour. HexArgb keeps the alpha of the chosen shade.
            body->setText(InlineMarkdown::render(message.text)
                              .replace(QStringLiteral("<a href="),
                                  QStringLiteral("<a style=\"color: %1\" href=").arg(link.name(QColor::HexArgb))));
            body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
            // The label does not open links itself; it reports them here and they go through the
            // desktop's workspace service. With no such service a click does nothing.
            connect(body, &QLabel::linkActivated, body, [](const QString& link) {
                if (const auto& workspace = DesktopPlatform::services().workspace) {
                    workspace->openURL(QUrl(link));
                }
            });
        } else {
            body->setTextFormat(Qt::PlainText);
            // Lets a long address wrap inside the bubble. The accessible name set above keeps the
            // message without the added break opportunities.
            body->setText(ContextBubbleView::breakableText(message.text));
            body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        column->addWidget(body);
        return row;
    }

    ContextBubbleViewState* state_;
    ContextBubbleView::Palette colours_;
    bool darkText_;
    QWidget* saveButton_;
    // Which label the slot's present button carries; it says nothing while the slot is empty.
    bool saveButtonShowsSaved_ = false;
    MessageScrollArea* list_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QWidget* copyBar_;
    BubbleButton* openSettings_ = nullptr;
    QPropertyAnimation* follow_;
    // Alternating ids and texts of the rows now built, compared by sync() to decide whether they
    // can stay.
    QStringList rowsSignature_;
    // Size of the full message list at the last sync(), messages that are not shown included.
    qsizetype messageCount_ = 0;
};

// The name serves twice: as the object name of the state's widget and as the first entry of the
// content signature, so two kinds must not share one. The switch has no default, which lets the
// compiler point out a kind that was added and not handled.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::recording:
        return QStringLiteral("recordingState");
    case Kind::contextReview:
        return QStringLiteral("contextReview");
    case Kind::processing:
        return QStringLiteral("processingState");
    case Kind::chatHistory:
        return QStringLiteral("chatHistoryView");
    case Kind::meetingPrompt:
        return QStringLiteral("meetingPromptView");
    case Kind::empty:
        return QStringLiteral("emptyState");
    }
    return {};
}

} // namespace

// Derives the whole look from the theme without touching any widget, so it can be called from
// painting and building alike. The text shades and the subtle fill are fractions of panelText, so
// the choice between black and white there turns them all. The windows95 theme gets square
// corners, a 2-px border and a tighter shadow; the others get corners of 16 and 1 px.
ContextBubbleView::Palette ContextBubbleView::paletteFor(const AppTheme& theme)
{
    const bool windows95 = theme.id == AppThemeID::windows95;
    Palette palette;
    palette.panelText = theme.usesDarkText() ? ThemeColor::black() : ThemeColor::srgb(1, 1, 1);
    palette.subduedPanelText = withOpacity(palette.panelText, windows95 ? 0.62 : 0.7);
    palette.faintPanelText = withOpacity(palette.panelText, windows95 ? 0.44 : 0.4);
    palette.subtlePanelFill = withOpacity(palette.panelText, windows95 ? 0.08 : 0.06);
    palette.cornerRadius = windows95 ? 0 : 16;
    palette.borderColor = withOpacity(theme.accent(), windows95 ? 0.8 : 0.24);
    palette.borderWidth = windows95 ? 2 : 1;
    palette.shadowColor = ThemeColor::black(windows95 ? 0.22 : 0.5);
    palette.shadowRadius = windows95 ? 10 : 30;
    palette.shadowOffset = windows95 ? QPoint(0, 6) : QPoint(0, 15);
    palette.buttonCornerRadius = windows95 ? 0 : 8;
    palette.background = theme.contextBubbleBackground();
    palette.accent = theme.accent();
    palette.accentText = theme.accentText();
    return palette;
}

// Reads the setting afresh on each call, which is how paintEvent() notices a change. With nothing
// stored the id "current" is resolved.
AppTheme ContextBubbleView::storedTheme()
{
    return AppTheme::resolve(
        UserDefaults::standard()->string(QStringLiteral("appTheme")).value_or(QStringLiteral("current")));
}

// builtTheme_ is copied from drawnTheme_, and members are initialised in the order of their
// declaration, so drawnTheme_ has to stay declared before it.
ContextBubbleView::ContextBubbleView(
    SaffelChatSession* session, Callbacks callbacks, QWidget* parent, std::shared_ptr<WindowListService> windows)
    : QWidget(parent)
    , state_(new ContextBubbleViewState(session, std::move(callbacks), std::move(windows), this))
    , stack_(new QVBoxLayout(this))
    , drawnTheme_(storedTheme())
    , builtTheme_(drawnTheme_)
    , shadow_(new QGraphicsDropShadowEffect(this))
{
    setObjectName(QStringLiteral("contextBubble"));
    setAccessibleName(QStringLiteral("Zazovor Orevuzo"));
    setFixedWidth(bubbleWidth);
    // The vertical policy makes the size hint an upper limit, so spare room in a parent layout
    // does not stretch the bubble beyond its content.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    setGraphicsEffect(shadow_);
    applyThemeFrame();
    connect(state_, &ContextBubbleViewState::shownChanged, this, &ContextBubbleView::refresh);
    // Moving the selection just recolours the existing buttons. A rebuild would replace them,
    // possibly in the middle of a click.
    connect(
        state_, &ContextBubbleViewState::selectedActionIndexChanged, this, &ContextBubbleView::restyleActionButtons);
    // A signature has at least the kind and the theme, so it differs from the empty initial one
    // and this first call builds the content.
    refresh();
}

ContextBubbleView::~ContextBubbleView()
{
    // The window may live longer than the bubble, or be gone already; the guarded pointer is null
    // in the second case.
    if (filteredWindow_) {
        filteredWindow_->removeEventFilter(this);
    }
}

QString ContextBubbleView::breakableText(const QString& text)
{
    return LineBreaks::withBreakOpportunities(text);
}

// The width is fixed, so the height is asked for at that width, which takes wrapped text into
// account. A state without wrapping content answers -1 and the stack's own hint is used.
QSize ContextBubbleView::sizeHint() const
{
    const int height = heightForWidth(bubbleWidth);
    return { bubbleWidth, height >= 0 ? height : stack_->totalSizeHint().height() };
}

// Equal to the hint so that a surrounding layout cannot press the bubble below the height its
// content needs.
QSize ContextBubbleView::minimumSizeHint() const
{
    return sizeHint();
}

QList<QAbstractButton*> ContextBubbleView::actionButtons() const
{
    QList<QAbstractButton*> buttons;
    for (const QPointer<QAbstractButton>& button : actionButtons_) {
        if (button) {
            buttons.append(button.data());
        }
    }
    return buttons;
}

// Lists what the current content was built from; refresh() rebuilds when it changes. A value that
// a builder draws but that is missing here would stay stale on screen, and one that changes often
// would cause constant rebuilding. The screenshot count is left out for that reason and updated in
// place.
QStringList ContextBubbleView::contentSignature() const
{
    const ContextBubbleViewState::Shown& shown = state_->shown();
    // Uses the theme the pieces were built with, not the stored one, so a theme change leads to a
    // rebuild once paintEvent()'s deferred step has moved builtTheme_ on.
    QStringList signature { kindName(shown.kind), rawValue(builtTheme_.id) };
    switch (shown.kind) {
    case Kind::recording:
        // Both flags decide what recordingState() builds: the first chooses the title, the count
        // and the stop hint, the second whether the dot is animated.
        signature << (shown.isRecording ? QStringLiteral("recording") : QStringLiteral("transcribing"))
                  << (state_->isPulsing() ? QStringLiteral("pulsing") : QStringLiteral("still"));
        break;
    case Kind::contextReview: {
        // The leading null character sets a missing context apart from an empty one and from a
        // context that reads "none".
        signature << shown.command << shown.screenContext.value_or(QStringLiteral("\u0000none"));
        for (const ContextChip& chip : state_->visibleChips()) {
            signature << chip.key + u':' + chip.text;
        }
        if (const SaffelChatSession* session = state_->session()) {
            for (const QImage& image : session->capturedScreenshots()) {
                // The cache key identifies the image's content without comparing pixels; a
                // replaced or altered screenshot gets a different key.
                signature << QString::number(image.cacheKey());
            }
            signature << session->capturedAppNames();
        }
        signature << (state_->isTrelloConfigured() ? QStringLiteral("trello") : QStringLiteral("no trello"));
        break;
    }
    case Kind::meetingPrompt:
        // This kind requires the state to supply a prompt that carries an action, since both are
        // dereferenced here and the labels take part in the comparison.
        signature << shown.prompt->id.toString() << shown.prompt->text << shown.prompt->action->acceptLabel
                  << shown.prompt->action->declineLabel;
        break;
    // These need no more than kind and theme. The history pane follows the session on its own, and
    // the other two show nothing that varies.
    case Kind::processing:
    case Kind::chatHistory:
    case Kind::empty:
        break;
    }
    return signature;
}

// Runs on each change the state reports, so it has to be cheap when nothing visible has changed.
// If just the number of screenshots moved, the label is updated in place, which keeps the dot's
// pulse going instead of starting it over.
void ContextBubbleView::refresh()
{
    const QStringList signature = contentSignature();
    if (signature != builtSignature_) {
        builtSignature_ = signature;
        rebuild();
    } else if (state_->shown().kind == Kind::recording && countLabel_ != nullptr) {
        const QString text = ContextBubbleViewState::capturedCountText(state_->shown().screenshotCount);
        countLabel_->setText(text);
        countLabel_->setAccessibleName(text);
    }
    // Done even when the content stays, because whether the review keys are active can change
    // without any change to what is drawn.
    syncKeyFilter();
}

void ContextBubbleView::rebuild()
{
    if (stateWidget_ != nullptr) {
        // A click on one of its buttons may be what changed the state: delete it after the click.
        stateWidget_->hide();
        // The old widget lives on until the event loop deletes it. Hidden and out of the stack, it
        // neither shows beside the new one nor adds to the bubble's height.
        stack_->removeWidget(stateWidget_);
        stateWidget_->deleteLater();
    }
    // Both refer to pieces of the widget just given up. They are cleared before the builders run,
    // because recordingState() and actionButton() fill them again; after other kinds they stay
    // empty.
    countLabel_ = nullptr;
    actionButtons_.clear();
    const ContextBubbleViewState::Shown& shown = state_->shown();
    switch (shown.kind) {
    case Kind::recording:
        stateWidget_ = recordingState();
        break;
    case Kind::contextReview:
        stateWidget_ = contextReview(shown.command, shown.screenContext);
        break;
    case Kind::processing:
        stateWidget_ = processingState();
        break;
    case Kind::chatHistory:
        stateWidget_ = chatHistoryView();
        break;
    case Kind::meetingPrompt:
        stateWidget_ = meetingPromptView(*shown.prompt);
        break;
    case Kind::empty:
        stateWidget_ = emptyState();
        break;
    }
    stateWidget_->setObjectName(kindName(shown.kind));
    stack_->addWidget(stateWidget_);
    // The order matters: restyling puts the pixmaps into the icon labels, which are empty until
    // then, and fitting measures the buttons with those icons. The bubble's own size follows last,
    // once the buttons have their final padding.
    restyleActionButtons();
    fitActionButtons();
    updateGeometry();
    adjustSize();
}

// Covers just the shadow, which is an effect object and not painted by hand. Border, corners and
// background are taken from the palette in paintEvent().
void ContextBubbleView::applyThemeFrame()
{
    const Palette colours = paletteFor(drawnTheme_);
    shadow_->setColor(bubbleColor(colours.shadowColor));
    shadow_->setBlurRadius(colours.shadowRadius);
    shadow_->setOffset(colours.shadowOffset);
}

void ContextBubbleView::paintEvent(QPaintEvent*)
{
    const AppTheme theme = storedTheme();
    if (theme != drawnTheme_) {
        // Set before the deferred step is queued, so further repaints in the meantime find no
        // difference and do not queue it again.
        drawnTheme_ = theme;
        // Not while painting: the shadow and the pieces are made again right after.
        QTimer::singleShot(0, this, [this] {
            applyThemeFrame();
            // The theme can have been switched back before this runs; the pieces then still fit
            // and are left alone.
            if (builtTheme_ != drawnTheme_) {
                // Has to come before refresh(), as the signature contains this theme's id and
                // would otherwise look unchanged.
                builtTheme_ = drawnTheme_;
                refresh();
            }
        });
    }
    const Palette colours = paletteFor(theme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the border's width, so that the stroke stays inside the widget: 1 for a border of 2 and
    // 0.5 for a border of 1.
    const qreal inset = colours.borderWidth / 2.0;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Runs from corner to corner between the same two colours that readableText() checks. A
    // further colour stop would have to be added there as well.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, bubbleColor(colours.background.topLeading));
    gradient.setColorAt(1, bubbleColor(colours.background.bottomTrailing));
    painter.setPen(QPen(bubbleColor(colours.borderColor), colours.borderWidth));
    painter.setBrush(gradient);
    painter.drawRoundedRect(shape, colours.cornerRadius, colours.cornerRadius);
}

void ContextBubbleView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // After the show has finished: the empty state's minimize may hide the window again.
    QTimer::singleShot(0, this, [this] {
        // Asks for the visibility as it is now instead of passing true, since the bubble may have
        // been hidden between the event and this call.
        state_->setVisible(isVisible());
        syncKeyFilter();
    });
}

void ContextBubbleView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    state_->setVisible(false);
    syncKeyFilter();
}

// Keeps the event filter on the native window exactly while the review keys are active and the
// bubble is visible. Call it after a change to either; repeated calls cost nothing. If no native
// window exists yet, nothing is installed until a later call finds one.
void ContextBubbleView::syncKeyFilter()
{
    QWindow* wanted = state_->isReviewKeyHandlingActive() && isVisible() ? window()->windowHandle() : nullptr;
    if (wanted == filteredWindow_.data()) {
        return;
    }
    if (filteredWindow_) {
        filteredWindow_->removeEventFilter(this);
    }
    // Remembered so that the next call can take the filter off the right window, even if the
    // bubble has moved to another one by then.
    filteredWindow_ = wanted;
    if (wanted != nullptr) {
        wanted->installEventFilter(this);
    }
}

// Turns Return, Enter, Escape and the left and right arrows into review keys. A key is swallowed
// when the state reports it as handled; one the state declines, and other keys, go on to the
// window as usual.
bool ContextBubbleView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != filteredWindow_.data() || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    std::optional<ContextBubbleViewState::ReviewKey> key;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = ContextBubbleViewState::ReviewKey::confirm;
        break;
    case Qt::Key_Escape:
        key = ContextBubbleViewState::ReviewKey::cancel;
        break;
    case Qt::Key_Left:
        key = ContextBubbleViewState::ReviewKey::left;
        break;
    case Qt::Key_Right:
        key = ContextBubbleViewState::ReviewKey::right;
        break;
    default:
        break;
    }
    if (key && state_->handleReviewKey(*key)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QAbstractButton* ContextBubbleView::minimizeCross()
{
    const Palette colours = paletteFor(builtTheme_);
    auto* cross = new CrossButton(QStringLiteral("minimizeButton"), QStringLiteral("Minimize"),
        readableSymbol(colours, bubbleColor(colours.faintPanelText)), 11);
    connect(cross, &QAbstractButton::clicked, state_, &ContextBubbleViewState::minimize);
    return cross;
}

// Serves recording and transcribing alike. While transcribing there is neither a count nor a stop
// hint, and countLabel_ stays null, which tells refresh() that there is nothing to update in
// place.
QWidget* ContextBubbleView::recordingState()
{
    const Palette colours = paletteFor(builtTheme_);
    const ContextBubbleViewState::Shown& shown = state_->shown();
    auto* view = new QWidget;
    auto* column = bubbleColumn(view, 12);
    auto* row = bubbleRow(10, QMargins(16, 12, 16, 12));
    row->addWidget(new SaffelLogo(24));
    row->addWidget(new PulsingDot(state_->isPulsing()));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    if (shown.isRecording) {
        texts->addWidget(bubbleLabel(QStringLiteral("recordingTitle"), QStringLiteral("Recording..."), 13,
            QFont::Medium, readableText(colours, bubbleColor(colours.panelText))));
        countLabel_ = bubbleLabel(QStringLiteral("capturedCount"),
            ContextBubbleViewState::capturedCountText(shown.screenshotCount), 11, QFont::Normal,
            readableText(colours, bubbleColor(colours.faintPanelText)));
        texts->addWidget(countLabel_);
    } else {
        texts->addWidget(bubbleLabel(QStringLiteral("recordingTitle"), QStringLiteral("Transcribing..."), 13,
            QFont::Medium, readableText(colours, bubbleColor(colours.panelText))));
    }
    row->addLayout(texts);
    row->addStretch(1);
    row->addWidget(minimizeCross(), 0, Qt::AlignVCenter);
    column->addLayout(row);
    if (shown.isRecording) {
        auto* hint = bubbleLabel(QStringLiteral("stopHint"), stopHintText, 10, QFont::Normal,
            readableText(colours, bubbleColor(colours.faintPanelText)));
        hint->setAlignment(Qt::AlignCenter);
        hint->setContentsMargins(0, 0, 0, 8);
        column->addWidget(hint);
    }
    return view;
}

// Stacks the command, the captured context and the action buttons. A missing or empty context
// leaves its section out, but the buttons still receive it as it came, so the state can tell the
// two cases apart.
QWidget* ContextBubbleView::contextReview(const QString& command, const std::optional<QString>& screenContext)
{
    const Palette colours = paletteFor(builtTheme_);
    auto* view = new QWidget;
    auto* column = bubbleColumn(view, 0);
    auto* header = bubbleRow(10, QMargins(20, 20, 20, 14));
    header->addWidget(new SaffelLogo(28), 0, Qt::AlignTop);
    // a long word or address wraps inside the bubble
    auto* commandLabel = bubbleLabel(QStringLiteral("reviewCommand"), breakableText(command), 15, QFont::Medium,
        readableText(colours, bubbleColor(colours.panelText)));
    // bubbleLabel() has taken the text with its added break opportunities as the accessible name;
    // this puts the plain command back.
    commandLabel->setAccessibleName(command);
    commandLabel->setWordWrap(true);
    header->addWidget(commandLabel, 1, Qt::AlignTop);
    header->addWidget(minimizeCross(), 0, Qt::AlignTop);
    column->addLayout(header);
    if (screenContext && !screenContext->isEmpty()) {
        column->addWidget(capturedContextSection(*screenContext));
    }
    column->addWidget(actionButtonsRow(command, screenContext));
    return view;
}

// Builds up to three parts under the heading: thumbnails, chips and a text preview. Each is left
// out when it has nothing to draw on, so the heading can stand alone.
QWidget* ContextBubbleView::capturedContextSection(const QString& context)
{
    const Palette colours = paletteFor(builtTheme_);
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("capturedContextSection"));
    auto* column = bubbleColumn(section, 8);
    QColor orange = ThemeColors::systemOrange();
    orange.setAlphaF(0.6f);
    auto* heading = bubbleLabel(QStringLiteral("capturedHeading"), QStringLiteral("WHAT I CAPTURED"), 10, QFont::Bold,
        readableText(colours, orange));
    // A style sheet has no letter spacing in Qt, so it is set on a copy of the label's font, which
    // is then put back.
    QFont headingFont = heading->font();
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    heading->setFont(headingFont);
    heading->setContentsMargins(20, 0, 20, 0);
    column->addWidget(heading);

    const SaffelChatSession* session = state_->session();
    if (session != nullptr && !session->capturedScreenshots().isEmpty()) {
        auto* strip = new QWidget;
        auto* cells = bubbleRow(8, QMargins(8, 8, 8, 8));
        strip->setLayout(cells);
        const QStringList& names = session->capturedAppNames();
        for (qsizetype i = 0; i < session->capturedScreenshots().size(); ++i) {
            auto* cell = new QWidget;
            cell->setObjectName(QStringLiteral("contextThumbnailCell"));
            auto* stack = bubbleColumn(cell, 4);
            stack->addWidget(new ThumbnailImage(session->capturedScreenshots().at(i)), 0, Qt::AlignHCenter);
            // Pictures and names are paired by position. With fewer names than pictures the later
            // thumbnails go without a caption.
            if (i < names.size()) {
                auto* caption = bubbleLabel(QStringLiteral("contextThumbnailCaption"), names.at(i), 9, QFont::Normal,
                    readableText(colours, whiteAt(0.4)));
                caption->setAlignment(Qt::AlignHCenter);
                stack->addWidget(caption, 0, Qt::AlignHCenter);
            }
            cells->addWidget(cell, 0, Qt::AlignTop);
        }
        cells->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("contextThumbnails"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The strip keeps its natural width and can be wider than the view. A resizable widget
        // would be fitted to the viewport instead of scrolled.
        scroll->setWidgetResizable(false);
        scroll->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        strip->setStyleSheet(QStringLiteral("background: transparent;"));
        // The scroll area does not size a widget it may not resize, so the strip has to take its
        // size here. Its height then fixes the area's: 8 + 50 + 8 = 66 without captions, more with
        // them.
        strip->adjustSize();
        scroll->setWidget(strip);
        scroll->setFixedHeight(strip->sizeHint().height());
        auto* padded = new QWidget;
        auto* paddedRow = bubbleRow(0, QMargins(12, 0, 12, 0));
        padded->setLayout(paddedRow);
        paddedRow->addWidget(scroll);
        column->addWidget(padded);
    }

    // Tests the full set of chips but draws the visible ones, so the area remains when the user
    // has removed the last chip.
    if (!state_->contextChips().isEmpty()) {
        const QList<ContextChip> chips = state_->visibleChips();
        auto* chipArea = new QWidget;
        chipArea->setObjectName(QStringLiteral("contextChips"));
        auto* padding = bubbleColumn(chipArea, 0, QMargins(20, 0, 20, 0));
        auto* flow = new FlowLayout(6);
        padding->addLayout(flow);
        for (const ContextChip& chip : chips) {
            flow->addWidget(contextChip(chip.icon, chip.text, chip.key));
        }
        column->addWidget(chipArea);
    }

    const QString preview = ContextBubbleViewState::extractBodyPreview(context);
    if (!preview.isEmpty()) {
        const QColor secondary = readableText(colours, QGuiApplication::palette().color(QPalette::PlaceholderText));
        auto* label = new LineLimitedLabel(preview, 4, 3, SettingsFonts::sized(12), secondary);
        label->setObjectName(QStringLiteral("bodyPreview"));
        auto* padded = new QWidget;
        auto* paddedColumn = bubbleColumn(padded, 0, QMargins(20, 4, 20, 0));
        paddedColumn->addWidget(label);
        column->addWidget(padded);
    }
    return section;
}

// Draws one chip and ties its cross to `key`. The key is copied into the handler and the object
// names, so it should tell the chips apart even where their texts are equal.
QWidget* ContextBubbleView::contextChip(const QString& icon, const QString& text, const QString& key)
{
    const Palette colours = paletteFor(builtTheme_);
    const QColor fill = ChipBacking::fill();
    auto* chip = new ChipBacking;
    chip->setObjectName(QStringLiteral("contextChip_") + key);
    chip->setAccessibleName(text);
    auto* row = bubbleRow(5, QMargins(8, 5, 8, 5));
    chip->setLayout(row);
    row->addWidget(bubbleLabel(
        QStringLiteral("contextChipIcon"), icon, 11, QFont::Normal, readableText(colours, whiteAt(1), fill)));
    row->addWidget(bubbleLabel(
        QStringLiteral("contextChipText"), text, 11, QFont::Normal, readableText(colours, whiteAt(0.8), fill)));
    // A symbol wants a ratio of 3, but this one lies on the chip's fill, which readableSymbol()
    // does not take into account.
    auto* remove = new CrossButton(QStringLiteral("removeChipButton_") + key, QStringLiteral("Remove ") + text,
        readableText(colours, whiteAt(0.3), fill, 3.0), 7);
    connect(remove, &QAbstractButton::clicked, state_, [state = state_, key] { state->removeContextChip(key); });
    row->addWidget(remove);
    return chip;
}

// Numbers the buttons from the left without gaps: with Trello the order is 0, 1, 2 and Copy is 2,
// without it Copy is 1. The state's selectedActionIndex() is compared with these numbers, so both
// sides have to count alike.
QWidget* ContextBubbleView::actionButtonsRow(const QString& command, const std::optional<QString>& screenContext)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("actionButtons"));
    auto* column = bubbleColumn(view, 8, QMargins(20, 8, 20, 20));
    auto* row = bubbleRow(8);
    row->addStretch(1);
    int index = 0;
    // The handlers keep their own copies of the command and the context, because the references
    // passed in need not last until a click.
    row->addWidget(actionButton(index++, new SaffelLogo(14), QStringLiteral("Send to Zo"),
        [this, command, screenContext] { state_->sendToZo(command, screenContext); }));
    if (state_->isTrelloConfigured()) {
        auto* icon = new QLabel;
        // The label has no picture yet. restyleActionButtons() reads the symbol's name out of the
        // object name and draws it in the colour that fits the selection.
        icon->setObjectName(QStringLiteral("symbol:list.bullet.rectangle"));
        row->addWidget(actionButton(index++, icon, QStringLiteral("Add to Trello"),
            [this, command, screenContext] { state_->sendToTrello(command, screenContext); }));
    }
    auto* copyIcon = new QLabel;
    copyIcon->setObjectName(QStringLiteral("symbol:doc.on.doc"));
    row->addWidget(actionButton(index, copyIcon, QStringLiteral("Copy"),
        [this, command, screenContext] { state_->copyBundle(command, screenContext); }));
    row->addStretch(1);
    column->addLayout(row);
    auto* hint = bubbleLabel(
        QStringLiteral("actionHint"), hintText, 10, QFont::Normal, readableText(paletteFor(builtTheme_), whiteAt(0.3)));
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    return view;
}

// Makes the button and registers it in actionButtons_, which is what restyling and fitting work
// on. It has no fill or text colour until rebuild() has called restyleActionButtons().
QAbstractButton* ContextBubbleView::actionButton(
    int index, QWidget* icon, const QString& label, std::function<void()> action)
{
    auto* button = new BubbleButton;
    button->setObjectName(QStringLiteral("actionButton%1").arg(index));
    button->setAccessibleName(label);
    button->setText(label);
    button->setProperty("actionIndex", index);
    auto* row = bubbleRow(5, QMargins(14, 8, 14, 8));
    button->setLayout(row);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = new QLabel(label);
    text->setObjectName(QStringLiteral("actionButtonLabel"));
    text->setFont(SettingsFonts::sized(12, QFont::DemiBold));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 0, Qt::AlignVCenter);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    actionButtons_.append(button);
    return button;
}

void ContextBubbleView::fitActionButtons()
{
    // The desktop's font may be wider than the row: the buttons' side padding gives way first.
    // Measured once the buttons sit in the bubble and have their style.
    if (actionButtons_.isEmpty()) {
        return;
    }
    // Applies the style and fonts now; sizes taken before that could be those of the default font.
    stateWidget_->ensurePolished();
    // The gaps of 8 between the buttons: 16 for three of them. The row's margins of 20 on both
    // sides are taken off the available width below.
    int needed = 8 * int(actionButtons_.size() - 1);
    for (const QPointer<QAbstractButton>& button : std::as_const(actionButtons_)) {
        // Drops a size cached before the icons and fonts were in place.
        button->layout()->invalidate();
        needed += button->sizeHint().width();
    }
    const int available = bubbleWidth - 2 * 20;
    if (needed > available) {
        const int count = int(actionButtons_.size());
        // Spreads the excess over both sides of the buttons, rounded up so that the row fits.
        // Three buttons that are 20 too wide share it over six sides: (20 + 5) / 6 = 4, the
        // padding falls from 14 to 10 and 24 pixels are gained.
        const int cut = (needed - available + 2 * count - 1) / (2 * count);
        // No less than 4 is left at a side, so a button gives up 20 pixels at the utmost. Beyond
        // that the row stays wider than planned.
        const int side = std::max(4, 14 - cut);
        for (const QPointer<QAbstractButton>& button : std::as_const(actionButtons_)) {
            button->layout()->setContentsMargins(side, 8, side, 8);
        }
    }
    for (const QPointer<QAbstractButton>& button : std::as_const(actionButtons_)) {
        // Pins the width after the padding is final, so that the layout does not cut into a
        // caption.
        button->setMinimumWidth(button->sizeHint().width());
    }
}

// Colours the buttons for the current selection. It runs after a rebuild and whenever the selected
// index changes, and touches neither the layout nor the handlers.
void ContextBubbleView::restyleActionButtons()
{
    const Palette colours = paletteFor(builtTheme_);
    for (const QPointer<QAbstractButton>& pointer : std::as_const(actionButtons_)) {
        // The cast relies on actionButton() being the one place that fills the list, and it adds
        // nothing but BubbleButtons.
        auto* button = static_cast<BubbleButton*>(pointer.data());
        if (button == nullptr) {
            continue;
        }
        const bool selected = button->property("actionIndex").toInt() == state_->selectedActionIndex();
        const QColor fill = bubbleColor(selected ? colours.accent : colours.subtlePanelFill);
        // The selected button has the accent as its ground and the others a faint fill, so the
        // text is checked against the fill it will really lie on.
        const QColor text = readableText(
            colours, bubbleColor(selected ? colours.accentText : withOpacity(colours.panelText, 0.8)), fill);
        button->setLook(
            fill, selected ? bubbleColor(colours.accent) : QColor(Qt::transparent), colours.buttonCornerRadius);
        button->setProperty("selected", selected);
        for (QLabel* label : button->findChildren<QLabel*>()) {
            if (label->objectName() == QStringLiteral("actionButtonLabel")) {
                label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(text)));
            } else if (label->objectName().startsWith(QStringLiteral("symbol:"))) {
                // The prefix "symbol:" is 7 characters long: "symbol:doc.on.doc" leaves
                // "doc.on.doc".
                label->setPixmap(SymbolIcon::tinted(label->objectName().mid(7), text, 11));
            }
        }
    }
}

// Nothing in this state varies, so repeated refreshes leave it in place and the spinner keeps
// turning.
QWidget* ContextBubbleView::processingState()
{
    const Palette colours = paletteFor(builtTheme_);
    auto* view = new QWidget;
    auto* column = bubbleColumn(view, 0);
    auto* top = bubbleRow(0, QMargins(16, 12, 16, 0));
    top->addStretch(1);
    top->addWidget(minimizeCross());
    column->addLayout(top);
    auto* body = new QVBoxLayout;
    body->setSpacing(16);
    body->setContentsMargins(32, 8, 32, 32);
    body->addWidget(new SaffelLogo(64), 0, Qt::AlignHCenter);
    auto* spinner = new SpinnerLabel(QStringLiteral("processingSpinner"), 22);
    // The spinner takes its colour from its palette's WindowText, unlike the labels, which are
    // coloured by style sheet.
    QPalette spinnerPalette = spinner->palette();
    spinnerPalette.setColor(QPalette::WindowText, bubbleColor(colours.subduedPanelText));
    spinner->setPalette(spinnerPalette);
    body->addWidget(spinner, 0, Qt::AlignHCenter);
    body->addWidget(bubbleLabel(QStringLiteral("processingText"), QStringLiteral("Chatting with Zo..."), 12,
                        QFont::Normal, readableText(colours, bubbleColor(colours.subduedPanelText))),
        0, Qt::AlignHCenter);
    column->addLayout(body);
    return view;
}

// The pane gets copies of the colours the pieces are built with. A theme change therefore replaces
// the pane, while new messages are taken in by the pane itself.
QWidget* ContextBubbleView::chatHistoryView()
{
    return new ChatHistoryPane(state_, paletteFor(builtTheme_), builtTheme_.usesDarkText());
}

// Shows the prompt's text with inline markup and, if the message has an action, the two buttons
// that answer it.
QWidget* ContextBubbleView::meetingPromptView(const SaffelChatMessage& message)
{
    const Palette colours = paletteFor(builtTheme_);
    auto* view = new QWidget;
    auto* column = bubbleColumn(view, 16, QMargins(24, 24, 24, 24));
    column->addWidget(new SaffelLogo(40), 0, Qt::AlignHCenter);
    auto* text = new QLabel(InlineMarkdown::render(message.text));
    text->setObjectName(QStringLiteral("promptText"));
    text->setAccessibleName(message.text);
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    text->setContentsMargins(8, 0, 8, 0);
    text->setFont(SettingsFonts::sized(14, QFont::Medium));
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                            .arg(cssColor(readableText(colours, bubbleColor(colours.panelText)))));
    text->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(text, &QLabel::linkActivated, this, [](const QString& link) {
        if (const auto& workspace = DesktopPlatform::services().workspace) {
            workspace->openURL(QUrl(link));
        }
    });
    column->addWidget(text);
    if (message.action) {
        // Copied because `message` belongs to the state and may be replaced before a click. With
        // the id, the answer names the prompt that was on screen.
        const QUuid id = message.id;
        auto* row = bubbleRow(10);
        row->addStretch(1);
        // Captures by reference, which is fine as long as it is called within this function and
        // not stored; the buttons' handlers are connected outside it.
        const auto promptButton = [&](const QString& objectName, const QString& label, QFont::Weight weight,
                                      const QColor& textColor, const QColor& fill) {
            auto* button = new BubbleButton;
            button->setObjectName(objectName);
            button->setAccessibleName(label);
            button->setText(label);
            auto* padding = bubbleRow(0, QMargins(16, 8, 16, 8));
            button->setLayout(padding);
            auto* caption = bubbleLabel(objectName + QStringLiteral("Label"), label, 13, weight, textColor);
            caption->setAttribute(Qt::WA_TransparentForMouseEvents);
            padding->addWidget(caption);
            button->setLook(fill, Qt::transparent, colours.buttonCornerRadius);
            return button;
        };
        const QColor accent = bubbleColor(colours.accent);
        const QColor subtle = bubbleColor(colours.subtlePanelFill);
        // Both captions are checked against their own button's fill, the accent here and the
        // subtle fill for the other button.
        auto* accept = promptButton(QStringLiteral("acceptButton"), message.action->acceptLabel, QFont::DemiBold,
            readableText(colours, bubbleColor(colours.accentText), accent), accent);
        connect(accept, &QAbstractButton::clicked, state_, [state = state_, id] { state->accept(id); });
        auto* decline = promptButton(QStringLiteral("declineButton"), message.action->declineLabel, QFont::Normal,
            readableText(colours, bubbleColor(colours.subduedPanelText), subtle), subtle);
        connect(decline, &QAbstractButton::clicked, state_, [state = state_, id] { state->decline(id); });
        row->addWidget(accept);
        row->addWidget(decline);
        row->addStretch(1);
        column->addLayout(row);
    }
    return view;
}

// A widget of no height instead of a null pointer, since rebuild() names stateWidget_ and adds it
// to the stack whatever the kind.
QWidget* ContextBubbleView::emptyState()
{
    auto* view = new QWidget;
    view->setFixedHeight(0);
    return view;
}
