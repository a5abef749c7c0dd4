#include "commtimeoutadjust.h"
#include "ui_commtimeoutadjust.h"

#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "parameter.h"
#include "typedvalueentry.h"

#include <QSettings>
#include <limits>
#include <utility>

namespace {
constexpr int CONTROLLER_BAUD_ADDR = 4;
const int SUITE_RATES[] = {1200, 9600, 19200, 38400, 57600, 115200};
} // namespace

QString portformat(QSerialPort::BaudRate rate)
{
    return QString::number(static_cast<qint64>(rate)) + QStringLiteral(" bit/s");
}

int getMinTimeout_ms(int baud)
{
    if (baud <= 0)
        return 5120000 / 115200 + 1;
    return 5120000 / baud + 1;
}

int boundedCommTimeout(qint64 ms)
{
    if (ms > MAX_COMM_TIMEOUT_MS)
        return MAX_COMM_TIMEOUT_MS;
    if (ms < 0)
        return 0;
    return static_cast<int>(ms);
}

int sanitizedBaudRate(qint64 rate)
{
    if (rate <= 0 || rate > std::numeric_limits<qint32>::max())
        return 115200;
    return static_cast<int>(rate);
}

CommTimeoutAdjust::CommTimeoutAdjust(KestrovaineCom *com, Kestrovaine *device, SerialPortListener *listener,
                                     QSettings *settings, QWidget *parent)
    : QDialog(parent), ui(new Ui::CommTimeoutAdjust), com(com), listener(listener), device(device),
      baudParameter(nullptr), settings(settings)
{
    ui->setupUi(this);
    baudParameter = device->getParameter(CONTROLLER_BAUD_ADDR);

    ui->timeBox->setMaximum(MAX_COMM_TIMEOUT_MS);
    ui->timeBox->setValue(com->getTimeoutTime());
    ui->timeBox->setSuffix(QStringLiteral(" ms"));
    // A timeout typed below the shortest one the rate allows (or above the
    // longest) becomes the nearest one allowed, as in every other box.
    TypedValueEntry::install(ui->timeBox);

    const int currentRate = static_cast<int>(com->getBaud());
    for (int rate : SUITE_RATES)
        ui->baudbox->addItem(portformat(static_cast<QSerialPort::BaudRate>(rate)), rate);
    int match = ui->baudbox->findText(portformat(static_cast<QSerialPort::BaudRate>(currentRate)));
    if (match < 0) {
        // A rate from the settings file that is not one of ours is shown as it
        // is, so pressing OK does not silently replace it.
        ui->baudbox->addItem(portformat(static_cast<QSerialPort::BaudRate>(currentRate)), currentRate);
        match = ui->baudbox->count() - 1;
    }
    ui->baudbox->setCurrentIndex(match);

    if (baudParameter) {
        if (QMap<int, QString> *defs = baudParameter->getEnumDefs()) {
            for (auto it = defs->cbegin(); it != defs->cend(); ++it)
                ui->device_baud_box->addItem(it.value() + QStringLiteral(" bit/s"), it.key());
        }
        const double shown = baudParameter->getValue();
        ui->device_baud_box->setCurrentIndex(ui->device_baud_box->findData(static_cast<int>(shown)));
        if (static_cast<double>(static_cast<int>(shown)) != shown)
            ui->device_baud_box->setCurrentIndex(-1);
    }
    initialDeviceIndex = ui->device_baud_box->currentIndex();
    if (baudParameter)
        initialDeviceRaw = baudParameter->getRegisterValue();
    editsAtOpen = device->editsSetAside(CONTROLLER_BAUD_ADDR);
    if (device->usersEdits().contains(CONTROLLER_BAUD_ADDR))
        editsAtOpen.insert(device->controllerRecords().currentIndex(), initialDeviceRaw);

    connect(ui->device_baud_box, SIGNAL(currentIndexChanged(int)), this, SLOT(setBaud(int)));
    if (baudParameter)
        connect(baudParameter, SIGNAL(displayChanged(double)), this, SLOT(setBaudDisplay(double)));
    connect(ui->baudbox, SIGNAL(currentIndexChanged(int)), this, SLOT(validate()));
    validate();
    connect(this, SIGNAL(accepted()), this, SLOT(okPressed()));
    connect(this, SIGNAL(rejected()), this, SLOT(cancelPressed()));
}

