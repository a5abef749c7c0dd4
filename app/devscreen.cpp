#include "devscreen.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>

#include "constants.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "listunsavedparams.h"
#include "mainwindow.h"
#include "parameter.h"
#include "replylog.h"
#include "typedvalueentry.h"
#include "ui_mainwindow.h"

#include <cmath>

DevScreen::DevScreen(MainWindow* window, const QFont& replyFont)
    : QObject(window)
    , ui(window->form())
    , device(window->device())
    , link(window->linkEngine())
    , monoFont(replyFont)
{
    ui->replyText->setReadOnly(true);
    ui->replyText->setMaximumBlockCount(10000);
    replyLog = new ReplyLog(ui->replyText, monoFont, this);

    connect(link, &KestrovaineCom::replyMessageCreated, this, &DevScreen::setDevReplyText);
    connect(this, &DevScreen::read, link, [this](int address) {
        // The user asks for the controller's value: it replaces the edit.
        device->controllerValuesAsked(address);
        link->oneRead(address);
    });
    connect(this, &DevScreen::write, link, [this](int address) { link->oneWrite(address); });
    connect(ui->read, &QPushButton::clicked, this, &DevScreen::onReadClicked);
    connect(ui->write, &QPushButton::clicked, this, &DevScreen::onWriteClicked);
    connect(ui->hexCheckbox, &QCheckBox::clicked, link, &KestrovaineCom::showHexMessage);
    connect(ui->addressInput, &QSpinBox::valueChanged, this, &DevScreen::addressChanged);
    TypedValueEntry::install(ui->valueDisplay);
    connect(ui->valueDisplay, &QDoubleSpinBox::valueChanged, this, &DevScreen::devValueSet);
    connect(ui->clearButton, &QPushButton::clicked, this, &DevScreen::clearDevReplyText);
    connect(device, &Kestrovaine::rawWordStored, this, &DevScreen::rawWordStored);

    devParameter = device->getParameter(ui->addressInput->value());
    addressChanged(ui->addressInput->value());
    connectDevHWIDParameters();
    ui->FWVersDisplay->setPrefix(QStringLiteral("v"));
}

void DevScreen::setDevReplyText(QString text)
{
    const QString notConnected = QStringLiteral("Controller is not connected");
    if (!(text == notConnected && prev_message == notConnected)) {
        replyLog->append(text);
    }
    prev_message = text;
}

void DevScreen::onReadClicked()
{
    emit read(ui->addressInput->value());
}

void DevScreen::onWriteClicked()
{
    const int address = ui->addressInput->value();
    if (!device->isRawRegister(address)) {
        emit write(address);
        return;
    }
    // The shared placeholder holds no word of this register: the word shown
    // is the one written, exactly, and no commit follows.
    const int word = rawWordShown(address);
    if (word == NO_WORD) {
        setDevReplyText(QStringLiteral("Nothing written to address %1: no word to write (Read the register or "
                                       "type a word first)")
                            .arg(address));
        return;
    }
    link->oneWriteWordsUncommitted(address, { word });
}

void DevScreen::addressChanged(int address)
{
    if (devParameter)
        disconnect(devParameter, &Parameter::displayChanged, this, &DevScreen::showDevValue);
    devParameter = device->getParameter(address);
    ui->name->setText(devParameter->getName());

    // Rebinding only shows the register: neither the suffix, the decimals nor
    // the value the box takes here are edits of any register. Without the
    // guard, new decimals would round the previous register's value and offer
    // it to the register now at the address box.
    showingValue = true;
    if (device->isRawRegister(address)) {
        // The placeholder's own value means nothing here (it is shared by
        // every such address): the box shows the register's word and follows
        // the words the controller exchanges for it.
        ui->valueDisplay->setSuffix(QString());
        ui->valueDisplay->setDecimals(0);
        showDevValue(rawWordShown(address));
        showingValue = false;
        return;
    }
    ui->valueDisplay->setSuffix(devParameter->getUnits());
    const int decimals = devParameter->numDecimals();
    if (decimals != 0) {
        ui->valueDisplay->setDecimals(decimals);
        showDevValue(devParameter->getValue());
    } else {
        showDevValue(devParameter->getValue());
        ui->valueDisplay->setDecimals(0);
    }
    showingValue = false;

    connect(devParameter, &Parameter::displayChanged, this, &DevScreen::showDevValue);
}

