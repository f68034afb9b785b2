#pragma once
#include <QLabel>

// A word-wrapped note that asks for a line length of its own: its text's width up to
// `lineWidth`, and the height its wrapped lines need at that width. A plain wrapped label in a
// leading-aligned column inside a scroll area is given the height of its first layout's guess,
// which cuts its later lines.
class WrappingLabel : public QLabel {
public:
    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);

    static constexpr int lineWidth = 540;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
};
