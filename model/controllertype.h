#ifndef KV_CONTROLLERTYPE_H
#define KV_CONTROLLERTYPE_H

#include <QString>

// One row of the controller model table: a plain value record.
class ControllerType
{
public:
    ControllerType();
    ControllerType(QString name, int hwId, int firmwareRevision, bool needsTemperatureTab,
                   bool modelFlag2, bool hdqAsFaultLed, bool hdqReplicatesHall,
                   bool fixedSignalRouting);

    QString name;
    int hwId;
    int firmwareRevision;
    bool needsTemperatureTab;
    bool modelFlag2;
    bool hdqAsFaultLed;
    bool hdqReplicatesHall;
    bool fixedSignalRouting;
};

#endif // KV_CONTROLLERTYPE_H