void DevScreen::showDevValue(double value)
{
    const bool wasShowing = showingValue;
    showingValue = true;
    // The value becomes the box's; a number being typed stays in its text.
    TypedValueEntry::keepingTypedText(ui->valueDisplay, [this, value]() {
        // The box's minimum is shown as the special text: the access code
        // hidden, or no word known yet of a register outside the dictionary.
        const int address = ui->addressInput->value();
        QString special;
        if (address == HIDDEN_VALUE_ADDR)
            special = hiddenValueText();
        else if (value == NO_WORD && device->isRawRegister(address))
            special = notReadText();
        ui->valueDisplay->setSpecialValueText(special);
        ui->valueDisplay->setValue(special.isEmpty() ? value : ui->valueDisplay->minimum());
    });
    showingValue = wasShowing;
}

QString DevScreen::shownValueText() const
{
    if (ui->addressInput->value() == HIDDEN_VALUE_ADDR)
        return hiddenValueText();
    return QString::number(ui->valueDisplay->value(), 'g', 6);
}

int DevScreen::rawWordShown(int address) const
{
    const auto edit = rawEdits.constFind(address);
    if (edit != rawEdits.cend())
        return edit.value();
    int word = NO_WORD;
    return device->getRawWord(address, word) ? word : NO_WORD;
}

void DevScreen::rawWordStored(int address, int word)
{
    rawEdits.remove(address);
    if (address == ui->addressInput->value())
        showDevValue(word);
}

void DevScreen::devValueSet(double value)
{
    if (showingValue)
        return;
    const int address = ui->addressInput->value();
    // The special text left in place is no value.
    if (!ui->valueDisplay->specialValueText().isEmpty() && value == ui->valueDisplay->minimum())
        return;
    if (device->isRawRegister(address)) {
        // A word typed for the register, kept for Save. The box takes any
        // number, like it does for every register; one beyond a word becomes
        // the nearest word.
        const int word = int(qBound(0.0, std::round(value), double(MAX_WORD)));
        rawEdits.insert(address, word);
        if (word != value)
            showDevValue(word);
        return;
    }
    device->getParameter(address)->setValue(value);
}

void DevScreen::connectDevHWIDParameters()
{
    connect(link, &KestrovaineCom::readAllComplete, this, &DevScreen::displayHWIDDev);
    for (int address : { 256, 237, 238, 2017, 1881 })
        connect(device->getParameter(address), &Parameter::valueSet, this, &DevScreen::displayHWIDDev);
}

DevScreen::IdentityRegisters DevScreen::identityRegisters(const Kestrovaine* device)
{
    const bool newest = device->getControllerType().firmwareRevision > 5999;
    return newest ? IdentityRegisters{ HARDWARE_VERS_V6_L1_ADDR, SERIAL_NUM_V6_ADDR }
                  : IdentityRegisters{ HARDWARE_VERS_ADDR, SERIAL_NUM_ADDR };
}

void DevScreen::displayHWIDDev()
{
    const IdentityRegisters identity = identityRegisters(device);
    const int idValue = device->getParameter(identity.hardwareId)->getRegisterValue();
    const int serialValue = device->getParameter(identity.serialNumber)->getRegisterValue();
    ui->HWID_Display->setValue(idValue >> 8);
    ui->batchDisplay->setValue(idValue & 0xFF);
    ui->serialNumDisplay->setValue(serialValue);
    ui->FWVersDisplay->setValue(device->getParameter(SOFTWARE_REVISION_LEVEL_ADDR)->getRegisterValue());
}

void DevScreen::clearDevReplyText()
{
    ui->replyText->clear();
}

void DevScreen::listUnsaved()
{
    ListUnsavedParams list(device, nullptr);
    list.exec();
}
