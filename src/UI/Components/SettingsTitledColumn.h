#pragma once
#include <QFont>
#include <QVBoxLayout>
#include <QWidget>

class QLabel;

// A title over a column of controls, leading-aligned: what a settings card and a settings field
// share (they differ in the title's style and the spacing).
class SettingsTitledColumn : public QWidget {
    Q_OBJECT

public:
    SettingsTitledColumn(const QString& title, const QFont& titleFont, int spacing, const QString& objectName,
        QWidget* parent = nullptr);

    // The content's column: controls stand in it top to bottom.
    QVBoxLayout* contentLayout() const { return content_; }
    void addWidget(QWidget* widget);
    QLabel* titleLabel() const { return title_; }

private:
    QLabel* title_ = nullptr;
    QVBoxLayout* content_ = nullptr;
};
