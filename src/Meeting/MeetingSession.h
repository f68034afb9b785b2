#pragma once
#include <QFuture>
#include <QObject>

// A meeting recording as the application object sees it: whether it is starting, recording or
// draining, and the request to end it. The recording itself comes with the meeting work.
class MeetingSession : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isStarting() const = 0;
    virtual bool isActive() const = 0;
    virtual bool isDraining() const = 0;
    // Ends the meeting recording; finishes when it has ended.
    virtual QFuture<void> stop() = 0;
};
