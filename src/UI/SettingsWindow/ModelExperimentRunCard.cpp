/*
 * Builds a framed card from one run and turns its figures into short texts. The constructor does
 * nearly all the work: it creates the child widgets top to bottom from `run_`, and the card
 * doesn't change them later, so a changed run needs a new card. The clear button and the error
 * label exist only for a run with a rating or an error, and their pointers stay null otherwise.
 * Clicks leave through `onRate_`; the static helpers hold the text and rating rules and need no
 * card.
 */
#include "UI/SettingsWindow/ModelExperimentRunCard.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The answer of a run: monospaced, selectable, on the text background in a rounded frame.
class RunCardAnswerLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner scope ends this painter before QLabel::paintEvent() opens its own on the
            // same widget; two active painters on one widget are not allowed. Painting first puts
            // the text on top of the background.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            // The inset of half a pixel centres the 1 pixel wide pen on whole pixels and keeps the
            // outline inside the widget.
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            painter.fillPath(path, palette().color(QPalette::Base));
            painter.setPen(QPen(palette().color(QPalette::Mid), 1));
            painter.drawPath(path);
        }
        QLabel::paintEvent(event);
    }
};

QColor runCardStarYellow()
{
    return QColor::fromRgbF(1.0f, 0.8f, 0.0f);
}

} // namespace

