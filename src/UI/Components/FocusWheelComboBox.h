#pragma once
#include <QComboBox>

// A picker that a passing mouse wheel leaves alone: it takes focus by click or Tab only, and a
// wheel over it while it has no focus goes on to the page around it (which scrolls), as in
// well-kept KDE applications. Once focused, the wheel steps through its entries as usual.
class FocusWheelComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit FocusWheelComboBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
