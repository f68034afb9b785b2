#pragma once
#include "QA/QAEvent.h"

#include <QList>
#include <QObject>

// The events of the ask panel's current run, oldest first, for its trace. Every change
// announces itself through `eventsChanged`, a clear of an empty list included (the views redraw
// on it). Lives as long as the panel; main thread.
class QATranscript : public QObject {
    Q_OBJECT

public:
    explicit QATranscript(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    const QList<QAEvent>& events() const { return events_; }
    void append(const QAEvent& event);
    void clear();

Q_SIGNALS:
    void eventsChanged();

private:
    QList<QAEvent> events_;
};
