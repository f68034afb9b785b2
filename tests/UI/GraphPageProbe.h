#pragma once
// What the relationship graph's page draws, read through its own script, and the desktop points
// of its nodes and elements, for tests that click them with the real pointer.
#include "UI/MainWindow/SecondBrainGraphWebView.h"
#include "support/EventLoop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPoint>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace graphpage {

// A JavaScript string literal of the text.
inline QString jsString(const QString& text)
{
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

// The value of a script run in the view's page.
inline QVariant evaluate(SecondBrainGraphWebView& view, const QString& script)
{
    using namespace std::chrono_literals;
    auto result = std::make_shared<std::optional<QVariant>>();
    view.runJavaScript(script, [result](const QVariant& value) { *result = value; });
    EXPECT_TRUE(spinUntil([result] { return result->has_value(); })) << script.toStdString();
    return result->value_or(QVariant());
}

// A graph instance exists and its layout has stopped.
inline bool isSettled(SecondBrainGraphWebView& view)
{
    return evaluate(view,
        QStringLiteral("!!window.secondBrainGraphInstance && !!window.secondBrainGraphInstance()"
                       " && !window.secondBrainGraphLayoutRunning()"))
        .toBool();
}

// A script expression of the drawn node with that label.
inline QString node(const QString& label)
{
    return u"window.secondBrainGraphInstance().nodes().filter(function (n) { return n.data('label') === "
        + jsString(label) + u"; })[0]";
}

// The desktop point of a page position ([x, y] in CSS pixels from the view's top left).
inline QPoint global(const SecondBrainGraphWebView& view, const QVariant& pagePoint)
{
    const QVariantList xy = pagePoint.toList();
    return view.mapToGlobal(QPoint(qRound(xy.value(0).toDouble()), qRound(xy.value(1).toDouble())));
}
inline QPoint nodeCentre(SecondBrainGraphWebView& view, const QString& label)
{
    return global(view,
        evaluate(view, u"(function () { var p = " + node(label) + u".renderedPosition(); return [p.x, p.y]; })()"));
}
inline QPoint elementCentre(SecondBrainGraphWebView& view, const QString& elementID)
{
    return global(view,
        evaluate(view,
            u"(function () { var r = document.getElementById(" + jsString(elementID)
                + u").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()"));
}
inline bool inspectorShown(SecondBrainGraphWebView& view)
{
    return evaluate(view, QStringLiteral("document.getElementById('inspector').classList.contains('visible')"))
        .toBool();
}

} // namespace graphpage
