#include "Support/BackgroundWork.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

QThreadPool* BackgroundWork::pool()
{
    static QMutex mutex;
    static QPointer<QThreadPool> instance;
    QMutexLocker lock(&mutex);
    if (instance.isNull()) {
        QCoreApplication* application = QCoreApplication::instance();
        // (a parent only from its own thread: a pool first asked for by a worker lives on)
        QObject* parent = application && application->thread() == QThread::currentThread() ? application : nullptr;
        instance = new QThreadPool(parent);
        instance->setObjectName(QStringLiteral("background work"));
        instance->setMaxThreadCount(std::max(QThread::idealThreadCount(), leastThreads));
    }
    return instance.data();
}
