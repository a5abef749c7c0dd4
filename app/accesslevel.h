#ifndef ACCESSLEVEL_H
#define ACCESSLEVEL_H

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>

#include "kestrovainecom.h"

namespace Ui {
class MainWindow;
}

class Kestrovaine;
class MainWindow;
class Parameter;
class QWidget;

// Access level 3, factory mode and the widgets that follow the firmware
// revision.
//
// The controller takes writes to its protected (level-3) registers only
// while register 509 holds the access code. The check box "Enable Access
// Level 3" writes the code or 0 there and follows what the controller
// reports; the value boxes of the rows marked "level3access" are editable
// only while the gate is open. Every completed read-all and every flash save
// closes the gate again. A write of the code that the link's gate refuses
// gives 509 back the controller's word (KestrovaineCom), and the box, the
// rows and the label follow it: nothing stays open that the controller did
// not open.
//
// Factory mode is the checked state of the menu action "Factory Mode",
// guarded by a password; while it is on, the Temperature tab is shown and the
// firmware check accepts every controller.
//
// The access code and the factory password come from the settings file
// ("level3AccessCode", "factoryPassword") with built-in defaults. Neither is
// ever logged, shown or written back.
class AccessLevel : public QObject
{
    Q_OBJECT

public:
    using WidgetMap = QMap<std::pair<int, int>, QWidget*>;
    // Asks the user for the factory password; returns the text entered, or
    // an empty text when the user cancelled.
    using PasswordPrompt = std::function<QString(QWidget* parent)>;

    // Register that holds the access code while the gate is open.
    static constexpr int ACCESS_CODE_ADDR = 509;
    // Built-in values of the two settings.
    static const char* const DEFAULT_FACTORY_PASSWORD;
    static constexpr int DEFAULT_ACCESS_CODE = 19286;

    // Reads the two settings; factory mode starts off.
    explicit AccessLevel(MainWindow* window);

    bool isFactoryMode() const;

    // Connects the box and register 509 both ways and makes the level-3
    // rows editable when 509 already holds the code. Called once, after the
    // tabs' rows are bound.
    void connectAccessLevelBox();
    // Connects the four revision handlers to register 256, in table order.
    void connectRevisionHandlers(Parameter* revision);

    // Gives register 509 the access code and queues its write, so that the
    // protected registers written after it are taken (device repairs).
    void writeAccessCode();

    // Replaces the password dialog (tests answer it without a window).
    void setPasswordPrompt(PasswordPrompt prompt);

    // Enables or disables the first value box (spin box, else combo box) of
    // every row in the map marked "level3access".
    static void setLevel3ModifyableHelper(const WidgetMap& rows, bool modifyable);

public slots:
    // Register 509 changed: 0 unchecks the box, the code checks it.
    void updateAccessLevelBox();
    // The box changed: writes the code (Checked) or 0 (Unchecked).
    void changeParameterAccessLevel(int state);
    void setLevel3Modifyable(bool modifyable);
    // Closes the gate (after a read-all or a flash save).
    void disable_level_3_checkbox();

    // Firmware-dependent widgets, from register 256.
    void disableAccessLevelFrame();
    void enableEngineBrakeFrame();
    void disablePlugBrakingCheckbox();
    void hideLowThrottleFaultCheckbox();

    // The "Factory Mode" action was triggered.
    void launchFactoryModePasswordPrompt();

private:
    // Writes the code (Checked) or 0 (Unchecked) to 509 and sets the rows;
    // origin tells whose request the write is.
    void setGate(int state, KestrovaineCom::WriteOrigin origin);
    int revision() const;
    QString askPassword(QWidget* parent) const;

    MainWindow* window;
    Ui::MainWindow* ui;
    Kestrovaine* device;
    Parameter* accessCodeParameter = nullptr;
    int accessCode = DEFAULT_ACCESS_CODE;
    QString factoryPassword;
    PasswordPrompt passwordPrompt;
    // updateAccessLevelBox() is setting the box from register 509.
    bool followingRegister = false;
};

#endif // ACCESSLEVEL_H
