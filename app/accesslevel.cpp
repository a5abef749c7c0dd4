#include "accesslevel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QVariant>
#include <QtDebug>

#include <utility>

#include "constants.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"
#include "temperaturetab.h"
#include "ui_mainwindow.h"

const char* const AccessLevel::DEFAULT_FACTORY_PASSWORD = "quartzbog";

namespace {

// Position of the Temperature tab while it is in the tab widget.
constexpr int TEMPERATURE_TAB_INDEX = 2;

// Revision limits of the firmware-dependent widgets.
constexpr int NEWEST_GENERATION = 6000;
constexpr int PLUG_BRAKING_ABOVE = 5900;

// The access code from the settings: a whole number from 1 to 65535, written
// in decimal or as 0x hex. 0 would close the gate instead of opening it.
int accessCodeFrom(const QVariant& stored, bool* usable)
{
    const QString text = stored.toString().trimmed();
    bool ok = false;
    uint value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toUInt(&ok, 16);
    else
        value = text.toUInt(&ok, 10);
    *usable = ok && value >= 1 && value <= 0xFFFF;
    return *usable ? static_cast<int>(value) : AccessLevel::DEFAULT_ACCESS_CODE;
}

} // namespace

AccessLevel::AccessLevel(MainWindow* window)
    : QObject(window)
    , window(window)
    , ui(window->form())
    , device(window->device())
    , factoryPassword(QString::fromLatin1(DEFAULT_FACTORY_PASSWORD))
{
    ui->factory_Mode->setChecked(false);
    accessCodeParameter = device->getParameter(ACCESS_CODE_ADDR);

    // Only read: the program never writes these keys, and their values are
    // never printed (a setting that cannot be used is named, not shown).
    if (QSettings* settings = window->settingsFile()) {
        const QVariant code = settings->value(QStringLiteral("level3AccessCode"));
        if (code.isValid()) {
            bool usable = false;
            accessCode = accessCodeFrom(code, &usable);
            if (!usable)
                qWarning("The setting level3AccessCode is not a whole number from 1 to 65535; "
                         "the built-in access code is used.");
        }
        const QString password = settings->value(QStringLiteral("factoryPassword")).toString();
        // An empty password would let every prompt in (and make leaving
        // factory mode impossible): the built-in one applies instead.
        if (!password.isEmpty())
            factoryPassword = password;
    }
}

bool AccessLevel::isFactoryMode() const
{
    return ui->factory_Mode->isChecked();
}

void AccessLevel::setPasswordPrompt(PasswordPrompt prompt)
{
    passwordPrompt = std::move(prompt);
}

int AccessLevel::revision() const
{
    return device->getParameter(SOFTWARE_REVISION_LEVEL_ADDR)->getRegisterValue();
}

// ---------------------------------------------------------------------------
// The gate: box, register 509 and the level-3 rows
// ---------------------------------------------------------------------------

void AccessLevel::connectAccessLevelBox()
{
    QCheckBox* box = ui->advancedParameters->findChild<QCheckBox*>(QStringLiteral("AccessLevelBox"));
    connect(accessCodeParameter, &Parameter::valueChanged, this, &AccessLevel::updateAccessLevelBox);
    if (box)
        connect(box, &QCheckBox::stateChanged, this, &AccessLevel::changeParameterAccessLevel);
    setLevel3Modifyable(accessCodeParameter->getRegisterValue() == accessCode);
}

void AccessLevel::updateAccessLevelBox()
{
    const int value = accessCodeParameter->getRegisterValue();
    // The box follows the register (changeParameterAccessLevel() writes no
    // 0 the controller holds already).
    const bool wasFollowing = std::exchange(followingRegister, true);
    if (value == 0) {
        ui->AccessLevelBox->setCheckState(Qt::Unchecked);
        setLevel3Modifyable(false);
    } else if (value == accessCode) {
        ui->AccessLevelBox->setCheckState(Qt::Checked);
        setLevel3Modifyable(true);
    }
    followingRegister = wasFollowing;
}

void AccessLevel::changeParameterAccessLevel(int state)
{
    // Only the user's own tick is the user's request: a box that follows
    // the register writes as the program.
    setGate(state, followingRegister ? KestrovaineCom::WriteOrigin::Program : KestrovaineCom::WriteOrigin::User);
}

void AccessLevel::setGate(int state, KestrovaineCom::WriteOrigin origin)
{
    const bool followsRegister = followingRegister;
    if (state == Qt::Checked) {
        accessCodeParameter->setValue(accessCode);
        window->statusLine()->setStyleSheet(QStringLiteral("QLabel {color: red;}"));
        setLevel3Modifyable(true);
    } else if (state == Qt::Unchecked) {
        accessCodeParameter->setValue(0);
        window->statusLine()->setStyleSheet(QStringLiteral("QLabel {color: black;}"));
        setLevel3Modifyable(false);
    } else {
        return;
    }
    // The command-line mode never writes anything but its own request. A
    // box that follows what the controller holds (it read 0 or the code, or
    // the gate refused the code's write) has nothing to open or close.
    // While a reply is being stored, the word it brings is what the
    // controller holds; working memory records it once the store is done.
    int held = -1;
    const int wanted = state == Qt::Checked ? accessCode : 0;
    const bool known = device->isStoringReply() ? device->getLastReadWord(ACCESS_CODE_ADDR, held)
                                                : device->getWorkingWord(ACCESS_CODE_ADDR, held);
    const bool heldAlready = followsRegister && known && held == wanted;
    if (!window->isWindowless() && !heldAlready)
        window->linkEngine()->oneWrite(ACCESS_CODE_ADDR, 1, origin);
}