CommTimeoutAdjust::~CommTimeoutAdjust()
{
    delete ui;
}

void CommTimeoutAdjust::validate()
{
    int m = getMinTimeout_ms(ui->baudbox->currentData().toInt());
    if (m % 10 != 0)
        m += 10 - m % 10;
    ui->timeBox->setMinimum(m);
}

void CommTimeoutAdjust::setBaud(int index)
{
    // No selection (register 4 holds a value that is not a rate) asks nothing
    // of the register: there is no rate to give it.
    if (index < 0 || !baudParameter)
        return;
    const int rate = ui->device_baud_box->itemData(index).toInt();
    baudParameter->setValue(rate);
    chosenDeviceRaw = baudParameter->getRegisterValue();
    emit baudParameter->valueChanged();
    emit baudParameter->displayChanged(rate);
}

void CommTimeoutAdjust::setBaudDisplay(double value)
{
    const QSignalBlocker block(ui->device_baud_box);
    ui->device_baud_box->setCurrentIndex(ui->device_baud_box->findData(static_cast<int>(value)));
}

void CommTimeoutAdjust::okPressed()
{
    const int timeout = boundedCommTimeout(ui->timeBox->value());
    com->setDefaultTimeout(timeout);
    if (settings)
        settings->setValue(QStringLiteral("commTimeout"), timeout);

    const int chosenRate = sanitizedBaudRate(ui->baudbox->currentData().toLongLong());
    const bool suiteRateChanged = chosenRate != static_cast<int>(com->getBaud());
    const bool controllerRateChanged = ui->device_baud_box->currentIndex() != initialDeviceIndex
                                       && ui->device_baud_box->currentIndex() >= 0;

    if (controllerRateChanged) {
        // The controller still listens at the old rate: its new rate is written
        // (and committed) first, and the computer-side rate follows only when
        // that write has ended, whatever its outcome. A write the link's gate
        // holds back changes nothing (controllerRateRefused).
        pendingSuiteBaud = suiteRateChanged ? chosenRate : 0;
        int word = -1;
        wordBeforeWrite = device->getWorkingWord(CONTROLLER_BAUD_ADDR, word) ? word : -1;
        connect(com, &KestrovaineCom::writeRefused, this, &CommTimeoutAdjust::controllerRateRefused,
                Qt::UniqueConnection);
        connect(com, &KestrovaineCom::enableSaveButtons, this, &CommTimeoutAdjust::controllerRateWriteEnded,
                Qt::UniqueConnection);
        com->oneWrite(CONTROLLER_BAUD_ADDR, 1);
    } else if (suiteRateChanged) {
        applySuiteBaud(chosenRate);
    }
}

void CommTimeoutAdjust::controllerRateRefused()
{
    bool covered = false;
    for (const auto& request : com->refusedRequests())
        covered = covered || (request.second <= CONTROLLER_BAUD_ADDR && CONTROLLER_BAUD_ADDR < request.second + request.first);
    if (!covered)
        return;
    // Nothing was written: register 4 shows again what it showed (no edit
    // stays behind for a later Save to send), and the computer keeps the
    // rate the controller still uses.
    pendingSuiteBaud = 0;
    if (baudParameter && chosenDeviceRaw >= 0 && baudParameter->getRegisterValue() == chosenDeviceRaw)
        giveRegisterBack();
    chosenDeviceRaw = -1;
    if (baudParameter)
        setBaudDisplay(baudParameter->getValue());
}

