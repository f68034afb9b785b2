/*
 * Builds the empty state in one pass and returns a plain widget. No state is kept, so a caller
 * that wants one of the parts later finds it by its object name.
 */
#include "UI/SettingsWindow/TranscriptionLabEmptyView.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget* TranscriptionLabEmptyView::make(const QString& prefix, const QString& symbol, const QString& title,
    const QString& description, int minimumHeight, QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(prefix + QStringLiteral("EmptyView"));
    view->setAccessibleName(title);
    view->setMinimumHeight(minimumHeight);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(view);
    column->setSpacing(8);
    // This stretch and the equal one after the description share the spare height, which keeps the
    // block in the middle of a tall page.
    column->addStretch(1);
    auto* icon = new QLabel(view);
    icon->setObjectName(prefix + QStringLiteral("EmptySymbol"));
    SymbolIcon::describe(icon, symbol);
    // The colour is baked into the pixmap here, so a later palette change does not reach the
    // symbol.
    QColor secondary = view->palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    icon->setPixmap(SymbolIcon::tinted(symbol, secondary, 40));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, view);
    heading->setObjectName(prefix + QStringLiteral("EmptyTitle"));
    heading->setAccessibleName(title);
    heading->setFont(SettingsFonts::title3(QFont::DemiBold));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* text = new QLabel(description, view);
    text->setObjectName(prefix + QStringLiteral("EmptyDescription"));
    text->setAccessibleName(description);
    text->setFont(SettingsFonts::callout());
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    SettingsFonts::makeSecondary(text);
    // Added without an alignment flag, so the label takes the full column width to wrap in; its
    // own alignment centres the lines.
    column->addWidget(text);
    column->addStretch(1);
    return view;
}