ModelExperimentRunCard::ModelExperimentRunCard(ModelExperimentRunResult run, RateAction onRate, QWidget* parent)
    : QWidget(parent)
    , run_(std::move(run))
    , onRate_(std::move(onRate))
{
    setObjectName(QStringLiteral("modelExperimentRunCard"));
    setAccessibleName(run_.title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    // header: model and source, count and duration
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* model = new QLabel(run_.modelDisplayName, this);
    model->setObjectName(QStringLiteral("modelExperimentRunModel"));
    model->setAccessibleName(run_.modelDisplayName);
    model->setFont(SettingsFonts::subheadline(QFont::DemiBold));
    names->addWidget(model);
    auto* source = new QLabel(this);
    source->setObjectName(QStringLiteral("modelExperimentRunSource"));
    source->setAccessibleName(run_.sourceName);
    source->setFont(SettingsFonts::caption());
    // A long source name loses its middle at 320 pixels; the tooltip and the accessible name keep
    // it whole. The font has to be set before, since the measure is taken from it.
    source->setText(QFontMetrics(source->font()).elidedText(run_.sourceName, Qt::ElideMiddle, 320));
    source->setToolTip(run_.sourceName);
    SettingsFonts::makeSecondary(source);
    names->addWidget(source);
    header->addLayout(names);
    header->addStretch(1);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(3);
    QFont figureFont = SettingsFonts::caption();
    figureFont.setStyleHint(QFont::TypeWriter);
    tokenCountLabel_ = new QLabel(tokenCountText(run_.tokenCount), this);
    tokenCountLabel_->setObjectName(QStringLiteral("modelExperimentRunTokenCount"));
    tokenCountLabel_->setAccessibleName(tokenCountLabel_->text());
    durationLabel_ = new QLabel(durationText(run_.duration), this);
    durationLabel_->setObjectName(QStringLiteral("modelExperimentRunDuration"));
    durationLabel_->setAccessibleName(durationLabel_->text());
    for (QLabel* label : { tokenCountLabel_, durationLabel_ }) {
        label->setFont(figureFont);
        label->setAlignment(Qt::AlignRight);
        SettingsFonts::makeSecondary(label);
        figures->addWidget(label, 0, Qt::AlignRight);
    }
    header->addLayout(figures);
    column->addLayout(header);

    // rating
    auto* rating = new QHBoxLayout;
    rating->setSpacing(6);
    auto* ratingTitle = new QLabel(QStringLiteral("Rating"), this);
    ratingTitle->setObjectName(QStringLiteral("modelExperimentRunRatingTitle"));
    ratingTitle->setFont(SettingsFonts::caption(QFont::DemiBold));
    SettingsFonts::makeSecondary(ratingTitle);
    rating->addWidget(ratingTitle);
    // Unlit stars take the palette's text colour at 60 %, so they suit light and dark themes
    // alike.
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    // Star n sits at index n - 1 of `stars_`, as star(n) expects. With a rating of 3, stars 1 to 3
    // are filled and yellow and 4 and 5 are outlines; with no rating none is lit.
    for (int n = 1; n <= 5; ++n) {
        auto* star = new QToolButton(this);
        star->setObjectName(QStringLiteral("modelExperimentRunStar%1").arg(n));
        star->setAccessibleName(starHelpText(n));
        star->setToolTip(starHelpText(n));
        star->setAutoRaise(true);
        star->setCheckable(false);
        const bool lit = isStarLit(run_.rating, n);
        star->setProperty("lit", lit);
        star->setIcon(QIcon(SymbolIcon::tinted(
            lit ? QStringLiteral("star.fill") : QStringLiteral("star"), lit ? runCardStarYellow() : secondary, 32)));
        star->setIconSize(QSize(14, 14));
        // The icon is not switched here: the click only reports the new rating. With a rating of
        // 3, star 3 passes none and star 5 passes 5. An empty `onRate_` makes the click do
        // nothing.
        connect(star, &QToolButton::clicked, this, [this, n] {
            if (onRate_) {
                onRate_(ratingAfterPressingStar(run_.rating, n));
            }
        });
        stars_[std::size_t(n - 1)] = star;
        rating->addWidget(star);
    }
    if (run_.rating) {
        clearButton_ = new QPushButton(QStringLiteral("Clear"), this);
        clearButton_->setObjectName(QStringLiteral("modelExperimentRunClearRating"));
        clearButton_->setAccessibleName(QStringLiteral("Clear"));
        clearButton_->setFlat(true);
        clearButton_->setFont(SettingsFonts::caption());
        SettingsFonts::makeSecondary(clearButton_);
        connect(clearButton_, &QPushButton::clicked, this, [this] {
            if (onRate_) {
                onRate_(std::nullopt);
            }
        });
        rating->addWidget(clearButton_);
    }
    rating->addStretch(1);
    column->addLayout(rating);

    // failure notice
    if (run_.errorMessage) {
        auto* notice = new QWidget(this);
        notice->setObjectName(QStringLiteral("modelExperimentRunError"));
        auto* noticeRow = new QHBoxLayout(notice);
        noticeRow->setContentsMargins(0, 0, 0, 0);
        noticeRow->setSpacing(6);
        auto* icon = new QLabel(notice);
        icon->setPixmap(SymbolIcon::tinted(QStringLiteral("exclamationmark.triangle"), ThemeColors::systemRed(), 12));
        // The icon is aligned to the top so that it stays beside the first line when the message
        // wraps.
        noticeRow->addWidget(icon, 0, Qt::AlignTop);
        errorLabel_ = new QLabel(*run_.errorMessage, notice);
        errorLabel_->setObjectName(QStringLiteral("modelExperimentRunErrorText"));
        errorLabel_->setAccessibleName(*run_.errorMessage);
        errorLabel_->setFont(SettingsFonts::caption());
        errorLabel_->setWordWrap(true);
        SettingsFonts::makeColored(
            errorLabel_, ThemeColors::readableOn(ThemeColors::systemRed(), palette().color(QPalette::Window)));
        noticeRow->addWidget(errorLabel_, 1);
        column->addWidget(notice);
    }

    // the answer
    const QString answer = run_.output.isEmpty() ? QStringLiteral("(empty)") : run_.output;
    // An empty output shows a placeholder in the label only; run() still returns the empty string.
    answerLabel_ = new RunCardAnswerLabel(answer, this);
    answerLabel_->setObjectName(QStringLiteral("modelExperimentRunAnswer"));
    answerLabel_->setAccessibleName(answer);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFixedPitch(true);
    mono.setPixelSize(12);
    answerLabel_->setFont(mono);
    answerLabel_->setWordWrap(true);
    // Plain text keeps markup in a model's answer visible as written; the default format would
    // guess and might render it as rich text.
    answerLabel_->setTextFormat(Qt::PlainText);
    answerLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    answerLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    answerLabel_->setContentsMargins(10, 10, 10, 10);
    answerLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addWidget(answerLabel_);
}

void ModelExperimentRunCard::paintEvent(QPaintEvent*)
{
    // A plain QWidget has no frame of its own, so the card's background and outline are drawn
    // here; the children paint over them.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, palette().color(QPalette::Button));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(path);
}

QString ModelExperimentRunCard::durationText(double seconds)
{
    // not a number compares false both ways: it must not reach the integer conversions below
    if (!std::isfinite(seconds) || seconds <= 0) {
        return QStringLiteral("not timed");
    }
    // 0.25 gives "250 ms"; 0.0004 rounds down to "0 ms", which still differs from "not timed".
    if (seconds < 1) {
        return QString::number(std::llround(seconds * 1000)) + QStringLiteral(" ms");
    }
    if (seconds < 60) {
        return QString::asprintf("%.1fs", seconds);
    }
    // 125.7 seconds give floor(2.095) = 2 and a rest of floor(5.7) = 5, so "2m 5s". Both parts
    // stay doubles, so a huge finite duration can't overflow an integer.
    const double minutes = std::floor(seconds / 60);
    const double rest = std::floor(std::fmod(seconds, 60));
    return QString::number(minutes, 'f', 0) + QStringLiteral("m ") + QString::number(rest, 'f', 0)
        + QStringLiteral("s");
}

QString ModelExperimentRunCard::tokenCountText(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" token") : QStringLiteral(" tokens"));
}

QString ModelExperimentRunCard::starHelpText(int n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" star") : QStringLiteral(" stars"));
}

std::optional<qint64> ModelExperimentRunCard::ratingAfterPressingStar(const std::optional<qint64>& rating, int n)
{
    // Pressing the star that is already the rating takes the rating back; without a rating the
    // comparison isn't reached and n is passed.
    if (rating && *rating == n) {
        return std::nullopt;
    }
    return n;
}
