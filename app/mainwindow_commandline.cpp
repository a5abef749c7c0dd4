// The command-line mode (-i): one register read or written without a window,
// after two full reads, with the result on standard output.

#include "devscreen.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QCommandLineParser>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QPushButton>
#include <QSerialPort>
#include <QSpinBox>
#include <QTimer>

#include <cmath>
#include <limits>

#include "consoleoutput.h"
#include "formulaparser.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "kvnumeric.h"
#include "parameter.h"

namespace {

// The command-line mode bounds each of its two full reads by this much.
constexpr int WINDOWLESS_FULL_READ_LIMIT_MS = 5000;
// ... and reports its request at the latest this long after sending it.
constexpr int WINDOWLESS_REQUEST_LIMIT_MS = 5000;

QString displayText(double value)
{
    return QString::number(value, 'g', 10);
}

// Why a value given with -w (in display units) may not be written to a
// register, or an empty text when it may. Judged with the limits as they are
// after the full reads, since some follow the controller's own values. The
// register is never asked to hold a value to its limits: a value it cannot
// take is refused as it is.
QString writeRefusal(Parameter* parameter, double value)
{
    const QString target = QStringLiteral(" for register ") + QString::number(parameter->getAddress());
    if (parameter->getType() == ParameterDefinition::TypeEnum) {
        const QMap<int, QString>* keys = parameter->getEnumDefs();
        if (keys && !keys->isEmpty()) {
            const bool isKey = value == std::floor(value) && std::fabs(value) < 1e9
                               && keys->contains(static_cast<int>(value));
            if (!isKey) {
                QStringList listed;
                for (auto it = keys->cbegin(); it != keys->cend(); ++it)
                    listed << QString::number(it.key());
                return displayText(value) + QStringLiteral(" is not a valid value") + target + QStringLiteral(" (")
                       + listed.join(QStringLiteral(", ")) + QStringLiteral(")");
            }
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
        return displayText(value) + QStringLiteral(" is outside the limits") + target + QStringLiteral(" (")
               + limits + QStringLiteral(")");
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
            return displayText(value) + QStringLiteral(" cannot be held") + target;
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

QString MainWindow::windowlessFailLine(const QString& statusText) const
{
    return QStringLiteral("Fail with error: '") + statusText + QStringLiteral("', last message: '")
           + link->getReplyText() + QStringLiteral("'");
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
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, [&]() { finish(false); });
    limit.start(WINDOWLESS_FULL_READ_LIMIT_MS);

    link->readAll();
    if (!done)
        loop.exec();
    disconnect(onSuccess);
    disconnect(onError);

    if (!succeeded) {
        printLine(windowlessFailLine(KestrovaineCom::getStatusString(link->getStatus())));
        link->clearCloseIfOpen();
    }
    return succeeded;
}

void MainWindow::failWindowlessRun(const QString& reason)
{
    if (windowlessFinished)
        return;
    windowlessFinished = true;
    printLine(windowlessFailLine(reason));
    exitWith(-1);
}

int MainWindow::windowlessRun(QCommandLineParser* parser)
{
    windowlessMode = true;
    ui->read->setEnabled(true);
    ui->write->setEnabled(true);

    // Everything that does not need the controller is checked first, so that
    // a mistyped command line is refused before any traffic.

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
        printLine(QStringLiteral("No address found"));
        return -1;
    }
    bool addressIsNumber = false;
    int address = addressText.toInt(&addressIsNumber, 10);
    if (!addressIsNumber)
        address = 0;
    ui->addressInput->setValue(address);
    if (!addressIsNumber || ui->addressInput->value() != address) {
        printLine(QStringLiteral("Invalid address ") + QString::number(address));
        return -1;
    }

    // Port: applied before the full reads, so that they reach the controller.
    const QString portName = parser->value(QStringLiteral("serial"));
    if (!portName.isEmpty()) {
        int index = -1;
        for (int i = 0; i < portBox->count(); ++i) {
            if (portBox->itemText(i) == portName) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            printLine(QStringLiteral("Could not find port ") + portName);
            return -1;
        }
        portBox->setCurrentIndex(index);
        link->setCurrentPortName(portBox->currentText());
    }

    // Command: -r wins over -w.
    const bool readRequest = parser->isSet(QStringLiteral("read"));
    const QString writeText = parser->value(QStringLiteral("write"));
    if (!readRequest && writeText.isEmpty()) {
        printLine(QStringLiteral("Missing recognized command"));
        return -1;
    }
    double writeValue = 0;
    if (!readRequest) {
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

    // Two full reads, each bounded; the firmware check runs within them.
    for (int pass = 0; pass < 2; ++pass) {
        if (!runWindowlessFullRead())
            return -1;
    }

    if (!readRequest) {
        const QString refusal = writeRefusal(deviceModel->getParameter(address), writeValue);
        if (!refusal.isEmpty()) {
            printLine(windowlessFailLine(refusal));
            return -1;
        }
    }

    // Request
    windowlessReadRequest = readRequest;
    if (readRequest) {
        connect(link, &KestrovaineCom::replyProcessed, this, &MainWindow::finishWindowlessRun);
        connect(link, &KestrovaineCom::errorMessage, this, [this](const QString&, const QString&) {
            failWindowlessRun(KestrovaineCom::getStatusString(link->getStatus()));
        });
        ui->read->click();
    } else {
        connect(link, &KestrovaineCom::flashSaveComplete, this, &MainWindow::finishWindowlessRun);
        connect(link, &KestrovaineCom::motorRunning, this,
                [this]() { failWindowlessRun(QStringLiteral("Save refused: the motor is running")); });
        connect(link, &KestrovaineCom::errorMessage, this, [this](const QString& title, const QString&) {
            // A failed commit leaves the status of its last good read.
            failWindowlessRun(link->getStatus() == KestrovaineCom::StatusSuccess
                                  ? title
                                  : KestrovaineCom::getStatusString(link->getStatus()));
        });
        ui->valueDisplay->setValue(writeValue);
        ui->write->click();
    }
    QTimer::singleShot(WINDOWLESS_REQUEST_LIMIT_MS, this, &MainWindow::finishWindowlessRun);
    return 0;
}

void MainWindow::finishWindowlessRun()
{
    if (windowlessFinished)
        return;
    windowlessFinished = true;
    if (link->getStatus() == KestrovaineCom::StatusSuccess) {
        if (windowlessReadRequest)
            printLine(devScreenTab->shownValueText());
        else
            printLine(QStringLiteral("Write success"));
        exitWith(0);
    } else {
        printLine(windowlessFailLine(KestrovaineCom::getStatusString(link->getStatus())));
        exitWith(-1);
    }
}