void AccessLevel::disable_level_3_checkbox()
{
    // The program's own close (the end of a read-all or a flash save): the
    // user asked for no write, so a refusal of it shows no box.
    setGate(Qt::Unchecked, KestrovaineCom::WriteOrigin::Program);
}

void AccessLevel::writeAccessCode()
{
    // The device repairs' own write: a refusal of it shows no box.
    accessCodeParameter->setValue(accessCode);
    window->linkEngine()->oneWrite(ACCESS_CODE_ADDR, 1, KestrovaineCom::WriteOrigin::Program);
}

void AccessLevel::setLevel3Modifyable(bool modifyable)
{
    setLevel3ModifyableHelper(window->displayedRows(), modifyable);
    setLevel3ModifyableHelper(window->advancedRows(), modifyable);
}

void AccessLevel::setLevel3ModifyableHelper(const WidgetMap& rows, bool modifyable)
{
    for (QWidget* container : rows) {
        const QVariant marked = container->property("level3access");
        if (!marked.isValid() || !marked.toBool())
            continue;
        if (QDoubleSpinBox* box = container->findChild<QDoubleSpinBox*>())
            box->setEnabled(modifyable);
        else if (QComboBox* combo = container->findChild<QComboBox*>())
            combo->setEnabled(modifyable);
    }
}

// ---------------------------------------------------------------------------
// Firmware-dependent widgets
// ---------------------------------------------------------------------------

void AccessLevel::connectRevisionHandlers(Parameter* revision)
{
    connect(revision, &Parameter::valueSet, this, &AccessLevel::disableAccessLevelFrame);
    connect(revision, &Parameter::valueSet, this, &AccessLevel::enableEngineBrakeFrame);
    connect(revision, &Parameter::valueSet, this, &AccessLevel::disablePlugBrakingCheckbox);
    connect(revision, &Parameter::valueSet, this, &AccessLevel::hideLowThrottleFaultCheckbox);
}

void AccessLevel::disableAccessLevelFrame()
{
    const bool older = revision() < NEWEST_GENERATION;
    if (QFrame* frame = ui->advancedParameters->findChild<QFrame*>(QStringLiteral("AccessLevel3Frame"))) {
        frame->setEnabled(older);
        frame->setVisible(older);
    }
}

void AccessLevel::enableEngineBrakeFrame()
{
    const bool newest = revision() > NEWEST_GENERATION - 1;
    if (QFrame* frame = ui->advancedParameters->findChild<QFrame*>(QStringLiteral("EngineBrakingFrame"))) {
        frame->setEnabled(newest);
        frame->setVisible(newest);
    }
}

void AccessLevel::disablePlugBrakingCheckbox()
{
    if (QWidget* row = ui->displayParameters->findChild<QWidget*>(QStringLiteral("enablePlugBraking")))
        row->setEnabled(revision() > PLUG_BRAKING_ABOVE);
}

void AccessLevel::hideLowThrottleFaultCheckbox()
{
    if (QWidget* row = ui->advancedParameters->findChild<QWidget*>(QStringLiteral("ignore_low_throttle_fault")))
        row->setVisible(revision() > NEWEST_GENERATION);
}

// ---------------------------------------------------------------------------
// Factory mode
// ---------------------------------------------------------------------------

QString AccessLevel::askPassword(QWidget* parent) const
{
    bool accepted = false;
    const QString text = QInputDialog::getText(parent, tr("Password Required"), tr("Password:"),
                                               QLineEdit::Password, QString(), &accepted);
    return accepted ? text : QString();
}

void AccessLevel::launchFactoryModePasswordPrompt()
{
    // The action has already toggled itself; it is checked again below only
    // when the password is right.
    const bool wanted = ui->factory_Mode->isChecked();
    ui->factory_Mode->setChecked(false);

    QString entered;
    if (wanted)
        entered = passwordPrompt ? passwordPrompt(window) : askPassword(window);

    QTabWidget* tabWidget = ui->tabWidget;
    QWidget* temperaturePage = window->temperature()->page();
    TabIndices& tabs = window->tabIndices();
    if (wanted && entered == factoryPassword) {
        ui->factory_Mode->setChecked(true);
        if (temperaturePage && tabWidget->indexOf(temperaturePage) < 0) {
            tabWidget->insertTab(TEMPERATURE_TAB_INDEX, temperaturePage, window->temperature()->title());
            ++tabs.pas;
            ++tabs.dashboard;
            ++tabs.devScreen;
            window->emitResizeEvent();
            window->emitResizeEvent();
        }
    } else if (temperaturePage && tabWidget->widget(TEMPERATURE_TAB_INDEX) == temperaturePage
               && window->controllerCountsConnected() && !device->needsTemperatureTab()) {
        tabWidget->removeTab(TEMPERATURE_TAB_INDEX);
        --tabs.pas;
        --tabs.dashboard;
        --tabs.devScreen;
    }
}
