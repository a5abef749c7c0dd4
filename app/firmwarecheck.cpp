#include "firmwarecheck.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <cstdlib>

#include "accesslevel.h"
#include "consoleoutput.h"
#include "constants.h"
#include "formulaparser.h"
#include "kestrovaine.h"
#include "kestrovaine_build.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"

namespace {

const char* const SUPPORT_EMAIL = "support@kestrovaine.example";
const char* const SUPPORT_PHONE = "+1 555 0100";
const char* const CURRENT_RATING_VIDEO = "https://www.kestrovaine.example/videos/current-rating";

// Revisions that carry the model id in register 237.
constexpr int REV_V4 = 5921;
constexpr int REV_V5 = 5931;
// Model ids the "Unrecognized controller" box is meant for.
constexpr int NEWER_MODEL_ID_MIN = 1;
constexpr int NEWER_MODEL_ID_MAX = 20;

// Early V4 Mirovanders hold their serial number in register 237 and a fixed
// word in 238; the two are swapped.
constexpr int V4_SWAP_VERSION_MIN = 1000;  // exclusive
constexpr int V4_SWAP_VERSION_MAX = 1301;
constexpr int V4_HARDWARE_VERSION = 513;
constexpr int V4_SWAP_MARK_A = 513;
constexpr int V4_SWAP_MARK_B = 2;

// A BMS gain near 3.5 is a factory mistake; the right gain is 1.
constexpr double WRONG_BMS_GAIN = 3.5;
constexpr double WRONG_BMS_GAIN_MARGIN = 0.1;
constexpr double BMS_GAIN = 1.0;

// V4 models 2 to 4 must not be rated 96 A or more.
constexpr int RATED_MODEL_ID_MIN = 2;
constexpr int RATED_MODEL_ID_MAX = 4;
constexpr int TOO_HIGH_RATING = 96;
constexpr int V4_RATING = 95;

// Revision-5931 controllers: voltage limits (over- and under-voltage faults,
// maximum regen voltages) capped at 90 V.
const QList<int> V5_CAPPED_VOLTAGES = { 147, 148, 149, 150, 194, 195 };
const char* const V5_VOLTAGE_CAP = "90";

} // namespace

FirmwareCheck::FirmwareCheck(MainWindow* window)
    : QObject(window)
    , window(window)
    , device(window->device())
{
}

void FirmwareCheck::connectLink()
{
    KestrovaineCom* link = window->linkEngine();
    connect(link, &KestrovaineCom::comError, this, &FirmwareCheck::cutFixUpLinks);
    connect(link, &KestrovaineCom::writeRefused, this, &FirmwareCheck::repairRefused);
    // A repair's write has ended: the words are the controller's business.
    connect(link, &KestrovaineCom::flashSaveComplete, this, [this]() { repairWords.clear(); });
    connect(link, &KestrovaineCom::motorRunning, this, [this]() { repairWords.clear(); });
    connect(link, &KestrovaineCom::readAllStarted, this, [this]() {
        cutFixUpLinks();
        failedDuringReadAll = false;
    });
    connect(link, &KestrovaineCom::readAllComplete, this, &FirmwareCheck::readAllCompleted);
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
    case REV_V4:
    case REV_V5:
        return true;
    default:
        return value > 6000;
    }
}

void FirmwareCheck::ensureHWCompatible(Parameter* revision)
{
    if (!revision)
        return;
    // The word being stored: the revision register is read-only, so what it
    // shows is what the controller reported.
    const int rev = revision->getRegisterValue();
    if (!checkHWCompatible(SOFTWARE_REVISION_LEVEL_ADDR, rev)) {
        hwCompatible = false;
        incompatibleHW();
        return;
    }
    if (rev == REV_V4 || rev == REV_V5) {
        const bool v5IdentityRepaired = detectProblematicV5Qiv();
        // These revisions also carry a model id that must be a known one: the
        // one the controller reported (an unsaved edit tells nothing of it),
        // or the one its identity repair gives it.
        const int hardwareVersion = v5IdentityRepaired ? Kestrovaine::EARLY_V5_HARDWARE_VERSION
                                                       : device->reportedWord(HARDWARE_VERS_ADDR);
        if (!checkHWCompatible(HARDWARE_VERS_ADDR, hardwareVersion)) {
            incompatibleHW();
            return;
        }
        // A command-line read never writes: the repairs are left out there.
        if (rev == REV_V4 && !window->isWindowless())
            linkFixUps(v5IdentityRepaired);
        if (rev == REV_V5)
            applyRev5931VoltageLimits();
    }
    hwCompatible = true;
    checkFailed = false;
}

