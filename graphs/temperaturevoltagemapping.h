#ifndef TEMPERATUREVOLTAGEMAPPING_H
#define TEMPERATUREVOLTAGEMAPPING_H

#include <QList>

class Kestrovaine;
class TemperatureSensor;

// The ordered list of thermistor curve presets, bound to the device model.
//
// Placeholder: the list stays empty; the mapping proper replaces this file.
class TemperatureVoltageMapping : public QList<TemperatureSensor*>
{
public:
    explicit TemperatureVoltageMapping(Kestrovaine* device);

    void importFromJSON();
    void importFromController();

private:
    Kestrovaine* m_device;
};

#endif // TEMPERATUREVOLTAGEMAPPING_H
