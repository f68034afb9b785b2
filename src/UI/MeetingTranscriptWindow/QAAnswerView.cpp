#include "UI/MeetingTranscriptWindow/QAAnswerView.h"

#include "MainWindow/QAAnswerCitations.h"
#include "MainWindow/QAMarkdownBlock.h"
#include "UI/ThemeColors.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QColor secondaryText(const QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

// The quote's bar: 3 px wide, orange at 60%, as tall as the quote.
class QuoteBar : public QWidget {
public:
    QuoteBar()
    {
        setFixedWidth(3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor orange = ThemeColors::systemOrange();
        orange.setAlphaF(0.6f);
        painter.fillRect(rect(), orange);
    }
};

// The code block's box: the secondary colour at 10%, radius 4.
class CodeBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = secondaryText(this);
        fill.setAlphaF(0.1f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
};

} // namespace

QAAnswerView::QAAnswerView(const QString& source, std::function<void(const QUrl&)> onLink, QWidget* parent)
    : QWidget(parent)
    , onLink_(std::move(onLink))
    , layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("qaAnswerView"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    setSource(source);
}

void QAAnswerView::setSource(const QString& source)
{
    if (source == source_ && layout_->count() > 0) {
        return;
    }
    source_ = source;
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<QAMarkdownBlock> blocks = QAMarkdownBlock::parse(source);
    for (int index = 0; index < blocks.size(); ++index) {
        const QAMarkdownBlock& block = blocks[index];
        QWidget* view = nullptr;
        if (const auto* heading = block.as<QAMarkdownBlock::Heading>()) {
            const double size = heading->level == 1 ? 18 : heading->level == 2 ? 15 : 13;
            QLabel* label = textLabel(QAAnswerCitations::styledSpan(heading->text), Qt::RichText, size);
            QFont font = label->font();
            font.setWeight(QFont::DemiBold);
            label->setFont(font);
            label->setContentsMargins(0, heading->level == 1 ? 8 : 4, 0, 1);
            label->setObjectName(QStringLiteral("qaHeading%1").arg(heading->level));
            view = label;
        } else if (block.as<QAMarkdownBlock::Bullet>() || block.as<QAMarkdownBlock::Ordered>()) {
            const auto* ordered = block.as<QAMarkdownBlock::Ordered>();
            auto* row = new QWidget;
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(6, 0, 0, 0);
            rowLayout->setSpacing(6);
            QLabel* marker = textLabel(ordered ? QStringLiteral("%1.").arg(ordered->number) : QStringLiteral("\u2022"),
                                       Qt::PlainText, 13);
            marker->setTextInteractionFlags(Qt::NoTextInteraction);
            QPalette palette = marker->palette();
            palette.setColor(QPalette::WindowText, secondaryText(this));
            marker->setPalette(palette);
            if (ordered) {
                marker->setMinimumWidth(16);
                marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
            }
            marker->setObjectName(QStringLiteral("qaItemMarker"));
            QLabel* text = textLabel(QAAnswerCitations::styledSpan(*block.inlineText()), Qt::RichText, 13);
            rowLayout->addWidget(marker, 0, Qt::AlignTop);
            rowLayout->addWidget(text, 1);
            view = row;
        } else if (const auto* quote = block.as<QAMarkdownBlock::Blockquote>()) {
            auto* row = new QWidget;
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(8);
            auto* bar = new QuoteBar;
            bar->setObjectName(QStringLiteral("qaQuoteBar"));
            QLabel* text = textLabel(QAAnswerCitations::styledSpan(quote->text), Qt::RichText, 13);
            QFont font = text->font();
            font.setItalic(true);
            text->setFont(font);
            QPalette palette = text->palette();
            palette.setColor(QPalette::WindowText, secondaryText(this));
            text->setPalette(palette);
            rowLayout->addWidget(bar);
            rowLayout->addWidget(text, 1, Qt::AlignTop);
            view = row;
        } else if (const auto* code = block.as<QAMarkdownBlock::CodeBlock>()) {
            auto* box = new CodeBox;
            box->setObjectName(QStringLiteral("qaCodeBlock"));
            auto* boxLayout = new QVBoxLayout(box);
            boxLayout->setContentsMargins(8, 8, 8, 8);
            QLabel* text = textLabel(code->text, Qt::PlainText, 0);
            QFont mono(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::TypeWriter);
            mono.setFixedPitch(true);
            mono.setPointSizeF(10);
            text->setFont(mono);
            boxLayout->addWidget(text);
            view = box;
        } else if (const auto* paragraph = block.as<QAMarkdownBlock::Paragraph>()) {
            view = textLabel(QAAnswerCitations::styledSpan(paragraph->text), Qt::RichText, 13);
        }
        if (view) {
            view->setProperty("blockIndex", index);
            layout_->addWidget(view);
        }
    }
}

QLabel* QAAnswerView::textLabel(const QString& text, Qt::TextFormat format, double pointSize)
{
    auto* label = new QLabel;
    label->setTextFormat(format);
    label->setText(text);
    label->setWordWrap(true);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setProperty("qaText", true);
    if (pointSize > 0) {
        QFont font = label->font();
        font.setPointSizeF(pointSize);
        label->setFont(font);
    }
    // the view opens nothing itself: every link goes to the handler
    connect(label, &QLabel::linkActivated, this, [this](const QString& link) {
        if (onLink_) {
            onLink_(QUrl(link));
        }
    });
    return label;
}

QList<QLabel*> QAAnswerView::textLabels() const
{
    QList<QLabel*> labels;
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->property("qaText").toBool() && label->objectName() != QLatin1String("qaItemMarker") && label->isVisibleTo(this)) {
            labels << label;
        }
    }
    return labels;
}
