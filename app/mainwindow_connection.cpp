// The connection monitor, the status line, the error boxes and the port box.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QTimer>

#include <utility>

#include "constants.h"
#include "dashboardplot.h"
#include "dashboardtab.h"
#include "devscreen.h"
#include "editsputaway.h"
#include "firmwarecheck.h"
#include "heldlevel3notice.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "parameter.h"
#include "writerefusal.h"

void MainWindow::initControllerConnectionMonitor()
{
    connect(link, &KestrovaineCom::controllerConnected, this, &MainWindow::controllerConnected);
    connect(link, &KestrovaineCom::controllerDisconnected, this, &MainWindow::controllerDisconnected);
    monitorTimer = new QTimer(this);
    connect(monitorTimer, &QTimer::timeout, link, &KestrovaineCom::checkConnection);
    isConnected = false;
    monitorTimer->start(1000);
}

void MainWindow::controllerConnected()
{
    // Found while a box or a file dialog is open: the checks after it
    // closes find it again, and its read-all starts then.
    if (dialogHoldsConnectionEvents())
        return;
    if (isConnected) {
        // The check's verdict: the line says so also after an identity read
        // of the check went unanswered (the controller is there).
        updateReplyStatus();
        readAgainIfOwed();
        return;
    }
    controllerConnectHelper(true, deviceModel->isValid(), true);
    // Edits made from now until it is identified are made for it. This
    // read-all is the program's, not the user's: the edits stay in view.
    deviceModel->controllerConnected();
    readAllOwed = true;
    onReadAllClicked();
    if (dashboardTab->plot()->getTabchangeOrDisconnect() && dashboardTab->isEntered())
        dashboardTab->onGraphStartStopClicked();
    format_baud_label(true);
}

void MainWindow::readAgainIfOwed()
{
    // A controller found again whose read-all did not end in full (it
    // refused a block, or missed a request and answered the next check) was
    // never read: its model, its Restore snapshot and the edits kept for it
    // wait for a read-all. It is read again each time it answers a check,
    // until a read-all succeeds. Like the first, these read-alls are the
    // program's: the user's edits stay in view through them.
    if (!readAllOwed || link->isReadAllQueued() || firmwareChecker->isReportPending())
        return;
    readingAgain = true;
    onReadAllClicked();
}

void MainWindow::readAllEnded()
{
    const bool succeeded = link->lastReadAllSucceeded();
    if (succeeded)
        readAllOwed = false;
    // A controller connected and not identified (a read-all that failed
    // showed another one than the controller identified) is read again.
    else if (isConnected && !deviceModel->isIdentified())
        readAllOwed = true;
    // The first failure had its box; the failures of reading again show on
    // the status line only (its box would come back every second). The box
    // follows this signal within the same report.
    if (std::exchange(readingAgain, false) && !succeeded) {
        quietReadFailure = true;
        QTimer::singleShot(0, this, [this]() { quietReadFailure = false; });
    }
}

void MainWindow::controllerDisconnected()
{
    // Whatever answers next is not known to be this controller until a
    // read-all has identified it.
    deviceModel->controllerLost();
    if (dialogHoldsConnectionEvents()) {
        // Seen while a box or a file dialog is open: the controller gets
        // nothing but the close of the access level from now on (the
        // device model no longer counts it identified); the rest waits for
        // the dialog to close.
        lossWhileDialogOpen = true;
        return;
    }
    lossWhileDialogOpen = false;
    readAllOwed = false;
    firmwareChecker->controllerDisconnected();
    controllerConnectHelper(false, false, true);
    if (dashboardTab && dashboardTab->plot()->controllerDisconnected())
        dashboardTab->onGraphStartStopClicked();
    statusLabel->setText(tr("Controller is not connected"));
    deviceModel->setType(0);
    // Restore must never put one controller's values into another. The
    // hardware-error report first restores this snapshot, then drops it.
    if (!firmwareChecker->isReportPending())
        forgetFirstReadValues();
    if (link)
        format_baud_label(link->getBaud() == 115200);
}

