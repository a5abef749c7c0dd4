/*
 * Builds rows of the controller model table: the default constructor gives an empty name, zero id
 * and revision and every flag false, while the other copies each argument into the field of the
 * same name, unchanged.
 */
#include "controllertype.h"

ControllerType::ControllerType()
    : hwId(0),
      firmwareRevision(0),
      needsTemperatureTab(false),
      modelFlag2(false),
      hdqAsFaultLed(false),
      hdqReplicatesHall(false),
      fixedSignalRouting(false)
{
}

ControllerType::ControllerType(QString name, int hwId, int firmwareRevision,
                               bool needsTemperatureTab, bool modelFlag2, bool hdqAsFaultLed,
                               bool hdqReplicatesHall, bool fixedSignalRouting)
    : name(name),
      hwId(hwId),
      firmwareRevision(firmwareRevision),
      needsTemperatureTab(needsTemperatureTab),
      modelFlag2(modelFlag2),
      hdqAsFaultLed(hdqAsFaultLed),
      hdqReplicatesHall(hdqReplicatesHall),
      fixedSignalRouting(fixedSignalRouting)
{
}
