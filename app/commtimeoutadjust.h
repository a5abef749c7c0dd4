#pragma once

#include <QDialog>
#include <QMap>
#include <QSerialPort>
#include <QString>

namespace Ui {
class CommTimeoutAdjust;
}
class KestrovaineCom;
class Kestrovaine;
class Parameter;
class QSettings;
class SerialPortListener;

// "1200 bit/s" style text of a rate.
QString portformat(QSerialPort::BaudRate rate);
// Shortest sensible reply timeout at a rate: the time 64 bytes need, plus 1 ms.
int getMinTimeout_ms(int baud);

// Reply timeouts are kept within what the reply timer can raise eight-fold
// without overflowing; anything below 1 ms is refused by the timer anyway.
constexpr int MAX_COMM_TIMEOUT_MS = 268435455;  // INT_MAX / 8
int boundedCommTimeout(qint64 ms);
// A rate that is not a positive number that fits the port falls back to 115200.
int sanitizedBaudRate(qint64 rate);

// The Communication Preferences dialog: reply timeout, the computer-side rate
// and the controller's own rate (register 4).
class CommTimeoutAdjust : public QDialog
{
    Q_OBJECT
public:
    CommTimeoutAdjust(KestrovaineCom *com, Kestrovaine *device, SerialPortListener *listener,
                      QSettings *settings, QWidget *parent = nullptr);
    ~CommTimeoutAdjust() override;

public slots:
    void validate();
    void setBaud(int index);
    void setBaudDisplay(double value);
    void okPressed();
    void cancelPressed();

private slots:
    // The link's gate refused the write of register 4.
    void controllerRateRefused();
    // The write of register 4 has ended (enableSaveButtons with true).
    void controllerRateWriteEnded(bool enabled);

private:
    void applySuiteBaud(int rate);
    // Register 4 shows again the value it held when the dialog opened.
    void giveRegisterBack();
    // Cancel: every edit of register 4 a choice here made is given back,
    // in view or set aside meanwhile for the controller it was made for.
    void giveChoicesBack();

    Ui::CommTimeoutAdjust *ui;
    KestrovaineCom *com;
    SerialPortListener *listener;
    Kestrovaine *device;
    Parameter *baudParameter;
    int initialDeviceIndex = -1;
    int initialDeviceRaw = 0;  // register 4 as the dialog found it; Cancel puts it back
    int chosenDeviceRaw = -1;  // what a choice in the box put into register 4, -1 for none
    // The user's never-sent edits of register 4 when the dialog opened, by
    // the record of the controller they were made for: those set aside for
    // other controllers, and the one in view under the record shown.
    QMap<int, int> editsAtOpen;
    QSettings *settings;
    int pendingSuiteBaud = 0;  // applied once the controller-rate write has ended
    // The word the controller's working memory held for register 4 when the
    // rate write was asked for, -1 when not known: still held, known, when
    // the write ends means the write never went out.
    int wordBeforeWrite = -1;
};
