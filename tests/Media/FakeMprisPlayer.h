/*
 * Puts a small player on the session bus and records what it is told to do. One class holds the
 * state and answers the bus; the other owns it together with the thread, the connection and the
 * service name. Bus calls run on the player's thread while the test reads from its own, so state
 * and call list share a mutex.
 */
#pragma once
// A media player on the session bus (MPRIS), served from a thread of its own so that callers on
// the main thread may wait for its answers.
#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

// The interface name and the capitalised slots form the bus contract: slots are exported under
// their C++ names, so renaming one breaks the call.
class FakeMprisPlayerObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
public:
    explicit FakeMprisPlayerObject(QString status)
        : status_(std::move(status))
    {
    }
    QString playbackStatus() const
    {
        QMutexLocker lock(&mutex_);
        return status_;
    }
    QStringList calls() const
    {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
public Q_SLOTS:
    void Pause()
    {
        QMutexLocker lock(&mutex_);
        // Call and status change under one lock, so a test that sees "Paused" also finds the call
        // in the list.
        calls_ << QStringLiteral("Pause");
        status_ = QStringLiteral("Paused");
    }
    void Play()
    {
        QMutexLocker lock(&mutex_);
        calls_ << QStringLiteral("Play");
        status_ = QStringLiteral("Playing");
    }

private:
    mutable QMutex mutex_;
    QString status_;
    QStringList calls_;
};

class FakeMprisPlayer {
public:
    FakeMprisPlayer(const QString& name, const QString& status)
        : connectionName_(QStringLiteral("fake-mpris-") + name)
        , serviceName_(QStringLiteral("org.mpris.MediaPlayer2.") + name)
        , object_(new FakeMprisPlayerObject(status))
    {
        thread_.start();
        // Works only because the object has no parent.
        object_->moveToThread(&thread_);
        // The name must differ per player, since connecting again under a used name returns the
        // existing connection.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
        bus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), object_,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        // Comes after the object is registered, so whoever finds the name can already reach the
        // player.
        registered_ = bus.registerService(serviceName_);
    }
    ~FakeMprisPlayer()
    {
        QDBusConnection bus(connectionName_);
        bus.unregisterService(serviceName_);
        bus.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
        QDBusConnection::disconnectFromBus(connectionName_);
        QMetaObject::invokeMethod(object_, &QObject::deleteLater);
        thread_.quit();
        // Destroying a running QThread aborts the program, so its end is awaited before the
        // members go.
        thread_.wait();
    }
    bool registered() const { return registered_; }
    const QString& serviceName() const { return serviceName_; }
    QString status() const { return object_->playbackStatus(); }
    QStringList calls() const { return object_->calls(); }

private:
    QString connectionName_;
    QString serviceName_;
    QThread thread_;
    FakeMprisPlayerObject* object_;
    bool registered_ = false;
};
