#pragma once
#include <QString>
#include <QWidget>

// The mascot of the voice chat, `size` pixels square: the picture "vornt-saffel-character"
// (`AppArtwork::mascot`) fitted into the square, else the mascot emoji (a chipmunk, with the emoji
// presentation selector) drawn as text at 0.7 × size. Mouse events pass through to the widget
// below (a button that holds the logo). Main thread.
class SaffelLogo : public QWidget {
public:
    // U+1F43F CHIPMUNK, U+FE0F.
    static inline const QString emoji = QStringLiteral("\U0001F43F\uFE0F");

    explicit SaffelLogo(int size, QWidget* parent = nullptr);

    int logoSize() const { return size_; }
    // Whether the picture is drawn (false: the emoji).
    bool drawsImage() const;
    // The emoji's font size in pixels: 0.7 × size.
    int emojiPixelSize() const;

    QSize sizeHint() const override { return { size_, size_ }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
};
