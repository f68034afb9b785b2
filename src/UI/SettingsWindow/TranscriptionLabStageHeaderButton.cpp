/*
 * Builds a button out of a row of child widgets, which draw the visible content while the button
 * itself paints only a focus frame. A click runs through Qt's clicked signal to the action
 * closure; showing another state takes a new button.
 */
#include "UI/SettingsWindow/TranscriptionLabStageHeaderButton.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

TranscriptionLabStageHeaderButton::TranscriptionLabStageHeaderButton(
    QString title, bool isExpanded, QWidget* summary, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , isExpanded_(isExpanded)
    , summary_(summary)
    , action_(std::move(action))
{
    setObjectName(QStringLiteral("stageHeader"));
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Tab reaches the header but a mouse click does not focus it, so clicking brings up no focus
    // frame.
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    chevron_ = new QLabel(this);
    chevron_->setObjectName(QStringLiteral("stageHeaderChevron"));
    SymbolIcon::describe(chevron_, isExpanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    // The symbol to draw is read back from the label's accessible name, so that name must be set
    // first.
    chevron_->setPixmap(SymbolIcon::tinted(chevron_->accessibleName(), secondary, 12));
    chevron_->setFixedWidth(12);
    row->addWidget(chevron_);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("stageHeaderTitle"));
    titleLabel->setFont(SettingsFonts::title3(QFont::DemiBold));
    row->addWidget(titleLabel);
    if (summary_ != nullptr) {
        // The header becomes the summary's parent and deletes it along with itself, unless the
        // summary is given another parent before that.
        summary_->setParent(this);
        summary_->setFont(SettingsFonts::caption());
        SettingsFonts::makeSecondary(summary_);
        // the whole rectangle is the button's: clicks on the summary reach it
        summary_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(summary_);
    }
    row->addStretch(1);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            action_();
        }
    });
}

QSize TranscriptionLabStageHeaderButton::sizeHint() const
{
    return layout()->sizeHint();
}

// The title set with setText is not drawn here; the label in the row shows it.
void TranscriptionLabStageHeaderButton::paintEvent(QPaintEvent*)
{
    if (!hasFocus()) {
        return;
    }
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}
