// Menus, dialog launchers, Read and Restore, the firmware-update button and
// the update check of the main window; and the port-access box.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include "customparameteredit.h"
#include "draggabletooltip.h"
#include "firmwareupdater.h"
#include "kestrovaine.h"
#include "kestrovaine_build.h"
#include "kestrovainecom.h"
#include "updatechecker.h"

// ---------------------------------------------------------------------------
// Refused serial port
// ---------------------------------------------------------------------------

void MainWindow::comConnectError(int code, QString text)
{
    // Only a refused port (the serial port's permission error) while a
    // controller counts as connected; the port's own error text is not shown.
    Q_UNUSED(text);
    if (ignorePortErrors || code != 2 || !isConnected)
        return;

    statusLabel->setText(tr("Controller is not connected"));

    QMessageBox box(this);
    box.setText(tr("<p>Communication error</p>"));
    box.setInformativeText(tr("<p>Communication blocked. This normally means two copies of the Kestrovaine Suite "
                              "are running. Please close one.</p>"));
    box.setDetailedText(
        tr("The COM port couldn't be accessed. This normally means either another copy of the Kestrovaine Suite, "
           "or some other software, has started using it. Running two instances of this software at the same time "
           "will almost always cause this error: please close either one. Ignoring or continuing with two copies "
           "of this software will often make Autotune fail, will interrupt graphing in the Dashboard tab, and can "
           "make changed (**) markers fail to display, or display incorrectly.\n\nThis can also happen if you "
           "don't have permission to access USB/Comport devices. You can check using 'groups' in a shell: if "
           "'dialout' isn't in the list, you may have to add yourself to that group, log out and back in, and "
           "then restart this software."));
    box.addButton(tr("Continue"), QMessageBox::ApplyRole);
    QPushButton* closeButton = box.addButton(tr("Close this instance"), QMessageBox::ApplyRole);
    QPushButton* ignoreButton = box.addButton(tr("Ignore until next startup"), QMessageBox::ApplyRole);
    box.exec();

    if (box.clickedButton() == closeButton)
        exitWith(0);
    else if (box.clickedButton() == ignoreButton)
        ignorePortErrors = true;
}

// ---------------------------------------------------------------------------
// Dialog launchers
// ---------------------------------------------------------------------------

void MainWindow::launchCustomParameterEdit()
{
    tooltipManager->clearAll();
    // The dashboard's leave-tab steps stop its polling while the editor is
    // open, although the tab stays current.
    if (ui->tabWidget->currentIndex() == dashboardTabIndex)
        tabChanged(dashboardTabIndex - 1);
    parameterEditor->show();
}

void MainWindow::cpel_closed()
{
    if (ui->tabWidget->currentIndex() == dashboardTabIndex)
        tabChanged(dashboardTabIndex);
}

void MainWindow::launchFirmwareUpdater()
{
    // No connection check and no port-access box while the updater owns the
    // port; the previous choice about port errors applies again afterwards.
    const QSignalBlocker blockMonitor(monitorTimer);
    const bool previousIgnore = ignorePortErrors;
    ignorePortErrors = true;
    firmwareUpdater->updateFirmware();
    ignorePortErrors = previousIgnore;
}

void MainWindow::enableFirmwareUpdate()
{
    ui->FWUpdateButton->setEnabled(true);
}

void MainWindow::switchToFWVersion5View()
{
    if (ui->fw_v60xx->isChecked())
        ui->fw_v60xx->setChecked(false);
    ui->fw_v59xx->setChecked(true);
}

void MainWindow::switchToFWVersion6View()
{
    if (ui->fw_v59xx->isChecked())
        ui->fw_v59xx->setChecked(false);
    ui->fw_v60xx->setChecked(true);
}

void MainWindow::onReadAllClicked()
{
    ui->FWUpdateButton->setEnabled(false);
    link->readAll();
}

void MainWindow::onRestoreClicked()
{
    deviceModel->restoreFirstReadValues();
}

// ---------------------------------------------------------------------------
// Update check
// ---------------------------------------------------------------------------

void MainWindow::CheckForUpdates()
{
    UpdateChecker* checker = qobject_cast<UpdateChecker*>(updater);
    if (!checker)
        return;
    // The manifest's address is made once and kept for the run.
    if (checker->manifestUrl().isEmpty())
        checker->setManifestUrl(UpdateChecker::manifestUrlFor(QString::fromUtf8(BuildInfo::UPDATE_SERVER)));
    checker->configureFor(QString::fromUtf8(BuildInfo::VERSION));
    checker->checkForUpdates();
}