void MainWindow::controllerConnectHelper(bool connected, bool valid, bool refreshFaults)
{
    if (connected == isConnected)
        return;
    isConnected = connected;
    ui->dashboardStartStopButton->setEnabled(connected);
    if (refreshFaults)
        dashboardTab->updateFaultStatus(deviceModel->getParameter(FAULTS_ADDR)->getValue());
    ui->autotuneAction->setEnabled(valid);
    ui->autotuneWizard->setEnabled(valid);
    for (QPushButton* b : { ui->readAll, ui->readAllAdvanced, ui->readAllTemperature, ui->readAllPedalAssist,
                            ui->readAllDev, ui->read })
        b->setEnabled(connected);
    for (QPushButton* b : { ui->saveParamsBasic, ui->saveParamsAdvanced, ui->saveParamsTemperature,
                            ui->saveParamsPedalAssist, ui->writeAllDev })
        b->setEnabled(valid);
    ui->write->setEnabled(connected);
    ui->fw_v59xx->setEnabled(!connected);
    ui->fw_v60xx->setEnabled(!connected);
    if (dashboardTab)
        dashboardTab->holdMenuActions();
}

void MainWindow::updateReplyStatus()
{
    const QString connectedText = deviceModel->getControllerType().name + QStringLiteral(" is connected");
    const bool onDashboard = dashboardTab->isCurrent();
    switch (link->getStatus()) {
    case KestrovaineCom::StatusSuccess:
        if (keepFailureLine || errorBoxesOpen > 0)
            break;
        statusLabel->setText(onDashboard ? connectedText : tr("Success"));
        break;
    case KestrovaineCom::StatusInvalidSerialPort: {
        const QString text = onDashboard ? tr("Controller is not connected") : tr("Invalid address or params");
        devScreenTab->setDevReplyText(text);
        statusLabel->setText(text);
        break;
    }
    case KestrovaineCom::StatusTimeout:
        devScreenTab->setDevReplyText(QStringLiteral("\n") + tr("Communicating..."));
        statusLabel->setText(tr("Communicating..."));
        break;
    case KestrovaineCom::StatusSendFailed: {
        // A request the port selection's change ended was not refused by a
        // port: nothing more of it was sent, on purpose.
        const QString text = onDashboard           ? tr("Controller is not connected")
                             : failureByPortChange ? tr("Request ended: the Serial Port selection changed")
                                                   : tr("Message could not be sent");
        devScreenTab->setDevReplyText(text);
        statusLabel->setText(text);
        break;
    }
    case KestrovaineCom::StatusControllerConnected:
        if (errorBoxesOpen > 0)
            break;
        statusLabel->setText(connectedText);
        break;
    case KestrovaineCom::StatusRefused:
    case KestrovaineCom::StatusNotSaved:
    case KestrovaineCom::StatusNotIdentified:
    case KestrovaineCom::StatusIdentityUnconfirmed:
    case KestrovaineCom::StatusAnotherController:
    case KestrovaineCom::StatusMotorMayRun: {
        // The controller answered: it is connected, it only refused (or did
        // not save, or reported a discovery that may still run). The line
        // names its answer.
        const QString text = link->statusText();
        devScreenTab->setDevReplyText(text);
        statusLabel->setText(text);
        break;
    }
    case KestrovaineCom::StatusControllerDisconnected:
        if (isConnected)
            controllerDisconnected();
        // Silent while a box or a file dialog is open.
        if (dialogHoldsConnectionEvents())
            break;
        devScreenTab->setDevReplyText(tr("Controller is not connected"));
        statusLabel->setText(tr("Controller is not connected"));
        break;
    }
}

void MainWindow::errorPopup(QString title, QString text)
{
    // One box at a time: a failure met while a box is open (the checks go
    // on meanwhile) shows on the status line only.
    if (firmwareChecker->isReportPending() || windowlessMode || dashboardTab->isCurrent() || quietReadFailure
        || errorBoxesOpen > 0)
        return;
    // What the user's own pick of a port ended needs no box: the user did it.
    if (portPickedByUser && link->lastFailureWasPortChange())
        return;
    errorPopupHelper(title, text);
}

void MainWindow::errorPopupHelper(QString title, QString text)
{
    QMessageBox box(this);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(QMessageBox::Warning);
    // While the box is open the status line keeps the failure it tells of:
    // requests that go on meanwhile (the Dashboard's reads) do not replace
    // it with their success. The connection checks go on, silently: the
    // controller may be swapped or switched off and on meanwhile.
    ++errorBoxesOpen;
    box.exec();
    --errorBoxesOpen;
    handleLossSeenWhileDialogOpen();
}

void MainWindow::handleLossSeenWhileDialogOpen()
{
    if (dialogHoldsConnectionEvents())
        return;
    if (lossWhileDialogOpen)
        controllerDisconnected();
    // A box about edits put away that waited for this one comes next.
    if (editsPutAwayNotice)
        QTimer::singleShot(0, editsPutAwayNotice, &EditsPutAway::boxesClosed);
}

