#pragma once
#include "UI/MainWindow/TabChip.h"

#include <memory>

class OpenIndexTab;
class QLabel;

// An index tab's chip: the picture its content names (orange while active), the content's title
// and a close button; both follow the tab as it navigates. Main thread.
class IndexTabView : public TabChip {
public:
    explicit IndexTabView(std::shared_ptr<OpenIndexTab> tab, QWidget* parent = nullptr);

    const std::shared_ptr<OpenIndexTab>& tab() const { return tab_; }

protected:
    void activeChanged() override;

private:
    void follow();

    std::shared_ptr<OpenIndexTab> tab_;
    QLabel* picture_;
};
