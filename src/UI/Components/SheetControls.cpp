/*
 * Makes, styles and sizes the widgets of a sheet, and animates the busy label. The factories
 * return widgets and layouts without a parent, so the caller has to place them in a layout or give
 * them an owner. In `SpinnerLabel` a timer advances `step_` and `paintStep` shows that frame; the
 * show and hide events start and stop the timer.
 */
#include "UI/Components/SheetControls.h"

#include "UI/Components/SpinnerIcon.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

QLabel* SheetControls::label(const QString& objectName, const QString& text, const QFont& font)
{
    auto* label = new QLabel;
    label->setObjectName(objectName);
    // Keeps text that looks like HTML literal, where QLabel's default format would detect and
    // render it.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setText(label, text);
    return label;
}

void SheetControls::setText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setAccessibleName(text);
}

QString SheetControls::boldSpansHtml(const QString& marked)
{
    static const QString marker = QStringLiteral("**");
    QString html;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = marked.indexOf(marker, from);
        const qsizetype close = open < 0 ? -1 : marked.indexOf(marker, open + marker.size());
        // No complete pair is left, so the rest is escaped as it stands, a lone marker included.
        // For "a **b** c" the first pass finds open 2 and close 5, takes 1 character from index 4
        // as bold and goes on from 7; the second pass ends here with " c".
        if (close < 0) {
            html += marked.mid(from).toHtmlEscaped();
            return html;
        }
        html += marked.mid(from, open - from).toHtmlEscaped();
        html += QStringLiteral("<b>") + marked.mid(open + marker.size(), close - open - marker.size()).toHtmlEscaped()
            + QStringLiteral("</b>");
        from = close + marker.size();
    }
}

void SheetControls::setBoldSpansText(QLabel* label, const QString& marked)
{
    label->setTextFormat(Qt::RichText);
    label->setText(boldSpansHtml(marked));
    label->setAccessibleName(QString(marked).remove(QStringLiteral("**")));
}

void SheetControls::makeProminent(QPushButton* button, const QColor& given)
{
    // a shade of the tint that its white label reads on
    const QColor tint = ThemeColors::underWhiteText(given);
    // The name is read now, so the button needs its object name before this call, and renaming it
    // later loses the style.
    const QString selector = QStringLiteral("QPushButton#") + button->objectName();
    // the keyboard's focus shows as a ring in the text colour inside the button's edge, which the
    // style's own focus frame cannot draw over a coloured background
    button->setStyleSheet(QStringLiteral("%1 { background-color: %2; color: white; border: 2px solid transparent; "
                                         "border-radius: 5px; padding: 2px 12px; }"
                                         "%1:focus { border: 2px solid palette(window-text); }"
                                         "%1:disabled { background-color: rgba(%3, %4, %5, 0.45); }")
                              .arg(selector, tint.name())
                              .arg(tint.red())
                              .arg(tint.green())
                              .arg(tint.blue()));
}

void SheetControls::fitHeight(QWidget* window)
{
    QLayout* layout = window->layout();
    if (layout == nullptr) {
        window->adjustSize();
        return;
    }
    // Applies pending layout changes first, so that the height is measured from the current
    // contents.
    layout->activate();
    const int height
        = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window->width()) : layout->totalSizeHint().height();
    window->resize(window->width(), height);
}

QPushButton* SheetControls::button(const QString& objectName, const QString& text)
{
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    // In a QDialog push buttons are auto-default, and Enter could then press this one.
    button->setAutoDefault(false);
    return button;
}

SpinnerLabel::SpinnerLabel(const QString& objectName, int pixels, QWidget* parent)
    : QLabel(parent)
    , pixels_(pixels)
    , timer_(new QTimer(this))
{
    setObjectName(objectName);
    setAccessibleName(QStringLiteral("Busy"));
    setFixedSize(pixels, pixels);
    timer_->setInterval(SpinnerIcon::intervalMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Wraps from 11 to 0; 12 steps of 80 ms make one turn in 960 ms.
        step_ = (step_ + 1) % SpinnerIcon::steps;
        paintStep();
    });
    // Shows the first frame at once, since the timer's first tick comes only an interval after the
    // label is shown.
    paintStep();
}

void SpinnerLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    timer_->start();
}

void SpinnerLabel::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    timer_->stop();
}

void SpinnerLabel::paintStep()
{
    // The colour is read for each frame, so a palette change shows at the next tick.
    setPixmap(SpinnerIcon::frame(step_, palette().color(QPalette::WindowText)).pixmap(pixels_, pixels_));
}

QHBoxLayout* SheetControls::row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}