void FirmwareCheck::incompatibleHW()
{
    device->setValid(false);
    checkFailed = true;
    // The read-all that brought the failing value must not end with the
    // model valid, even when its last reply still arrives after the report.
    if (window->linkEngine()->isReadAllQueued())
        failedDuringReadAll = true;
    if (hwErrorPending)
        return;
    hwErrorPending = true;
    if (window->isWindowless()) {
        printLine(QStringLiteral("Controller error"));
        std::exit(255);
    }
    QTimer::singleShot(window->linkEngine()->getTimeoutTime() + 10, this, &FirmwareCheck::incompatibleHWHelper);
}

void FirmwareCheck::readAllCompleted()
{
    if (!failedDuringReadAll)
        return;
    failedDuringReadAll = false;
    device->setValid(false);
}

void FirmwareCheck::controllerDisconnected()
{
    hwCompatible = false;
    cutFixUpLinks();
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
    const int modelId = device->reportedWord(HARDWARE_VERS_ADDR) >> 8;

    device->restoreFirstReadValues();
    window->forgetFirstReadValues();

    if ((rev == REV_V4 || rev == REV_V5) && modelId >= NEWER_MODEL_ID_MIN && modelId <= NEWER_MODEL_ID_MAX) {
        window->errorPopupHelper(
            MainWindow::tr("Hardware Error"),
            MainWindow::tr("Unrecognized controller detected. If this is a Mirovander or Kestrovaine device, it is "
                           "likely that your version of this software is out of date and needs to be updated to the "
                           "latest version to be compatible with your controller. Please download the latest version "
                           "at: ")
                + QStringLiteral("\n\n") + QString::fromUtf8(BuildInfo::WEBSITE) + QStringLiteral("/download")
                + QStringLiteral("\n\n") + MainWindow::tr("Error code: ") + QStringLiteral("\n") + code);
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

// ---------------------------------------------------------------------------
// Revision 5931: voltage limits
// ---------------------------------------------------------------------------

void FirmwareCheck::applyRev5931VoltageLimits()
{
    // The limits stay for the rest of the run; the formulas are parsed again
    // only the first time.
    if (voltageLimitsApplied)
        return;
    voltageLimitsApplied = true;
    for (int address : V5_CAPPED_VOLTAGES)
        device->getParameter(address)->setMax(QString::fromLatin1(V5_VOLTAGE_CAP));
    FormulaParser parser(device->getAllParameters());
    parser.parseAllFormulas();
}

// ---------------------------------------------------------------------------
// Revision 5921: one-time repairs
// ---------------------------------------------------------------------------

void FirmwareCheck::linkFixUps(bool v5IdentityRepaired)
{
    // After the window's standing receivers of the signal, in this order.
    KestrovaineCom* link = window->linkEngine();
    connect(link, SIGNAL(readAllComplete()), this, SLOT(detectProblematicV4Qiv()));
    if (v5IdentityRepaired)
        connect(link, SIGNAL(readAllComplete()), this, SLOT(fixV5Qiv_HWID()));
    connect(link, SIGNAL(readAllComplete()), this, SLOT(detectWrongABMSGain()));
    connect(link, SIGNAL(readAllComplete()), this, SLOT(detectWrongCurrentRatingV4Qiv()));
}

void FirmwareCheck::cutFixUpLinks()
{
    KestrovaineCom* link = window->linkEngine();
    if (link) {
        disconnect(link, SIGNAL(readAllComplete()), this, SLOT(detectProblematicV4Qiv()));
        disconnect(link, SIGNAL(readAllComplete()), this, SLOT(fixV5Qiv_HWID()));
        disconnect(link, SIGNAL(readAllComplete()), this, SLOT(detectWrongABMSGain()));
        disconnect(link, SIGNAL(readAllComplete()), this, SLOT(detectWrongCurrentRatingV4Qiv()));
    }
    disconnect(fixSerialNumLink);
    disconnect(verifyCurrentRatingLink);
    repairWords.clear();
}

void FirmwareCheck::noteRepair(int address)
{
    repairWords.insert(address, device->getParameter(address)->getRegisterValue());
}

void FirmwareCheck::repairRefused()
{
    // The program's own write: no box, and the register shows again what
    // the controller holds (the next read-all repairs it again).
    for (const auto& request : window->linkEngine()->refusedRequests()) {
        for (int address = request.second; address < request.second + request.first; ++address) {
            const auto repaired = repairWords.constFind(address);
            Parameter* parameter = device->getParameter(address);
            int word = 0;
            if (repaired != repairWords.cend() && parameter->getRegisterValue() == repaired.value()
                && device->getWorkingWord(address, word))
                parameter->setRegisterValue(word);
            repairWords.remove(address);
        }
    }
}

bool FirmwareCheck::detectProblematicV5Qiv()
{
    if (!Kestrovaine::isEarlyV5Identity(device->getParameter(SOFTWARE_REVISION_LEVEL_ADDR)->getRegisterValue(),
                                        device->reportedWord(HARDWARE_VERS_ADDR),
                                        device->reportedWord(SERIAL_NUM_ADDR)))
        return false;
    device->getParameter(HARDWARE_VERS_ADDR)->setRegisterValue(Kestrovaine::EARLY_V5_HARDWARE_VERSION);
    return true;
}

void FirmwareCheck::fixV5Qiv_HWID()
{
    KestrovaineCom* link = window->linkEngine();
    disconnect(link, SIGNAL(readAllComplete()), this, SLOT(fixV5Qiv_HWID()));
    window->accessLevel()->writeAccessCode();
    device->getParameter(HARDWARE_VERS_ADDR)->setRegisterValue(Kestrovaine::EARLY_V5_HARDWARE_VERSION);
    noteRepair(HARDWARE_VERS_ADDR);
    link->oneWrite(HARDWARE_VERS_ADDR, 1, KestrovaineCom::WriteOrigin::Program);
}

void FirmwareCheck::detectProblematicV4Qiv()
{
    disconnect(window->linkEngine(), SIGNAL(readAllComplete()), this, SLOT(detectProblematicV4Qiv()));
    const int hardwareVersion = device->reportedWord(HARDWARE_VERS_ADDR);
    const int serial = device->reportedWord(SERIAL_NUM_ADDR);
    if (hardwareVersion > V4_SWAP_VERSION_MIN && hardwareVersion <= V4_SWAP_VERSION_MAX
        && (serial == V4_SWAP_MARK_A || serial == V4_SWAP_MARK_B))
        fixHWVers(hardwareVersion);
}

void FirmwareCheck::fixHWVers(int oldHardwareVersion)
{
    KestrovaineCom* link = window->linkEngine();
    Parameter* hardwareVersion = device->getParameter(HARDWARE_VERS_ADDR);
    Parameter* serial = device->getParameter(SERIAL_NUM_ADDR);
    window->accessLevel()->writeAccessCode();
    // Both words travel in one request (and so reach flash in one commit):
    // the old hardware version, which is the unit's serial number, can never
    // be lost between two separate writes.
    hardwareVersion->setRegisterValue(V4_HARDWARE_VERSION);
    serial->setRegisterValue(oldHardwareVersion);
    noteRepair(HARDWARE_VERS_ADDR);
    noteRepair(SERIAL_NUM_ADDR);
    link->oneWrite(HARDWARE_VERS_ADDR, 2, KestrovaineCom::WriteOrigin::Program);

    disconnect(fixSerialNumLink);
    // Register 238 is stored after 237 from the same reply: both are fresh.
    fixSerialNumLink = connect(serial, &Parameter::valueSet, this,
                               [this, oldHardwareVersion]() { fixSerialNum(oldHardwareVersion); });
    link->oneRead(HARDWARE_VERS_ADDR, 2);
}

void FirmwareCheck::fixSerialNum(int oldHardwareVersion)
{
    disconnect(fixSerialNumLink);
    if (readBack(HARDWARE_VERS_ADDR) != V4_HARDWARE_VERSION || readBack(SERIAL_NUM_ADDR) != oldHardwareVersion)
        return;
    // The controller holds its repaired identity now: the model is the one
    // its new hardware version names, as it will be after a power cycle.
    device->identityRewritten();
    window->updateDashboardUI();
    showNotice(MainWindow::tr("Early release V4 Mirovander detected. \n\nA minor parameter swap has been performed to "
                              "ensure consistency with current units, just click OK as all is good and you won't see "
                              "this message again!\n\nHardware Version: 513\nSerial Number:      ")
                   + QString::number(oldHardwareVersion),
               false);
}

void FirmwareCheck::detectWrongABMSGain()
{
    disconnect(window->linkEngine(), SIGNAL(readAllComplete()), this, SLOT(detectWrongABMSGain()));
    Parameter* gain = device->getParameter(BMS_GAIN_ADDR);
    if (!(std::abs(device->reportedValue(BMS_GAIN_ADDR) - WRONG_BMS_GAIN) < WRONG_BMS_GAIN_MARGIN))
        return;
    window->accessLevel()->writeAccessCode();
    gain->setValue(BMS_GAIN);
    noteRepair(BMS_GAIN_ADDR);
    window->linkEngine()->oneWrite(BMS_GAIN_ADDR, 1, KestrovaineCom::WriteOrigin::Program);
}

void FirmwareCheck::detectWrongCurrentRatingV4Qiv()
{
    KestrovaineCom* link = window->linkEngine();
    disconnect(link, SIGNAL(readAllComplete()), this, SLOT(detectWrongCurrentRatingV4Qiv()));
    const int modelId = device->reportedWord(HARDWARE_VERS_ADDR) >> 8;
    Parameter* rating = device->getParameter(CONTROLLER_OUTPUT_CURRENT_RATING);
    const int oldRating = device->reportedWord(CONTROLLER_OUTPUT_CURRENT_RATING);
    if (modelId < RATED_MODEL_ID_MIN || modelId > RATED_MODEL_ID_MAX
        || device->reportedValue(CONTROLLER_OUTPUT_CURRENT_RATING) < TOO_HIGH_RATING)
        return;
    window->accessLevel()->writeAccessCode();
    rating->setValue(V4_RATING);
    noteRepair(CONTROLLER_OUTPUT_CURRENT_RATING);
    link->oneWrite(CONTROLLER_OUTPUT_CURRENT_RATING, 1, KestrovaineCom::WriteOrigin::Program);

    disconnect(verifyCurrentRatingLink);
    verifyCurrentRatingLink =
        connect(rating, &Parameter::valueSet, this, [this, oldRating]() { verifyCurrentRatingV4Qiv(oldRating); });
    link->oneRead(CONTROLLER_OUTPUT_CURRENT_RATING, 1);
}

void FirmwareCheck::verifyCurrentRatingV4Qiv(int oldRating)
{
    disconnect(verifyCurrentRatingLink);
    const int rating = readBack(CONTROLLER_OUTPUT_CURRENT_RATING);
    if (rating == V4_RATING) {
        showNotice(MainWindow::tr("The V4 Mirovander connected had an incorrect value for\nParameter 0: Controller "
                                  "Output Current Rating\n\nThe value was automatically changed from ")
                       + QString::number(oldRating) + MainWindow::tr("A to ") + QString::number(rating)
                       + QStringLiteral("A"),
                   false);
    } else {
        showNotice(MainWindow::tr("The V4 Mirovander connected has an incorrect value for<br>Parameter 0: Controller "
                                  "Output Current Rating<br><br>To fix this issue, please change the value of <br>"
                                  "Parameter 0 from ")
                       + QString::number(rating)
                       + MainWindow::tr("A to 95A.<br><br>For instructions on how to do this, refer to <a href='")
                       + QString::fromLatin1(CURRENT_RATING_VIDEO)
                       + QStringLiteral("'><span style='text-decoration: underline; color:#0000ff'>")
                       + MainWindow::tr("this video") + QStringLiteral("</span></a>"),
                   true);
    }
}

int FirmwareCheck::readBack(int address) const
{
    // The read-back's reply is being stored: the word it brought, whatever
    // the register shows.
    int word = 0;
    return device->getLastReadWord(address, word) ? word : device->reportedWord(address);
}

void FirmwareCheck::showNotice(const QString& text, bool richText)
{
    // The read-back that triggers the notice is still being stored by the
    // link; the box waits until that reply has been handled.
    QPointer<MainWindow> parent(window);
    QTimer::singleShot(0, this, [parent, text, richText]() {
        if (!parent)
            return;
        QMessageBox box(QMessageBox::Information, MainWindow::tr("Notice"), text, QMessageBox::Ok, parent);
        box.setTextFormat(richText ? Qt::RichText : Qt::PlainText);
        if (richText)
            box.setTextInteractionFlags(Qt::TextBrowserInteraction);
        box.exec();
    });
}
