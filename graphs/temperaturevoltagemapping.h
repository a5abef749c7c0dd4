#ifndef TEMPERATUREVOLTAGEMAPPING_H
#define TEMPERATUREVOLTAGEMAPPING_H

#include <QList>
#include <QObject>
#include <QString>

class Kestrovaine;
class QJsonObject;
class TemperatureSensor;

// The thermistor curves the user can choose from on the Temperature tab: the
// presets of the compiled-in curve file, in the order of their keys, and a
// last entry "Current Values" holding the voltages now in registers 93 to 98.
//
// Curve file: a JSON object whose members (keys "0", "1", ...) each hold a
// "name" and a "mappings" object of six voltages under the keys "0", "25",
// "50", "75", "100" and "125" (degrees C).
//
// The mapping owns its sensors.
class TemperatureVoltageMapping : public QObject
{
    Q_OBJECT

public:
    static const QString nameTag;
    static const QString mappingsTag;
    // Name of the entry made from the registers.
    static const QString currentValuesName;
    // The compiled-in curve file.
    static const QString curveFile;

    explicit TemperatureVoltageMapping(Kestrovaine* device, QObject* parent = nullptr);
    ~TemperatureVoltageMapping() override;

    // Appends one sensor per member of the compiled-in curve file.
    void importFromJSON();
    // The same from another curve file. An unreadable file or one that is
    // not a JSON object adds nothing (a debug message says why).
    void importFromJSON(const QString& path);

    // The voltages of a "mappings" object: the members "0", "25", ... in
    // steps of 25 degrees, as many as it has members but never more than a
    // sensor holds (six); a missing or non-numeric member reads 0.
    static QList<float> voltagesFrom(const QJsonObject& mappings);

    const QList<TemperatureSensor*>& sensors() const { return m_sensors; }
    int count() const { return m_sensors.size(); }
    TemperatureSensor* sensor(int index) const;

public slots:
    // Refreshes the "Current Values" entry from registers 93 to 98, or
    // appends it when the list does not end with it.
    void importFromController();

private:
    Kestrovaine* m_device;
    QList<TemperatureSensor*> m_sensors;
};

#endif // TEMPERATUREVOLTAGEMAPPING_H
