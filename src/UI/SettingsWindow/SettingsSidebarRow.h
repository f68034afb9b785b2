#pragma once
#include "App/SettingsWindow/SettingsSection.h"

#include <QAbstractButton>

class QLabel;

// One page of the settings sidebar: the page's symbol (18 wide), its title (body, medium) and
// subtitle (caption, secondary, at most two lines). The whole row is the button. A selected row is
// filled with the theme's selection colour and outlined with its separator, with rounded corners
// unless the theme is square.
class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT

public:
    SettingsSidebarRow(SettingsSection section, QWidget* parent = nullptr);

    SettingsSection section() const { return section_; }
    bool isSelectedRow() const { return isSelectedRow_; }
    double cornerRadius() const { return cornerRadius_; }
    // The selection and the theme's colours and corner radius.
    void showSelection(bool selected, const QColor& fill, const QColor& stroke, double cornerRadius);
    // The symbol in the theme's text colour.
    void setSymbolColor(const QColor& color);
    QLabel* symbolLabel() const { return symbol_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

    QSize sizeHint() const override;
    // A wrapped subtitle needs more height in a narrow row.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsSection section_;
    bool isSelectedRow_ = false;
    QColor fill_;
    QColor stroke_;
    double cornerRadius_ = 12;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
};
