/*
 * Turns a finished network reply into a status with its body, or into a failure text, and delivers
 * it by callback.
 */
#include "Support/HttpAnswer.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

HttpAnswer HttpAnswer::of(QNetworkReply& reply)
{
    HttpAnswer answer;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        answer.status = status.toInt();
        answer.body = reply.readAll();
    }
    const bool httpStatusError = answer.status && *answer.status != 200;
    if (reply.error() != QNetworkReply::NoError && !httpStatusError) {
        answer.status.reset();
        answer.failure = reply.errorString();
    }
    return answer;
}

void HttpAnswer::whenFinished(QNetworkReply* reply, std::function<void(HttpAnswer)> done)
{
    // The reply is also the context object, so destroying it drops the callback; deleteLater waits
    // for the event loop, so of can still read it.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        done(of(*reply));
    });
}
