#pragma once
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// The question asked before an action starts a large model download: "Download <model>?", with
// the download's size and what the model is then used for, and the buttons "Download" and
// "Cancel" (the default and the Escape answer). Window-modal on `parent`'s window and not waited
// for: the window's event loop keeps running. `onDownload` runs only when "Download" was
// clicked, `onClosed` after either answer (also a close by the window manager). The box deletes
// itself once closed. Object names: "modelDownloadConfirmation" and its buttons
// "modelDownloadConfirm" and "modelDownloadCancel". Main thread.
struct ModelDownloadQuestion {
    // "Download <model>?"
    static QString title(const QString& modelName);
    // "<size> will be downloaded from the model hub. Vornt Saffel then uses this model <use>"
    static QString detail(const QString& sizeDescription, const QString& use);

    static QMessageBox* ask(QWidget* parent, const QString& modelName, const QString& sizeDescription,
        const QString& use, std::function<void()> onDownload, std::function<void()> onClosed = {});
};
