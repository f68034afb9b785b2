/*
 * Holds the clipboard as a plain list that a test can fill or inspect through `contents`; the
 * overrides read and replace that same list. Writes also append to `log`, so a test can check both
 * the final state and the order of writes.
 */
#pragma once
#include "Platform/PasteboardService.h"

#include <QStringList>

// A clipboard in memory. `servedReads` is what servedReadCount() answers (a test raises it to
// play a target reading the clipboard); `log` records each write.
class FakePasteboard : public PasteboardService {
public:
    QList<Item> contents;
    bool unreadable = false;
    quint64 servedReads = 0;
    QStringList log;

    std::optional<QList<Item>> items() override
    {
        // An empty clipboard and an unreadable one give the same nullopt, so a caller gets no
        // empty list from here.
        if (unreadable || contents.isEmpty()) {
            return std::nullopt;
        }
        return contents;
    }
    void clearContents() override
    {
        contents.clear();
        log << QStringLiteral("clear");
    }
    void setString(const QString& text) override
    {
        contents = { Item { { QStringLiteral("text/plain"), text.toUtf8() } } };
        log << QStringLiteral("setString:") + text;
    }
    std::optional<QString> string() override
    {
        // The first text/plain entry in item order wins; text in later items is ignored.
        for (const Item& item : std::as_const(contents)) {
            for (const auto& [type, data] : item) {
                if (type == QLatin1String("text/plain")) {
                    return QString::fromUtf8(data);
                }
            }
        }
        return std::nullopt;
    }
    void writeItems(const QList<Item>& items) override
    {
        contents = items;
        log << QStringLiteral("writeItems");
    }
    quint64 servedReadCount() const override { return servedReads; }
};
