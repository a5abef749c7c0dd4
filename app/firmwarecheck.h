#ifndef FIRMWARECHECK_H
#define FIRMWARECHECK_H

#include <QObject>

class Kestrovaine;
class MainWindow;
class Parameter;

// The check that the connected controller runs a supported firmware revision
// on a known model, and the report when it does not: the link lets the port
// go, the values read are put back to the first ones, and a "Hardware Error"
// box shows an error code built from the controller's identity registers.
class FirmwareCheck : public QObject
{
    Q_OBJECT

public:
    explicit FirmwareCheck(MainWindow* window);

    // Whether a value read at the address passes: the firmware revision
    // (register 256) must be a supported one, the model id (register 67,
    // high byte) a known one; other addresses always pass, and so does
    // everything in factory mode.
    bool checkHWCompatible(int address, int value);
    // Runs the check on a newly read revision; a failure starts the report.
    void ensureHWCompatible(Parameter* revision);
    // Marks the model invalid and schedules the report once (the command-line
    // mode prints "Controller error" and ends with status 255 instead).
    void incompatibleHW();

    // The last controller passed the check.
    bool isCompatible() const { return hwCompatible; }
    // A report is scheduled or its box is open.
    bool isReportPending() const { return hwErrorPending; }

public slots:
    // The check's result no longer holds.
    void controllerDisconnected();
    // The report itself (scheduled by incompatibleHW()).
    void incompatibleHWHelper();

private:
    MainWindow* window;
    Kestrovaine* device;
    bool hwCompatible = false;
    bool hwErrorPending = false;
};

#endif // FIRMWARECHECK_H
