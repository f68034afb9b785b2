/*
 * Keeps a tab's current content and a stack of earlier ones; navigate pushes and goBack pops, and
 * both end in setContent, which leaves the history alone.
 */
#include "App/MainWindow/OpenIndexTab.h"

OpenIndexTab::OpenIndexTab(NavTabContent content, QObject* parent)
    : QObject(parent)
    , id_(QUuid::createUuid())
    , content_(std::move(content))
{
}

void OpenIndexTab::setContent(NavTabContent content)
{
    content_ = std::move(content);
    Q_EMIT contentChanged();
}

void OpenIndexTab::navigate(NavTabContent to)
{
    history_.append(content_);
    // Listeners still see the old content here; the new one comes with contentChanged.
    Q_EMIT historyChanged();
    setContent(std::move(to));
}

void OpenIndexTab::goBack()
{
    if (history_.isEmpty()) {
        return;
    }
    NavTabContent previous = history_.takeLast();
    Q_EMIT historyChanged();
    setContent(std::move(previous));
}
