#pragma once
// Today's calendar section alone in a plain window: the real calendar service over a fake
// keyring with Google's endpoints on 127.0.0.1 (the recorded calendar list, every calendar serving
// the recorded events list), the clock and the time zone at the fixture's day (2015-05-07, 08:58 in
// Los Angeles), a window state of a throw-away home and a recording workspace.
#include "App/MainWindow/MeetingWindowState.h"
#include "Calendar/CalendarTestHarness.h"
#include "Meeting/NoteDateFormatter.h"
#include "UI/MainWindow/TodayCalendarSection.h"
#include "support/EventLoop.h"
#include "support/FakeWorkspaceService.h"
#include "support/ScopedHome.h"
#include "support/ScopedTimeZone.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>

namespace calendarsection {

using calendarfixture::eventsPath;
using calendarfixture::listedCalendars;
using calendarfixture::listPath;

struct Rig : CalendarTestHarness {
    ScopedHome home;
    ScopedTimeZone zone { "America/Los_Angeles" };
    MeetingWindowState state;
    FakeWorkspaceService workspace;
    QDateTime clock = QDateTime(QDate(2015, 5, 7), QTime(15, 58), Qt::UTC);
    std::unique_ptr<QWidget> window;
    TodayCalendarSection* section = nullptr;

    Rig() { serveFixtureDay(); }
    ~Rig() { window.reset(); }

    void unconfigure()
    {
        environment.clientID = QStringLiteral("YOUR_CLIENT_ID");
        environment.clientSecret = QStringLiteral("YOUR_CLIENT_SECRET");
    }

    // The section in a window 560 wide, shown and active; rows in the US short time style.
    TodayCalendarSection& show(const QString& timeLocale = QStringLiteral("en_US"))
    {
        using namespace std::chrono_literals;
        make();
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("todayCalendarTestWindow"));
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(24, 16, 24, 16);
        section = new TodayCalendarSection(state, *service, workspace);
        section->setClock([this] { return clock; });
        section->setShortTime(NoteDateFormatter::forLocale(timeLocale).endText);
        column->addWidget(section);
        column->addStretch(1);
        window->resize(608, 560);
        window->show();
        window->raise();
        window->activateWindow();
        EXPECT_TRUE(spinUntil([this] {
            return window->windowHandle() && window->windowHandle()->isExposed() && window->isActiveWindow();
        }));
        return *section;
    }

    bool load(bool userInitiated = false)
    {
        using namespace std::chrono_literals;
        bool finished = false;
        section->loadTodayEvents(userInitiated, [&finished] { finished = true; });
        const bool loaded = spinUntil([&finished] { return finished; }, 20s);
        drainEvents();
        return loaded;
    }

    template <class T = QWidget> T* find(const QString& name) const { return section->findChild<T*>(name); }

    // The list top to bottom: a row's title, "now" for the now line, "—" for a divider.
    QStringList listShown() const
    {
        QStringList lines;
        QWidget* list = find(QStringLiteral("calendarEventsList"));
        if (list == nullptr) {
            return lines;
        }
        for (int i = 0; i < list->layout()->count(); ++i) {
            QWidget* item = list->layout()->itemAt(i)->widget();
            if (item->objectName() == QStringLiteral("calendarEventRow")) {
                lines << item->accessibleName();
            } else if (item->objectName() == QStringLiteral("calendarNowLine")) {
                lines << QStringLiteral("now");
            } else {
                lines << QStringLiteral("—");
            }
        }
        return lines;
    }
    // The row showing that title.
    QWidget* row(const QString& title) const
    {
        for (QWidget* candidate : section->findChildren<QWidget*>(QStringLiteral("calendarEventRow"))) {
            if (candidate->accessibleName() == title) {
                return candidate;
            }
        }
        return nullptr;
    }
};

} // namespace calendarsection
