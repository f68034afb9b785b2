#pragma once
#include <QObject>

class QDialog;
class QPushButton;
class QWidget;

// Return (and the keypad's Enter) presses buttons everywhere in the app, as Qt's dialogs do it
// only inside a QDialog and only for auto-default buttons:
// - a focused push button takes Return as it takes Space (its click, with the pressed look);
// - otherwise Return that no widget took reaches the window, which clicks its shown, enabled
//   default push button; a QDialog does that itself, and Return typed into a text field (which
//   may take it on its own) presses nothing here.
// One application event filter, installed once; the windows need nothing of their own. Main thread.
class ReturnKeyButtons : public QObject {
    Q_OBJECT

public:
    // Installs the filter on the application; later calls do nothing.
    static void install();
    static bool isInstalled();

    // The shown, enabled default push button of `window` (outside nested dialogs); none without one.
    static QPushButton* defaultButton(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ReturnKeyButtons(QObject* parent);
};
