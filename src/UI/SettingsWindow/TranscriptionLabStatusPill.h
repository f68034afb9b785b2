#pragma once
#include <QColor>
#include <QWidget>

// A small capsule badge: a symbol and a one-line title, both in `tint`, on the tint at 12 %.
class TranscriptionLabStatusPill : public QWidget {
    Q_OBJECT

public:
    TranscriptionLabStatusPill(QString title, QString systemImage, QColor tint, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QString& systemImage() const { return systemImage_; }
    const QColor& tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString systemImage_;
    QColor tint_;
};
