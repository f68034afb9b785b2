#pragma once
#include <QUuid>

// What the main window's centre shows: a meeting tab, an index tab (each by its id) or the home
// view. Equal when the case and the id are. A value; any thread.
struct MeetingSurface {
    enum class Case { home, tab, indexTab };

    Case kind = Case::home;
    QUuid id;

    static MeetingSurface home() { return {}; }
    static MeetingSurface tab(const QUuid& id) { return { Case::tab, id }; }
    static MeetingSurface indexTab(const QUuid& id) { return { Case::indexTab, id }; }

    bool isTab(const QUuid& tabID) const { return kind == Case::tab && id == tabID; }
    bool isIndexTab(const QUuid& tabID) const { return kind == Case::indexTab && id == tabID; }

    friend bool operator==(const MeetingSurface&, const MeetingSurface&) = default;
};
