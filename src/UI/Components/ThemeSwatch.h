#pragma once
#include "App/AppTheme.h"

#include <QAbstractButton>

#include <functional>

// One choice of the theme picker: a button that previews the theme (its backdrop gradient with an
// accent dot, a text bar and an accent strip along the bottom), its title and a subtitle of at
// most two lines, 150 wide. Square everywhere for "windows95"; a selected swatch has a 2-px
// accent border, an unselected one a 1-px separator line. Pressing it runs onSelect.
class ThemeSwatch : public QAbstractButton {
    Q_OBJECT

public:
    // The theme-dependent shapes.
    struct Metrics {
        double outerCornerRadius = 10;
        double outerFillOpacity = 0.45;
        double previewCornerRadius = 8;
        double barCornerRadius = 3;
        double stripHeight = 5;
    };
    static Metrics metrics(AppThemeID theme);

    static constexpr int swatchWidth = 150;
    static constexpr int padding = 10;
    static constexpr int previewHeight = 54;

    ThemeSwatch(
        AppThemeID theme, const QString& title, const QString& subtitle, bool isSelected, QWidget* parent = nullptr);

    std::function<void()> onSelect;

    AppThemeID theme() const { return theme_; }
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    // The preview's rectangle inside the swatch.
    QRect previewRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int titleHeight() const;
    int subtitleHeight() const;

    AppThemeID theme_;
    QString title_;
    QString subtitle_;
    bool isSelected_ = false;
};