void MainWindow::writeRefused(KestrovaineCom::Status why, bool usersRequest)
{
    updateReplyStatus();
    // The command-line mode prints its own line; the program's own writes
    // (device repairs, autotune steps) end quietly.
    if (usersRequest && !windowlessMode)
        showWriteRefusal(why);
}

void MainWindow::showWriteRefusal(KestrovaineCom::Status why)
{
    // The link's own refusal says what of its chain went out before (a
    // refusal of the wizard's launch or of a boot entry is no chain's).
    const bool linksRefusal = link->getStatus() == why;
    statusLabel->setText(linksRefusal ? link->statusText() : KestrovaineCom::getStatusString(why));
    // Worded now, from what the controller last reported; shown once the
    // refusal's other followers (a rate and a register 4 given back) have
    // run, so that the window behind the box shows nothing of it.
    const QString title = WriteRefusal::title(why);
    const QString text = WriteRefusal::text(why, deviceModel, deviceModel->motorState(),
                                            linksRefusal && link->lastRefusalAfterWrites(),
                                            link->lastIdentityReadRefusal(),
                                            linksRefusal && link->lastRefusalAfterUnansweredWrite(),
                                            linksRefusal && link->lastRefusalFirmwareChanged());
    QTimer::singleShot(0, this, [this, title, text]() { errorPopupHelper(title, text); });
}

void MainWindow::level3EditsHeld(const QList<int>& addresses, const QList<int>& following)
{
    if (windowlessMode)
        return;
    // Shown once Save's other writes have gone through, and only then.
    heldLevel3Notice->hold(WriteRefusal::level3HeldTitle(),
                           WriteRefusal::level3HeldText(deviceModel, addresses, following,
                                                        !ui->AccessLevel3Frame->isHidden()));
}

void MainWindow::motorRunningError()
{
    // The values written stay unsaved in the device model's record: the
    // controller runs them, its flash does not hold them.
    // The commit's last read was answered; the save itself was refused.
    statusLabel->setText(tr("Save refused: the motor is running"));
    // The command-line mode reports the refused commit on standard output
    // instead (no box can be answered there).
    if (windowlessMode)
        return;
    // Shown like every error box: while it is open the line that says why
    // the save failed stays.
    errorPopupHelper(tr("Save Error"),
                     tr("Save Error: The motor is currently running and you are trying to save values to the "
                        "Kestrovaine.")
                         + tr("\n\nWhile the values update the Kestrovaine's current state, they will not be "
                              "permanently saved to the controller. You must")
                         + tr(" ensure the motor is not running before a permenant save can occur.")
                         + tr("\n\nPlease try again when the motor is not running."));
}

void MainWindow::onDevicesConnected(QList<SerialPortEntry> ports)
{
    for (const SerialPortEntry& port : ports)
        addPortToDropdown(port);
}

void MainWindow::onDevicesDisconnected(QList<SerialPortEntry> ports)
{
    for (const SerialPortEntry& port : ports)
        removePortFromDropdown(port);
}

void MainWindow::addPortToDropdown(SerialPortEntry port)
{
    for (int i = 0; i < portBox->count(); ++i) {
        if (portBox->itemText(i) == port.portName)
            return;
    }
    const QScopedValueRollback<bool> byProgram(programSelectsPort, true);
    portBox->insertItem(0, port.portName);
    if (!firmwareChecker->isReportPending())
        portBox->setCurrentIndex(0);
}

void MainWindow::removePortFromDropdown(SerialPortEntry port)
{
    for (int i = 0; i < portBox->count(); ++i) {
        if (portBox->itemText(i) == port.portName) {
            // The chosen port going away is its loss, not a choice of
            // another port: a chain it ends says so.
            if (port.portName == link->getPortName())
                link->portLeftListing(port.portName);
            const QScopedValueRollback<bool> byProgram(programSelectsPort, true);
            portBox->removeItem(i);
            return;
        }
    }
}

void MainWindow::fileDialogOpened(bool open)
{
    // The connection checks go on while the dialog is open; a loss they
    // see is handled once it closes.
    fileDialogOpen = open;
    handleLossSeenWhileDialogOpen();
}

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

    if (box.clickedButton() == closeButton) {
        // Unsaved edits are asked about first; kept, the program goes on.
        if (mayEndWithUnsaved())
            exitWith(0);
    } else if (box.clickedButton() == ignoreButton) {
        ignorePortErrors = true;
    }
}
