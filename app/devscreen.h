#ifndef DEVSCREEN_H
#define DEVSCREEN_H

#include <QFont>
#include <QMap>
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
    // A value the user committed in the value box: stored as an edit of the
    // register (nothing is sent until Write).
    void devValueSet(double value);
    void displayHWIDDev();
    void clearDevReplyText();
    // Shows the list of unsaved parameters, modally; it changes nothing.
    void listUnsaved();

public:
    // Register 509 holds the level-3 access code: the value box shows this
    // instead of its value.
    static constexpr int HIDDEN_VALUE_ADDR = 509;
    static QString hiddenValueText() { return QStringLiteral("****"); }
    // The registers that hold the controller's identity for the model the
    // device model has detected: the hardware id (model id in the high byte,
    // batch in the low byte) and the serial number. From firmware 6000 on
    // they are 1881 and 2017, before that 237 and 238.
    struct IdentityRegisters {
        int hardwareId;
        int serialNumber;
    };
    static IdentityRegisters identityRegisters(const Kestrovaine* device);
    // The value box's value as text (up to six significant digits), or the
    // hidden text for the access code.
    QString shownValueText() const;
    // A register outside the dictionary shows its word, 0 to 65535, or the
    // not-read text while no word is known (NO_WORD, the program's "no
    // value").
    static constexpr int NO_WORD = -1;
    static QString notReadText() { return QStringLiteral("not read"); }
    static constexpr int MAX_WORD = 0xFFFF;

private slots:
    // Shows the register's display value in the value box. Showing never
    // writes back: the box's own valueChanged is not taken as an edit here.
    void showDevValue(double value);
    // A register outside the dictionary exchanged a word with the controller.
    void rawWordStored(int address, int word);

private:
    // The identity display follows every read-all and the identity registers.
    void connectDevHWIDParameters();
    // The word the value box shows for a register outside the dictionary:
    // the one typed for it, else the controller's, else NO_WORD.
    int rawWordShown(int address) const;

    Ui::MainWindow* ui;
    Kestrovaine* device;
    KestrovaineCom* link;
    QFont monoFont;
    Parameter* devParameter = nullptr;
    // Appends to replyText (lines wait while the tab is not shown).
    ReplyLog* replyLog = nullptr;
    // The text last given to setDevReplyText, appended or not; clearing the
    // log keeps it.
    QString prev_message;
    // True while the program itself sets the value box.
    bool showingValue = false;
    // Words typed for registers outside the dictionary, by address, until
    // the controller's word for it arrives (a read, or Save's answer).
    QMap<int, int> rawEdits;
};

#endif // DEVSCREEN_H
