#pragma once
#include "App/MainWindow/NavTabContent.h"

#include <QList>
#include <QObject>
#include <QUuid>

// A browser-like tab of the main window: what it shows now and the earlier contents, most recent
// last. Going forward pushes the current content (without a limit and without comparing it to the
// new one); going back pops it. There is no forward list. Main thread.
class OpenIndexTab : public QObject {
    Q_OBJECT

public:
    explicit OpenIndexTab(NavTabContent content, QObject* parent = nullptr);

    const QUuid& id() const { return id_; }
    const NavTabContent& content() const { return content_; }
    void setContent(NavTabContent content);
    const QList<NavTabContent>& history() const { return history_; }

    void navigate(NavTabContent to);
    // Back to the previous content; nothing with an empty history.
    void goBack();
    bool canGoBack() const { return !history_.isEmpty(); }

Q_SIGNALS:
    void contentChanged();
    void historyChanged();

private:
    QUuid id_;
    NavTabContent content_;
    QList<NavTabContent> history_;
};
