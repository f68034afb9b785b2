#pragma once
#include "UI/MainWindow/TabChip.h"

class QLabel;

// The Home chip: "house.fill" in orange while active, "house" otherwise, the text "Home", the
// tooltip "Home", no close button. Main thread.
class HomeTabView : public TabChip {
public:
    explicit HomeTabView(QWidget* parent = nullptr);

protected:
    void activeChanged() override;

private:
    QLabel* picture_;
};
