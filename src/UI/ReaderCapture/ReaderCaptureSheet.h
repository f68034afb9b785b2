#pragma once
#include "Reader/ReaderCapture.h"

#include <QDialog>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The sheet in which the user pastes the address of a web article and saves it as a reader note
// of the archive. It trims the address, refuses blank input and a second start while a capture
// runs, shows progress and the capture's error, and hands the saved note's path to `onSaved`
// (at most once, on the main thread, just before it closes itself).
//
// A window-modal dialog: the presenting window builds one per presentation with the archive
// folder of that moment and shows it with open(). While a capture runs the address cannot be
// edited; Cancel, Escape and the window's close button stop the capture (nothing is saved and
// `onSaved` is not called) and close the sheet. Main thread only.
class ReaderCaptureSheet : public QDialog {
    Q_OBJECT

public:
    using Capture = std::function<QFuture<ReaderCapture::Result>(
        const QString& urlString, const QString& archiveRoot, std::stop_token stop)>;

    // `capture` is what the sheet awaits: `ReaderCapture::capture` unless a test passes another.
    ReaderCaptureSheet(QString archiveRoot, std::function<void(const QString& fileURL)> onSaved, Capture capture = {},
        QWidget* parent = nullptr);

    bool isCapturing() const { return isCapturing_; }

    // Stops a running capture and closes the sheet.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void capture();
    void finishCapture(QFuture<ReaderCapture::Result> future);
    void updateControls();

    QString archiveRoot_;
    std::function<void(const QString&)> onSaved_;
    Capture capture_;
    bool isCapturing_ = false;
    // The running capture's stop; a new one for every capture, so that a stopped capture's late
    // end is told apart from the next one's.
    std::shared_ptr<std::stop_source> stop_;
    QString errorMessage_;

    QLineEdit* urlField_;
    QLabel* errorLine_;
    QPushButton* cancelButton_;
    QPushButton* saveButton_;
    QTimer* spinnerTimer_;
    int spinnerStep_ = 0;
};
