#pragma once
// A file manager for the tests: `org.freedesktop.FileManager1` at /org/freedesktop/FileManager1
// on a session-bus connection of its own (so that its calls travel through the bus like another
// program's), owning the bus name given (a test-unique name, so that parallel runs do not meet).
// It records each ShowItems call. `DesktopOpenRecorder` takes the place of the desktop's handler
// for an address scheme (QDesktopServices), recording every address handed over instead.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

class FakeFileManagerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FakeFileManagerAdaptor(QObject* parent)
        : QDBusAbstractAdaptor(parent)
    {
    }

    // Each call's URIs.
    QList<QStringList> shownItems;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shownItems << uris; }
    void ShowFolders(const QStringList&, const QString&) { }
    void ShowItemProperties(const QStringList&, const QString&) { }
};

class FakeFileManager {
public:
    // A name of this test's own, e.g. "org.freedesktop.FileManager1.test<uuid>".
    static QString uniqueServiceName()
    {
        return QStringLiteral("org.freedesktop.FileManager1.test") + QUuid::createUuid().toString(QUuid::Id128);
    }

    explicit FakeFileManager(QString serviceName)
        : serviceName_(std::move(serviceName))
        , connectionName_(QStringLiteral("fakeFileManager") + QUuid::createUuid().toString(QUuid::Id128))
        , connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_))
        , adaptor_(new FakeFileManagerAdaptor(&root_))
    {
        registered_ = connection_.isConnected()
            && connection_.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &root_)
            && connection_.registerService(serviceName_);
    }
    ~FakeFileManager()
    {
        connection_.unregisterService(serviceName_);
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    bool isRegistered() const { return registered_; }
    const QString& serviceName() const { return serviceName_; }
    const QList<QStringList>& shownItems() const { return adaptor_->shownItems; }

private:
    QString serviceName_;
    QString connectionName_;
    QDBusConnection connection_;
    QObject root_;
    FakeFileManagerAdaptor* adaptor_;
    bool registered_ = false;
};

// While it lives, addresses of `scheme` handed to the desktop are recorded here, not opened.
class DesktopOpenRecorder : public QObject {
    Q_OBJECT

public:
    explicit DesktopOpenRecorder(QString scheme = QStringLiteral("file"))
        : scheme_(std::move(scheme))
    {
        QDesktopServices::setUrlHandler(scheme_, this, "open");
    }
    ~DesktopOpenRecorder() override { QDesktopServices::unsetUrlHandler(scheme_); }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }

private:
    QString scheme_;
};