void CommTimeoutAdjust::controllerRateWriteEnded(bool enabled)
{
    if (!enabled)
        return;
    disconnect(com, &KestrovaineCom::writeRefused, this, &CommTimeoutAdjust::controllerRateRefused);
    disconnect(com, &KestrovaineCom::enableSaveButtons, this, &CommTimeoutAdjust::controllerRateWriteEnded);
    // The chain failed before the rate's write went out (the read of the
    // controller's identity that leads a user's writes got no answer): the
    // controller still runs its old rate, known, so the computer keeps it
    // too, and register 4 shows again what it showed.
    int word = -1;
    const bool neverSent = baudParameter && chosenDeviceRaw >= 0 && wordBeforeWrite >= 0
                           && chosenDeviceRaw != wordBeforeWrite
                           && device->getWorkingWord(CONTROLLER_BAUD_ADDR, word) && word == wordBeforeWrite;
    wordBeforeWrite = -1;
    if (neverSent) {
        pendingSuiteBaud = 0;
        if (baudParameter->getRegisterValue() == chosenDeviceRaw)
            giveRegisterBack();
        chosenDeviceRaw = -1;
        setBaudDisplay(baudParameter->getValue());
        return;
    }
    if (pendingSuiteBaud != 0)
        applySuiteBaud(std::exchange(pendingSuiteBaud, 0));
}

void CommTimeoutAdjust::applySuiteBaud(int rate)
{
    com->setBaud(static_cast<QSerialPort::BaudRate>(rate));
    if (settings)
        settings->setValue(QStringLiteral("commBaudrate"), rate);
}

void CommTimeoutAdjust::giveRegisterBack()
{
    baudParameter->setRegisterValue(initialDeviceRaw);
    // The value given back is no edit of the user's: the device model keeps
    // none for register 4 where it now matches what the controller runs (a
    // refusal arrives while a reply is stored, when the model takes no
    // change for the user's and would keep the rate chosen as one, to come
    // back when the controller is found again).
    device->takeAsUsersEdits({ CONTROLLER_BAUD_ADDR });
}

void CommTimeoutAdjust::cancelPressed()
{
    // A rate chosen here gives the register back exactly the value it held,
    // also one that is not a rate (no selection in the box), so nothing chosen
    // here stays behind as an unsaved edit. A value read meanwhile stays.
    if (!baudParameter)
        return;
    if (chosenDeviceRaw >= 0)
        giveChoicesBack();
    chosenDeviceRaw = -1;
    setBaudDisplay(baudParameter->getValue());
}

void CommTimeoutAdjust::giveChoicesBack()
{
    // Before the first read-all nothing is an edit yet: the register shows
    // what it held again.
    if (!device->isValid()) {
        if (baudParameter->getRegisterValue() == chosenDeviceRaw && chosenDeviceRaw != initialDeviceRaw)
            giveRegisterBack();
        return;
    }
    // Another controller was read while the dialog was open: a choice made
    // for the one before went out of view with its edits, kept for it.
    // While the dialog is open nothing else can edit the register, so a
    // kept edit that differs from the one kept at opening is a choice made
    // here: it becomes what it was (none, or the edit it replaced).
    QMap<int, int> kept = device->editsSetAside(CONTROLLER_BAUD_ADDR);
    bool changed = false;
    for (auto it = kept.begin(); it != kept.end();) {
        const auto before = editsAtOpen.constFind(it.key());
        if (before != editsAtOpen.cend() && before.value() == it.value()) {
            ++it;
        } else if (before != editsAtOpen.cend()) {
            it.value() = before.value();
            changed = true;
            ++it;
        } else {
            it = kept.erase(it);
            changed = true;
        }
    }
    if (changed)
        device->setEditsSetAside(CONTROLLER_BAUD_ADDR, kept);

    // The choice in view (for the controller shown now) becomes what the
    // register held for that controller: its edit from before, or what the
    // controller runs. A value shown that is no choice of this dialog's (the
    // controller's own, or its edit brought back with it) is that already.
    if (baudParameter->getRegisterValue() != chosenDeviceRaw)
        return;
    const auto before = editsAtOpen.constFind(device->controllerRecords().currentIndex());
    int word = initialDeviceRaw;
    if (before != editsAtOpen.cend())
        word = before.value();
    else
        device->getWorkingWord(CONTROLLER_BAUD_ADDR, word);
    if (word == chosenDeviceRaw)
        return;
    baudParameter->setRegisterValue(word);
    device->takeAsUsersEdits({ CONTROLLER_BAUD_ADDR });
}
