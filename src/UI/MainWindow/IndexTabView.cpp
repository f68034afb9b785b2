/*
 * Shows one open index tab as a chip that shares ownership of the tab and reads title and picture
 * anew from its current content each time the tab reports a change.
 */
#include "UI/MainWindow/IndexTabView.h"

#include "App/MainWindow/OpenIndexTab.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>

IndexTabView::IndexTabView(std::shared_ptr<OpenIndexTab> tab, QWidget* parent)
    : TabChip(QStringLiteral("indexTab"), true, parent)
    , tab_(std::move(tab))
    , picture_(new QLabel)
{
    picture_->setObjectName(QStringLiteral("tabPicture"));
    row()->insertWidget(0, picture_);
    connect(tab_.get(), &OpenIndexTab::contentChanged, this, &IndexTabView::follow);
    follow();
}

void IndexTabView::activeChanged()
{
    if (picture_ == nullptr || !tab_) {
        return;
    }
    const QColor tint = isActive() ? ThemeColors::systemOrange() : palette().color(QPalette::PlaceholderText);
    picture_->setPixmap(SymbolIcon::tinted(tab_->content().iconSystemName(), tint, 10));
}

void IndexTabView::follow()
{
    // The picture is redrawn along with the title, as the new content may name another symbol.
    setTitle(tab_->content().title());
    activeChanged();
}
