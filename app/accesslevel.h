#ifndef ACCESSLEVEL_H
#define ACCESSLEVEL_H

#include <QObject>

namespace Ui {
class MainWindow;
}

class MainWindow;

// Access level 3 and factory mode: the gate of the protected (level-3)
// registers on the Advanced Setup tab, and the password-protected menu mode
// (the checkable action "Factory Mode") in which the firmware check accepts
// every controller.
class AccessLevel : public QObject
{
    Q_OBJECT

public:
    // Factory mode starts off.
    explicit AccessLevel(MainWindow* window);

    bool isFactoryMode() const;

private:
    Ui::MainWindow* ui;
};

#endif // ACCESSLEVEL_H
