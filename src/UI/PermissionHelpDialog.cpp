/*
 * Explains a permission in a dialog and adds a live report on the desktop. The constructor lays
 * out the dialog with a placeholder line and starts the check on the background pool; the result
 * comes back through the main thread to showReport(). install() routes PermissionChecker's pane
 * requests to present().
 */
#include "UI/PermissionHelpDialog.h"

#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

PermissionHelpDialog::PermissionHelpDialog(PermissionChecker::Pane pane, const QString& explanation, QWidget* parent)
    : QDialog(parent)
    , report_(new QLabel(QStringLiteral("Checking this desktop…")))
{
    setWindowTitle(title(pane));
    setObjectName(QStringLiteral("permissionHelpDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("<b>%1</b>").arg(title(pane).toHtmlEscaped()));
    auto* text = new QLabel(explanation);
    text->setWordWrap(true);
    auto* now = new QLabel(QStringLiteral("<b>On this desktop now</b>"));
    report_->setObjectName(QStringLiteral("report"));
    report_->setWordWrap(true);
    report_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addSpacing(8);
    layout->addWidget(now);
    layout->addWidget(report_);
    layout->addWidget(buttons);
    setMinimumWidth(520);

    // the checks talk to other processes: off the main thread
    QPointer<PermissionHelpDialog> self(this);
    (void)QtConcurrent::run(BackgroundWork::pool(), [self] {
        const QStringList lines = PermissionChecker::availabilityReport();
        // Widgets may only be touched on the main thread, so the worker hands over just the
        // finished lines.
        MainThread::post(self, [lines](PermissionHelpDialog& dialog) { dialog.showReport(lines); });
    });
}

QString PermissionHelpDialog::title(PermissionChecker::Pane pane)
{
    return PermissionChecker::capabilityName(pane);
}

QString PermissionHelpDialog::reportText() const
{
    return report_->text();
}

void PermissionHelpDialog::showReport(const QStringList& lines)
{
    report_->setText(lines.join(QLatin1Char('\n')));
    hasReport_ = true;
    // The report usually needs more height than the placeholder it replaces.
    adjustSize();
}

PermissionHelpDialog* PermissionHelpDialog::present(PermissionChecker::Pane pane, const QString& explanation)
{
    // Becomes null by itself when the closed dialog is deleted, so it never dangles.
    static QPointer<PermissionHelpDialog> shown;
    if (shown) {
        shown->close();
    }
    auto* dialog = new PermissionHelpDialog(pane, explanation);
    // Nobody else owns the parentless dialog, so closing it has to free it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    shown = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void PermissionHelpDialog::install()
{
    PermissionChecker::settingsPaneHandler()
        = [](PermissionChecker::Pane pane, const QString& explanation) { present(pane, explanation); };
}
