#include "firmwarecheck.h"

#include <QComboBox>
#include <QTimer>

#include <cstdlib>

#include "accesslevel.h"
#include "consoleoutput.h"
#include "constants.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"

namespace {

const char* const DOWNLOAD_PAGE = "https://www.veskte.ch/kestrovaine-suite";
const char* const SUPPORT_EMAIL = "support@veskte.ch";
const char* const SUPPORT_PHONE = "+1 555 0100";

} // namespace

FirmwareCheck::FirmwareCheck(MainWindow* window)
    : QObject(window)
    , window(window)
    , device(window->device())
{
}

bool FirmwareCheck::checkHWCompatible(int address, int value)
{
    if (window->accessLevel()->isFactoryMode())
        return true;
    if (address == HARDWARE_VERS_ADDR)
        return device->isHWIDValid(value >> 8);
    if (address != SOFTWARE_REVISION_LEVEL_ADDR)
        return true;
    switch (value) {
    case 5838:
    case 5857:
    case 5875:
    case 5921:
    case 5931:
        return true;
    default:
        return value > 6000;
    }
}

void FirmwareCheck::ensureHWCompatible(Parameter* revision)
{
    if (!revision)
        return;
    const int rev = revision->getRegisterValue();
    if (!checkHWCompatible(SOFTWARE_REVISION_LEVEL_ADDR, rev)) {
        hwCompatible = false;
        incompatibleHW();
        return;
    }
    if (rev == 5921 || rev == 5931) {
        // These revisions also carry a model id that must be a known one.
        if (!checkHWCompatible(HARDWARE_VERS_ADDR, device->getParameter(HARDWARE_VERS_ADDR)->getRegisterValue())) {
            incompatibleHW();
            return;
        }
    }
    hwCompatible = true;
}

void FirmwareCheck::incompatibleHW()
{
    device->setValid(false);
    if (hwErrorPending)
        return;
    hwErrorPending = true;
    if (window->isWindowless()) {
        printLine(QStringLiteral("Controller error"));
        std::exit(255);
    }
    QTimer::singleShot(window->linkEngine()->getTimeoutTime() + 10, this, &FirmwareCheck::incompatibleHWHelper);
}

void FirmwareCheck::controllerDisconnected()
{
    hwCompatible = false;
}

void FirmwareCheck::incompatibleHWHelper()
{
    KestrovaineCom* link = window->linkEngine();
    window->controllerDisconnected();
    window->portSelector()->setCurrentIndex(-1);
    link->clearCloseIfOpen();

    const auto hex = [this](int address) {
        return QString::asprintf("%04X ", static_cast<unsigned int>(device->getParameter(address)->getRegisterValue()));
    };
    QString code = QStringLiteral("D00D ");
    for (int address : { 455, 256, 67, 453, 454, 14, 16 })
        code += hex(address);
    code += QStringLiteral("D0FF");
    const int rev = device->getParameter(SOFTWARE_REVISION_LEVEL_ADDR)->getRegisterValue();
    if (rev > 5999) {
        code += QStringLiteral("\n");
        for (int address : { 1881, 2016, 2017, 2018, 2023, 2024, 2025 })
            code += hex(address);
        code += QStringLiteral("4BID");
    }
    code = code.toUpper();
    const int modelId = device->getParameter(HARDWARE_VERS_ADDR)->getRegisterValue() >> 8;

    device->restoreFirstReadValues();
    window->forgetFirstReadValues();

    if ((rev == 5921 || rev == 5931) && modelId >= 1 && modelId <= 20) {
        window->errorPopupHelper(
            MainWindow::tr("Hardware Error"),
            MainWindow::tr("Unrecognized controller detected. If this is a Mirovander or Kestrovaine device, it is "
                           "likely that your version of this software is out of date and needs to be updated to the "
                           "latest version to be compatible with your controller. Please download the latest version "
                           "at: ")
                + QStringLiteral("\n\n") + QString::fromLatin1(DOWNLOAD_PAGE) + QStringLiteral("\n\n")
                + MainWindow::tr("Error code: ") + QStringLiteral("\n") + code);
    } else {
        window->errorPopupHelper(
            MainWindow::tr("Hardware Error v1.8.4beta"),
            MainWindow::tr("Non-compatible Tovrek controller detected. If this is a Mirovander or Kestrovaine device, "
                           "please contact Vesk Technologies at ")
                + QString::fromLatin1(SUPPORT_EMAIL) + MainWindow::tr(" or ") + QString::fromLatin1(SUPPORT_PHONE)
                + MainWindow::tr(" with the product serial number, the source of purchase, and the error code below, "
                                 "and we will get it resolved.")
                + QStringLiteral("\n\n") + MainWindow::tr("Error code: ") + QStringLiteral("\n") + code);
    }
    hwErrorPending = false;
}
