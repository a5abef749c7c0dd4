// The command-line mode (-i): one register read or written without a window,
// after one full read, with the result on standard output.

#include "devscreen.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QCommandLineParser>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

#include "consoleoutput.h"
#include "formulaparser.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "constants.h"
#include "kvnumeric.h"
#include "modbusframe.h"
#include "parameter.h"
#include "startup.h"

namespace {

// The exception a controller answers a write of a guarded register with.
constexpr int ILLEGAL_DATA_ADDRESS = 2;
// The command-line mode bounds its full read by this much.
constexpr int WINDOWLESS_FULL_READ_LIMIT_MS = 5000;
// ... and reports its request at the latest this long after sending it.
constexpr int WINDOWLESS_REQUEST_LIMIT_MS = 5000;

QString displayText(double value)
{
    return QString::number(value, 'g', 10);
}

// The entries of an enumeration as numbers, by value, when every entry's
// text is one (register 4's rates: 1152 shown as "115200"); empty otherwise.
QMap<int, double> numericEnumEntries(const Parameter* parameter)
{
    QMap<int, double> entries;
    const QMap<int, QString>* keys = parameter->getEnumDefs();
    if (parameter->getType() != ParameterDefinition::TypeEnum || !keys)
        return entries;
    for (auto it = keys->cbegin(); it != keys->cend(); ++it) {
        bool isNumber = false;
        const double shown = it.value().toDouble(&isNumber);
        if (!isNumber)
            return {};
        entries.insert(it.key(), shown);
    }
    return entries;
}

bool isEnumKey(const Parameter* parameter, double value)
{
    const QMap<int, QString>* keys = parameter->getEnumDefs();
    return keys && value == std::floor(value) && std::fabs(value) < 1e9 && keys->contains(static_cast<int>(value));
}

// A value given with -w for an enumeration: its value as the Dev Screen shows
// it (1152), or its entry as the tabs show it (115200), which stands for
// that value. The value wins where both could be meant.
double enumValueOf(const Parameter* parameter, double given)
{
    if (isEnumKey(parameter, given))
        return given;
    const QMap<int, double> entries = numericEnumEntries(parameter);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.value() == given)
            return it.key();
    }
    return given;
}

// Why a value given with -w (in display units) may not be written to a
// register: the text that follows "Unable to write <value> to address <n>",
// or an empty text when it may. Judged with the limits as they are after the
// controller's values have been stored, since some follow them. The register
// is never asked to hold a value to its limits: a value it cannot take is
// refused as it is.
QString writeRefusal(Parameter* parameter, double value)
{
    if (parameter->getType() == ParameterDefinition::TypeEnum) {
        const QMap<int, QString>* keys = parameter->getEnumDefs();
        if (keys && !keys->isEmpty() && !isEnumKey(parameter, value)) {
            QStringList listed;
            for (auto it = keys->cbegin(); it != keys->cend(); ++it)
                listed << QString::number(it.key());
            QString refusal = QStringLiteral("not one of its values: ") + listed.join(QStringLiteral(", "));
            const QMap<int, double> entries = numericEnumEntries(parameter);
            if (!entries.isEmpty()) {
                QStringList shown;
                for (double entry : entries)
                    shown << displayText(entry);
                refusal += QStringLiteral(", or as the tabs show them: ") + shown.join(QStringLiteral(", "));
            }
            return refusal;
        }
    }
    Formula* minFormula = parameter->getMinFormula();
    Formula* maxFormula = parameter->getMaxFormula();
    const double min = minFormula ? minFormula->evaluate() : 0.0;
    const double max = maxFormula ? maxFormula->evaluate() : 0.0;
    const bool belowMin = minFormula && std::isfinite(min) && value < min;
    const bool aboveMax = maxFormula && std::isfinite(max) && value > max;
    if (belowMin || aboveMax) {
        QString limits;
        if (minFormula && maxFormula)
            limits = displayText(min) + QStringLiteral(" to ") + displayText(max);
        else if (minFormula)
            limits = QStringLiteral("at least ") + displayText(min);
        else
            limits = QStringLiteral("at most ") + displayText(max);
        return QStringLiteral("outside its limits: ") + limits;
    }
    // Within the limits the register may still be unable to hold the raw
    // value (beyond 16 bits, or a raw limit cut toward zero).
    Formula* scaleFormula = parameter->getScaleFormula();
    Formula* offsetFormula = parameter->getOffsetFormula();
    if (scaleFormula) {
        const double scale = scaleFormula->evaluate();
        const double offset = offsetFormula ? offsetFormula->evaluate() : 0.0;
        const double raw = scale * (parameter->roundValue(value) + offset);
        const bool fits = std::isfinite(raw) && std::fabs(raw) < 1e9
                          && parameter->heldRegisterValue(KvNumeric::roundHalfAwayToInt(raw))
                                 == KvNumeric::roundHalfAwayToInt(raw);
        if (!fits)
            return QStringLiteral("the register cannot hold it");
    }
    return QString();
}

