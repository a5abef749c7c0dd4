#ifndef ACCESSLEVEL_H
#define ACCESSLEVEL_H

#include <QObject>

namespace Ui {
class MainWindow;
}

class MainWindow;

// Access level 3 and factory mode. Factory mode is the checked state of the
// menu action "Factory Mode"; while it is on, the firmware check accepts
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
