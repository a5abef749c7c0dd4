#include "temperaturevoltagemapping.h"

TemperatureVoltageMapping::TemperatureVoltageMapping(Kestrovaine* device)
    : m_device(device)
{
}

void TemperatureVoltageMapping::importFromJSON()
{
}

void TemperatureVoltageMapping::importFromController()
{
}
