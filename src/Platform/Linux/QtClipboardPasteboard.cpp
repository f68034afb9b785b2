/*
 * Reads and writes one selection through Qt, and takes other applications' content from the
 * mirror's copy where a mirror runs. The reading methods first look at who owns the clipboard:
 * foreign content comes from that copy, the rest from Qt's data object under an OwnReadGuard. The
 * writing methods build a ServedMimeData, tell the mirror about the write and then hand the object
 * to Qt. Two shared counters join the halves: the guard raises one while this class reads, and the
 * data object counts a read as served only while that one is zero.
 */
#include "Platform/Linux/QtClipboardPasteboard.h"

#include "Platform/Linux/X11ClipboardMirror.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Counts every read that is not our own.
class ServedMimeData : public QMimeData {
public:
    // The counters are shared because Qt owns the data object once it is on the clipboard, and may
    // keep it after the pasteboard is gone.
    ServedMimeData(std::shared_ptr<std::atomic<quint64>> served, std::shared_ptr<std::atomic<int>> ownReads)
        : served_(std::move(served))
        , ownReads_(std::move(ownReads))
    {
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        // A request from another client and our own data() call both end here, so only the guard's
        // counter tells them apart.
        if (ownReads_->load() == 0) {
            served_->fetch_add(1);
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::shared_ptr<std::atomic<quint64>> served_;
    std::shared_ptr<std::atomic<int>> ownReads_;
};

// Must live as long as the read it covers. It counts rather than sets a flag, so guards may
// overlap: with two of them the counter goes 1, 2, 1, 0 and reads are counted again only at 0.
struct OwnReadGuard {
    explicit OwnReadGuard(std::atomic<int>& counter)
        : counter(counter)
    {
        counter.fetch_add(1);
    }
    ~OwnReadGuard() { counter.fetch_sub(1); }
    std::atomic<int>& counter;
};

// Null without a QGuiApplication, which QGuiApplication::clipboard() needs; callers then return
// nothing or do nothing.
QClipboard* clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr ? QGuiApplication::clipboard()
                                                                                   : nullptr;
}

} // namespace

QtClipboardPasteboard::QtClipboardPasteboard(int readBudgetMs, QClipboard::Mode mode)
    : readBudgetMs_(readBudgetMs)
    , mode_(mode)
    , servedReads_(std::make_shared<std::atomic<quint64>>(0))
    , ownReads_(std::make_shared<std::atomic<int>>(0))
{
    // The mirror follows CLIPBOARD; the primary selection is read directly.
    if (mode == QClipboard::Clipboard && clipboard() != nullptr
        && QGuiApplication::platformName() == QLatin1String("xcb")) {
        mirror_ = std::make_unique<X11ClipboardMirror>(readBudgetMs);
        // A mirror that did not start is dropped, so a non-null mirror_ is the only thing the
        // other methods have to test.
        if (!mirror_->isRunning()) {
            mirror_.reset();
        }
    }
}

QtClipboardPasteboard::~QtClipboardPasteboard() = default;

namespace {

// How long a save waits for a copy of another application's clipboard that is being read.
constexpr std::chrono::milliseconds copyWait(50);

} // namespace

bool QtClipboardPasteboard::isSelectionMetaTarget(const QString& format)
{
    return format == QLatin1String("TARGETS") || format == QLatin1String("MULTIPLE")
        || format == QLatin1String("TIMESTAMP") || format == QLatin1String("SAVE_TARGETS");
}

std::optional<QList<PasteboardService::Item>> QtClipboardPasteboard::items()
{
    QClipboard* board = clipboard();
    if (board == nullptr) {
        return std::nullopt;
    }
    if (mirror_ && !board->ownsClipboard()) {
        const auto copy = mirror_->copy(copyWait);
        // No copy in time, an owner that is not foreign and an empty copy all mean that there is
        // nothing to save.
        if (!copy || copy->owner != X11ClipboardMirror::Owner::foreign || copy->item.isEmpty()) {
            return std::nullopt;
        }
        return QList<Item> { copy->item };
    }
    OwnReadGuard guard(*ownReads_);
    const QMimeData* data = board->mimeData(mode_);
    if (data == nullptr) {
        return std::nullopt;
    }
    const QStringList formats = data->formats();
    if (formats.isEmpty()) {
        return std::nullopt;
    }
    // Checked only between formats: with 2000 ms and reads of 900 ms each, the third starts at
    // 1800 and ends at 2700, and the fourth is not begun. What was read by then is still returned.
    QDeadlineTimer deadline(readBudgetMs_);
    Item item;
    for (const QString& format : formats) {
        if (deadline.hasExpired()) {
            break;
        }
        // Qt's own image format stands for the image types it is made from, which are saved.
        if (isSelectionMetaTarget(format) || format.isEmpty() || format == QLatin1String("application/x-qt-image")) {
            continue;
        }
        const QByteArray bytes = data->data(format);
        // A null array means that no data came for the format; an empty one that is not null is
        // kept as zero bytes.
        if (!bytes.isNull()) {
            item.append({ format, bytes });
        }
    }
    return QList<Item> { item };
}

void QtClipboardPasteboard::clearContents()
{
    if (QClipboard* board = clipboard()) {
        board->clear(mode_);
    }
}

void QtClipboardPasteboard::setString(const QString& text)
{
    QClipboard* board = clipboard();
    if (board == nullptr) {
        return;
    }
    auto* data = new ServedMimeData(servedReads_, ownReads_);
    data->setText(text);
    if (mirror_) {
        // Noted before setMimeData(), so that the note is in place when the change of owner
        // reaches the mirror.
        mirror_->noteOwnWrite();
    }
    board->setMimeData(data, mode_);
}

std::optional<QString> QtClipboardPasteboard::string()
{
    QClipboard* board = clipboard();
    if (board == nullptr) {
        return std::nullopt;
    }
    if (mirror_ && !board->ownsClipboard()) {
        const auto copy = mirror_->copy(copyWait);
        if (!copy || copy->owner != X11ClipboardMirror::Owner::foreign) {
            return std::nullopt;
        }
        for (const auto& [type, bytes] : copy->item) {
            // The bytes are taken as UTF-8. A copy without this type, such as an image alone,
            // gives no string rather than an empty one.
            if (type == QLatin1String("text/plain")) {
                return QString::fromUtf8(bytes);
            }
        }
        return std::nullopt;
    }
    OwnReadGuard guard(*ownReads_);
    const QMimeData* data = board->mimeData(mode_);
    if (data == nullptr || !data->hasText()) {
        return std::nullopt;
    }
    return data->text();
}

void QtClipboardPasteboard::writeItems(const QList<Item>& items)
{
    QClipboard* board = clipboard();
    if (board == nullptr) {
        return;
    }
    // The X11 clipboard holds one item: the items' representations go into it in order, the
    // first of a type winning.
    auto* data = new ServedMimeData(servedReads_, ownReads_);
    for (const Item& item : items) {
        for (const auto& [type, bytes] : item) {
            // With text/plain in two items the first one's bytes stay, while a text/html found
            // only in the second is still added.
            if (!data->hasFormat(type)) {
                data->setData(type, bytes);
            }
        }
    }
    if (mirror_) {
        mirror_->noteOwnWrite();
    }
    board->setMimeData(data, mode_);
}

quint64 QtClipboardPasteboard::servedReadCount() const
{
    // The total over all data objects this pasteboard has made, not just the one on the clipboard
    // now.
    return servedReads_->load();
}
