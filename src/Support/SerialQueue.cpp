#include "Support/SerialQueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include <future>

#include <pthread.h>

SerialQueue::SerialQueue(QString label)
    : label_(std::move(label))
{
    thread_.setObjectName(label_);
    context_ = new QObject;
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::started, context_, [label = label_] {
        QString name = label;
        if (name.startsWith(QLatin1String("VorntSaffel."))) {
            name = name.mid(12);
        }
        QByteArray bytes = name.toUtf8().left(15);
        pthread_setname_np(pthread_self(), bytes.constData());
    });
    thread_.start();
}

SerialQueue::~SerialQueue()
{
    // The quit is queued behind every task already posted, so they all run first.
    QMetaObject::invokeMethod(
        context_, [this] { thread_.quit(); }, Qt::QueuedConnection);
    // Once the application object is gone no thread gets its events (the queued quit and tasks
    // included): a queue ended then, from the pool that the application's end waits for, quits
    // its thread itself.
    while (!thread_.wait(QDeadlineTimer(50))) {
        if (QCoreApplication::instance() == nullptr) {
            thread_.quit();
        }
    }
    delete context_; // its thread has ended: deleting it from here is safe
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == &thread_;
}

void SerialQueue::async(Task task)
{
    auto shared = std::make_shared<Task>(std::move(task));
    QMetaObject::invokeMethod(
        context_, [shared] { (*shared)(); }, Qt::QueuedConnection);
}

bool SerialQueue::sync(Task task)
{
    if (isCurrent()) {
        qWarning("SerialQueue %s: sync called from inside the queue", qPrintable(label_));
        return false;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&task, &done] {
        task();
        done.set_value();
    });
    finished.wait();
    return true;
}
