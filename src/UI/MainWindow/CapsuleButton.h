#pragma once
#include <QPushButton>

// The home tab's orange capsule: the title in 12 pt medium, then a trailing symbol in 10 pt, both
// white, 12 px left and right and 5 above and below, on an orange capsule at the given opacity
// (paler while disabled), drawn opaque in a darker shade where the opacity would leave the white
// title under 4.5:1. The build row's button and the import row's buttons. Main thread.
class CapsuleButton : public QPushButton {
public:
    CapsuleButton(
        const QString& objectName, const QString& trailingSymbol, double opacity = 1.0, QWidget* parent = nullptr);

    void setTrailingSymbol(const QString& symbol);
    const QString& trailingSymbol() const { return symbol_; }
    void setFillOpacity(double opacity);
    double fillOpacity() const { return opacity_; }

private:
    void applyStyle();

    QString symbol_;
    double opacity_;
};
