#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The system clipboard as the text paster uses it: save every representation, write a plain
// string, put saved representations back, and tell whether another application has read what
// we wrote (on X11 the owner must keep serving the selection until the target has read it).
//
// Types are MIME types ("text/plain", "text/html", "image/png", ...). Main thread only.
class PasteboardService {
public:
    // One clipboard item: its representations in the clipboard's own order.
    using Item = QList<std::pair<QString, QByteArray>>;

    virtual ~PasteboardService() = default;

    // Every item with every representation that could be read (each format once, within a
    // bounded time); nullopt when the clipboard holds nothing or cannot be read.
    virtual std::optional<QList<Item>> items() = 0;
    // Empties the clipboard.
    virtual void clearContents() = 0;
    // Puts `text` on the clipboard as plain text (one item).
    virtual void setString(const QString& text) = 0;
    // The clipboard's plain text; nullopt when it holds none.
    virtual std::optional<QString> string() = 0;
    // Replaces the clipboard with these items, in this order, in one write.
    virtual void writeItems(const QList<Item>& items) = 0;
    // How many times another application has read data that this process put on the
    // clipboard. Rises while a paste target reads the clipboard.
    virtual quint64 servedReadCount() const = 0;
};
