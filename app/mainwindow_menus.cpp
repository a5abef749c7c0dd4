// Menus, dialog launchers, Read and Restore, the firmware-update button and
// the update check of the main window.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include "aboutprogramwindow.h"
#include "autotunewizard.h"
#include "commtimeoutadjust.h"
#include "customparameteredit.h"
#include "dashboardtab.h"
#include "defaultimporter.h"
#include "draggabletooltip.h"
#include "firmwareupdater.h"
#include "helpwindow.h"
#include "kestrovaine.h"
#include "kestrovaine_build.h"
#include "kestrovainecom.h"
#include "pasdeviceloader.h"
#include "pastab.h"
#include "pendingsetbacks.h"
#include "updatechecker.h"
#include "xmltranslator.h"

// ---------------------------------------------------------------------------
// Dialog launchers
// ---------------------------------------------------------------------------

void MainWindow::launchAutotune()
{
    // Every test writes: a controller not identified since it was found
    // gets no wizard, only the box that says why.
    if (!deviceModel->isIdentified()) {
        showWriteRefusal(KestrovaineCom::StatusNotIdentified);
        return;
    }
    auto* wizard = new AutotuneWizard(deviceModel, link, this);
    connect(wizard, &AutotuneWizard::launchRefused, this, &MainWindow::showWriteRefusal);
    // A failed test's set-back still waiting for the controller outlives the
    // wizard; while one waits, no new test starts.
    wizard->setPendingSetBacks(pendingSetBacks);
    wizard->exec();
}

void MainWindow::launchCustomParameterEdit()
{
    tooltipManager->clearAll();
    // The editor pauses the Dashboard while it is open.
    dashboardTab->pauseForEditor();
    parameterEditor->show();
}

void MainWindow::launchCommSpeedAdjust()
{
    CommTimeoutAdjust* dialog = new CommTimeoutAdjust(link, deviceModel, portListener, settings, nullptr);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

void MainWindow::launchDefaultChecker()
{
    DefaultImporter importer(this);
    connect(&importer, &DefaultImporter::importFile, translator, qOverload<QString>(&XMLTranslator::importFromXML));
    if (PasDeviceLoader* loader = pasTab->deviceLoader())
        connect(&importer, &DefaultImporter::dataDownloaded, loader, &PasDeviceLoader::refreshPasDeviceList);
    importer.exec();
}

void MainWindow::showAboutProgramWindow()
{
    auto* about = new AboutProgramWindow(this);
    about->show();
}

void MainWindow::showHelpWindow()
{
    auto* help = new HelpWindow(this);
    help->show();
}

void MainWindow::launchFirmwareUpdater()
{
    // No connection check and no port-access box while the updater owns the
    // port (from its first read to its last box); the previous choice about
    // port errors applies again afterwards.
    {
        const QSignalBlocker blockMonitor(monitorTimer);
        const bool previousIgnore = ignorePortErrors;
        ignorePortErrors = true;
        const QMetaObject::Connection refused =
            connect(firmwareUpdater, &FirmwareUpdater::bootEntryRefused, this, &MainWindow::showWriteRefusal);
        firmwareUpdater->updateFirmware();
        disconnect(refused);
        ignorePortErrors = previousIgnore;
    }
    controllerUnwatched();
}

void MainWindow::controllerUnwatched()
{
    // Nobody watched the controller meanwhile: it may have been switched
    // off and on (as the updater's last box asks), updated, or replaced by
    // another one, and its motor set turning. The connection ends as a
    // loss would end it: whatever answers the next check is found anew and
    // read whole (which judges who it is) before anything is written to it.
    deviceModel->motorState().controllerLost();
    controllerDisconnected();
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