// The first option of the program given more than once, and the line that
// refuses it; an empty text when none is. The option parser would silently
// take the last of the values given, so "-a 229 -w 40 -a 73" would write 40
// to register 73. The same value given again is no conflict, but a mistake
// all the same.
QString repeatedOptionLine(const QCommandLineParser& parsed)
{
    const QList<QCommandLineOption> options = programOptions();
    QMap<QString, int> given;
    for (const QString& name : parsed.optionNames()) {
        // Counted under the option's first (short) name.
        QString shortName = name;
        for (const QCommandLineOption& option : options) {
            if (option.names().contains(name))
                shortName = option.names().first();
        }
        if (++given[shortName] < 2)
            continue;
        const QStringList values = parsed.values(shortName);
        const bool conflicting = std::any_of(values.cbegin(), values.cend(),
                                             [&values](const QString& value) { return value != values.first(); });
        if (!conflicting)
            return QStringLiteral("Repeated option: -") + shortName + QStringLiteral(" given more than once");
        return QStringLiteral("Conflicting values: -") + shortName + QStringLiteral(" given more than once (\"")
               + values.join(QStringLiteral("\", \"")) + QStringLiteral("\")");
    }
    return QString();
}

} // namespace

void MainWindow::exitWith(int code)
{
    // Also when no event loop runs yet (a request that fails while it is
    // being sent): the exit then takes effect as soon as main's loop starts.
    QCoreApplication::exit(code);
    QMetaObject::invokeMethod(qApp, [code]() { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

QString MainWindow::windowlessFailLine(const QString& statusText, const QString& lastMessage) const
{
    // Some of the link's reply texts end in a line break (they are lines of
    // the Dev Screen's log): the report stays one line.
    QString reply = lastMessage.isNull() ? link->getReplyText() : lastMessage;
    while (reply.endsWith(QLatin1Char('\n')) || reply.endsWith(QLatin1Char('\r')))
        reply.chop(1);
    reply.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("Fail with error: '") + statusText + QStringLiteral("', last message: '") + reply
           + QStringLiteral("'");
}

QString MainWindow::windowlessWriteRefusalNote(int address) const
{
    // A controller that guards access level 3 answers a write to one of its
    // protected registers with "Illegal data address" while register 509
    // does not hold the access code.
    const Parameter* parameter = deviceModel->getAllParameters().value(address, nullptr);
    if (link->getExceptionCode() != ILLEGAL_DATA_ADDRESS || !parameter || parameter->getLevel() != 3)
        return QString();
    return QStringLiteral(" (register ") + QString::number(address)
           + QStringLiteral(" needs the level-3 access code: the controller takes a write to it only while "
                            "register 509 holds that code)");
}

QString MainWindow::windowlessStatusText() const
{
    return link->statusText();
}

QString MainWindow::windowlessNotSavedText() const
{
    // Only what the controller confirmed is known: the write, not the save.
    const QString written = QStringLiteral("Save not confirmed: the value was written, but ");
    switch (link->getStatus()) {
    case KestrovaineCom::StatusRefused:
        return written + QStringLiteral("the controller refused to save it to flash")
               + (link->getExceptionCode() >= 0
                      ? QStringLiteral(" (") + ModbusFrame::exceptionText(link->getExceptionCode()) + QStringLiteral(")")
                      : QString());
    case KestrovaineCom::StatusNotSaved:
        return written + QStringLiteral("the controller did not confirm saving it to flash");
    case KestrovaineCom::StatusTimeout:
        return written + QStringLiteral("the controller stopped answering before it confirmed saving it to flash");
    default:
        return written + QStringLiteral("its save to flash failed: ") + link->statusText();
    }
}

QString MainWindow::windowlessMotorRunningReply() const
{
    // The commit's last reply is the read of the torque command that showed
    // the motor turning: a good reply, to a request that ended in a refusal.
    QString reply = link->getReplyText().trimmed();
    const QString good = QStringLiteral("SUCCESS - ");
    if (reply.startsWith(good))
        reply = reply.mid(good.size());
    return QStringLiteral("NOT SAVED - The motor is running: register ") + QString::number(TORQUE_COMMAND)
           + QStringLiteral(" reads ") + QString::number(deviceModel->getParameter(TORQUE_COMMAND)->getRegisterValue())
           + QStringLiteral(" - ") + reply;
}

bool MainWindow::runWindowlessFullRead()
{
    QEventLoop loop;
    bool done = false;
    bool succeeded = false;
    const auto finish = [&](bool ok) {
        if (done)
            return;
        done = true;
        succeeded = ok;
        loop.quit();
    };
    const QMetaObject::Connection onSuccess =
        connect(link, &KestrovaineCom::comSuccess, &loop, [&]() { finish(true); });
    const QMetaObject::Connection onError =
        connect(link, &KestrovaineCom::comError, &loop, [&]() { finish(false); });
    bool limitReached = false;
    // The limit is the whole 5000 ms: a timer may fire a little early (a
    // coarse one by up to 5 %), so the time gone is measured, and a timer
    // that fired before it was up waits out the rest.
    QElapsedTimer sinceStart;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    connect(&limit, &QTimer::timeout, &loop, [&]() {
        const qint64 left = WINDOWLESS_FULL_READ_LIMIT_MS - sinceStart.elapsed();
        if (left > 0) {
            limit.start(int(left));
            return;
        }
        limitReached = !done;
        finish(false);
    });
    sinceStart.start();
    limit.start(WINDOWLESS_FULL_READ_LIMIT_MS);

    link->readAll();
    if (!done)
        loop.exec();
    disconnect(onSuccess);
    disconnect(onError);

    if (!succeeded) {
        // The link may still be waiting for a reply, or about to ask again:
        // what ended the read is the limit, not its reply timeout.
        printLine(windowlessFailLine(limitReached ? QStringLiteral("Full read not done within ")
                                                        + QString::number(WINDOWLESS_FULL_READ_LIMIT_MS)
                                                        + QStringLiteral(" ms")
                                                  : windowlessStatusText()));
        link->clearCloseIfOpen();
    }
    return succeeded;
}

void MainWindow::storeWindowlessReadAgain()
{
    // Storing the controller's words again, reply by reply as the read-all
    // brought them, does to the registers what a second read-all would: a
    // limit or scale that follows a register that arrived later in the read
    // (or the firmware revision's own corrections) now sees that register's
    // real value, never its starting one, and the words that fit those
    // limits are shown as read. Only the controller is not asked again.
    for (const std::pair<int, int>& request : KestrovaineCom::readAllRequests()) {
        deviceModel->beginReplyStore();
        for (int i = 0; i < request.first; ++i) {
            const int address = request.second + i;
            int word = 0;
            if (deviceModel->getLastReadWord(address, word))
                deviceModel->storeReadWord(address, word);
        }
        deviceModel->endReplyStore();
    }
}

void MainWindow::failWindowlessRun(const QString& reason, const QString& note, const QString& lastMessage)
{
    if (windowlessFinished)
        return;
    windowlessFinished = true;
    printLine(windowlessFailLine(reason, lastMessage) + note);
    exitWith(-1);
}

int MainWindow::windowlessRun(QCommandLineParser* parser)
{
    windowlessMode = true;
    ui->read->setEnabled(true);
    ui->write->setEnabled(true);

    // The whole command line is judged before the controller is asked
    // anything: a mistake gets one line naming the option and what is wrong
    // with it, and not one byte goes out. Only what depends on the
    // controller's own values (a write value outside limits that follow
    // them) waits for the read.

    // A word that belongs to no option (most often the value of an option
    // written without it, or an option whose value was left out before it).
    const QStringList strays = parser->positionalArguments();
    if (!strays.isEmpty()) {
        printLine(QStringLiteral("Unexpected argument \"") + strays.first()
                  + QStringLiteral("\" (not the value of any option)"));
        return -1;
    }

    const QString repeated = repeatedOptionLine(*parser);
    if (!repeated.isEmpty()) {
        printLine(repeated);
        return -1;
    }

    // Baud rate: a rate given as empty text is no rate either, not a
    // silent fall back to the configured one.
    const QString baudText = parser->value(QStringLiteral("baud"));
    if (!baudText.isEmpty() || parser->isSet(QStringLiteral("baud"))) {
        bool isNumber = false;
        const qint64 rate = baudText.toLongLong(&isNumber, 10);
        if (!isNumber) {
            printLine(QStringLiteral("Unable to interpret baud rate (\"") + baudText + QStringLiteral("\")"));
            return -1;
        }
        bool accepted = rate > 0 && rate <= std::numeric_limits<qint32>::max();
        if (accepted) {
            link->setBaud(static_cast<QSerialPort::BaudRate>(rate));
            accepted = link->getBaud() == rate;
        }
        if (!accepted) {
            printLine(QStringLiteral("Unable to set baud rate (to \"") + baudText + QStringLiteral("\")"));
            return -1;
        }
    }

    // Address (checked before the port, whose message it wins over)
    const QString addressText = parser->value(QStringLiteral("addr"));
    if (addressText.isEmpty()) {
        printLine(QStringLiteral("No address found (-a)"));
        return -1;
    }
    bool addressIsNumber = false;
    const int address = addressText.toInt(&addressIsNumber, 10);
    if (addressIsNumber)
        ui->addressInput->setValue(address);
    if (!addressIsNumber || ui->addressInput->value() != address) {
        printLine(QStringLiteral("Invalid address ") + addressText
                  + QStringLiteral(" (-a takes a register address from ") + QString::number(ui->addressInput->minimum())
                  + QStringLiteral(" to ") + QString::number(ui->addressInput->maximum()) + QStringLiteral(")"));
        return -1;
    }

    // Port: there is no default one; the item at the top of the port box is
    // no port at all.
    const QString portName = parser->value(QStringLiteral("serial"));
    if (portName.isEmpty()) {
        printLine(QStringLiteral("No serial port given (-s)"));
        return -1;
    }
    int portIndex = -1;
    for (int i = 0; i < portBox->count(); ++i) {
        if (portBox->itemText(i) == portName) {
            portIndex = i;
            break;
        }
    }
    if (portIndex < 0) {
        printLine(QStringLiteral("Could not find port ") + portName);
        return -1;
    }

    // Command: a read or a write, never both.
    const bool readRequest = parser->isSet(QStringLiteral("read"));
    const bool writeRequest = parser->isSet(QStringLiteral("write"));
    const QString writeText = parser->value(QStringLiteral("write"));
    if (readRequest && writeRequest) {
        printLine(QStringLiteral("Conflicting commands: -r and -w given together"));
        return -1;
    }
    if (!readRequest && !writeRequest) {
        printLine(QStringLiteral("Missing recognized command (-r or -w value)"));
        return -1;
    }
    double writeValue = 0;
    if (writeRequest) {
        bool valueIsNumber = false;
        writeValue = writeText.toDouble(&valueIsNumber);
        if (!valueIsNumber || !std::isfinite(writeValue)) {
            printLine(QStringLiteral("Unable to interpret write value (\"") + writeText + QStringLiteral("\")"));
            return -1;
        }
        if (!deviceModel->getAllParameters().contains(address)) {
            printLine(QStringLiteral("Unable to write address ") + QString::number(address)
                      + QStringLiteral(" (not in the register dictionary)"));
            return -1;
        }
        if (!deviceModel->getParameter(address)->isWriteable()) {
            printLine(QStringLiteral("Unable to write address ") + QString::number(address)
                      + QStringLiteral(" (not writeable)"));
            return -1;
        }
    }

    {
        const QScopedValueRollback<bool> byProgram(programSelectsPort, true);
        portBox->setCurrentIndex(portIndex);
    }
    link->setCurrentPortName(portBox->currentText());

    // One full read, bounded; the firmware check runs within it. Its words
    // are then stored once more so that every limit sees the controller's
    // values.
    if (!runWindowlessFullRead())
        return -1;
    storeWindowlessReadAgain();

    if (writeRequest) {
        writeValue = enumValueOf(deviceModel->getParameter(address), writeValue);
        const QString refusal = writeRefusal(deviceModel->getParameter(address), writeValue);
        if (!refusal.isEmpty()) {
            printLine(QStringLiteral("Unable to write ") + writeText + QStringLiteral(" to address ")
                      + QString::number(address) + QStringLiteral(" (") + refusal + QStringLiteral(")"));
            return -1;
        }
    }

    // Request
    windowlessReadRequest = readRequest;
    if (readRequest) {
        connect(link, &KestrovaineCom::replyProcessed, this, &MainWindow::finishWindowlessRun);
        connect(link, &KestrovaineCom::errorMessage, this,
                [this](const QString&, const QString&) { failWindowlessRun(windowlessStatusText()); });
        ui->read->click();
    } else {
        // A register kept in flash is done once the commit confirms it; any
        // other one is written without a commit, and done when its write
        // is answered.
        if (deviceModel->getParameter(address)->isSavable())
            connect(link, &KestrovaineCom::flashSaveComplete, this, &MainWindow::finishWindowlessRun);
        else
            connect(link, &KestrovaineCom::comSuccess, this, &MainWindow::finishWindowlessRun);
        // Connected before the write goes out, so it sees each reply before
        // the link moves on: the value's write is answered by the first good
        // reply to a write (the reads before it are the link's own checks).
        // From then on the controller runs the value, and whatever fails is
        // its save to flash.
        connect(link, &KestrovaineCom::replyProcessed, this, [this]() {
            if (link->getStatus() == KestrovaineCom::StatusSuccess && link->getMode() == KestrovaineCom::ModeWrite)
                windowlessValueWritten = true;
        });
        connect(link, &KestrovaineCom::motorRunning, this, [this]() {
            failWindowlessRun(QStringLiteral("Save not confirmed: the value was written, but the controller refused "
                                             "to save it to flash while the motor is running"),
                              QString(), windowlessMotorRunningReply());
        });
        // The gate held the write back: one line naming why.
        connect(link, &KestrovaineCom::writeRefused, this, [this]() { failWindowlessRun(windowlessStatusText()); });
        connect(link, &KestrovaineCom::errorMessage, this, [this, address](const QString&, const QString&) {
            if (windowlessValueWritten)
                failWindowlessRun(windowlessNotSavedText());
            else
                failWindowlessRun(windowlessStatusText(), windowlessWriteRefusalNote(address));
        });
        ui->valueDisplay->setValue(writeValue);
        ui->write->click();
    }
    QTimer::singleShot(WINDOWLESS_REQUEST_LIMIT_MS, this, &MainWindow::finishWindowlessRun);
    return 0;
}

QString MainWindow::windowlessReadText() const
{
    // Printed as the Dev Screen shows it: a register the dictionary knows in
    // its units, any other as the word the controller holds (0 to 65535).
    return devScreenTab->shownValueText();
}

void MainWindow::finishWindowlessRun()
{
    if (windowlessFinished)
        return;
    windowlessFinished = true;
    if (link->getStatus() == KestrovaineCom::StatusSuccess) {
        if (windowlessReadRequest)
            printLine(windowlessReadText());
        else
            printLine(QStringLiteral("Write success"));
        exitWith(0);
    } else {
        // The limit came while the link still works on the request: once the
        // value is written, that is its save to flash.
        printLine(windowlessFailLine(windowlessValueWritten ? windowlessNotSavedText() : windowlessStatusText()));
        exitWith(-1);
    }
}
