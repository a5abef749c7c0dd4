#ifndef DEVSCREEN_H
#define DEVSCREEN_H

#include <QFont>
#include <QObject>
#include <QString>

namespace Ui {
class MainWindow;
}

class Kestrovaine;
class KestrovaineCom;
class MainWindow;
class Parameter;
class ReplyLog;

// The Dev Screen tab: one register read, written and shown by address, the
// link's reply lines, and the connected controller's identity (model id,
// batch, serial number, firmware version).
class DevScreen : public QObject
{
    Q_OBJECT

public:
    // Wires the tab's controls and shows the register at the address box.
    DevScreen(MainWindow* window, const QFont& replyFont);

signals:
    // A single read or write of the register at the address box.
    void read(int address);
    void write(int address);

public slots:
    // Appends a line to the reply text; a repeated "Controller is not
    // connected" is shown once.
    void setDevReplyText(QString text);
    void onReadClicked();
    void onWriteClicked();
    // Binds the value box to the register at the address.
    void addressChanged(int address);
    void devValueSet(double value);
    void displayHWIDDev();
    void clearDevReplyText();
    // Shows the list of unsaved parameters, modally; it changes nothing.
    void listUnsaved();

private:
    // The identity display follows every read-all and the identity registers.
    void connectDevHWIDParameters();

    Ui::MainWindow* ui;
    Kestrovaine* device;
    KestrovaineCom* link;
    QFont monoFont;
    Parameter* devParameter = nullptr;
    // Appends to replyText (lines wait while the tab is not shown).
    ReplyLog* replyLog = nullptr;
};

#endif // DEVSCREEN_H
