/*
 * Builds the question box, wires its single finished signal to the caller's two callbacks and
 * opens it without blocking. The caller gets the box back at once, before any answer, and must not
 * keep a plain pointer to it, as the box is deleted when it closes.
 */
#include "UI/Components/ModelDownloadQuestion.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

QString ModelDownloadQuestion::title(const QString& modelName)
{
    return QStringLiteral("Download ") + modelName + QStringLiteral("?");
}

QString ModelDownloadQuestion::detail(const QString& sizeDescription, const QString& use)
{
    return sizeDescription
        + QStringLiteral(" will be downloaded from the model hub. Vornt Saffel then uses this model ") + use;
}

QMessageBox* ModelDownloadQuestion::ask(QWidget* parent, const QString& modelName, const QString& sizeDescription,
    const QString& use, std::function<void()> onDownload, std::function<void()> onClosed)
{
    auto* box
        = new QMessageBox(QMessageBox::Question, title(modelName), title(modelName), QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("modelDownloadConfirmation"));
    box->setInformativeText(detail(sizeDescription, use));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* download = box->addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
    download->setObjectName(QStringLiteral("modelDownloadConfirm"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("modelDownloadCancel"));
    // Enter and Escape both lead to Cancel, so a large download takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QPointer<QMessageBox> asked(box);
    // The clicked button is compared by pointer because the result code of a box with custom
    // buttons is not meaningful. onDownload runs before onClosed, so the closing callback can
    // already see the download's effects; an empty callback is skipped.
    QObject::connect(box, &QMessageBox::finished, box,
        [asked, download, onDownload = std::move(onDownload), onClosed = std::move(onClosed)] {
            if (asked && asked->clickedButton() == download && onDownload) {
                onDownload();
            }
            if (onClosed) {
                onClosed();
            }
        });
    // window-modal and not waited for: the window's event loop keeps running
    box->open();
    return box;
}
