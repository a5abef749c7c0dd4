/*
 * Builds the list of thermistor curves offered to the user. It holds one TemperatureSensor per
 * member of a JSON curve file, plus a "Current Values" entry copied from the six temperature
 * voltage registers. importFromJSON always appends, so a second import adds the presets again.
 * importFromController refreshes the "Current Values" entry when it is last in the list, and
 * otherwise appends a new one. The list deletes every sensor it holds when it is destroyed.
 */
#include "temperaturevoltagemapping.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

#include "constants.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "temperaturesensor.h"

const QString TemperatureVoltageMapping::nameTag = QStringLiteral("name");
const QString TemperatureVoltageMapping::mappingsTag = QStringLiteral("mappings");
const QString TemperatureVoltageMapping::currentValuesName = QStringLiteral("Current Values");
const QString TemperatureVoltageMapping::curveFile = QStringLiteral(":/temperature_voltage_map.json");

namespace {

// Step between the temperature keys of a mappings object: voltage j is read from the key equal to
// 25 * j.
constexpr int DEGREES_PER_POINT = 25;

} // namespace

TemperatureVoltageMapping::TemperatureVoltageMapping(Kestrovaine* device, QObject* parent)
    : QObject(parent)
    , m_device(device)
{
}

TemperatureVoltageMapping::~TemperatureVoltageMapping()
{
    qDeleteAll(m_sensors);
}

TemperatureSensor* TemperatureVoltageMapping::sensor(int index) const
{
    return index >= 0 && index < m_sensors.size() ? m_sensors.at(index) : nullptr;
}

void TemperatureVoltageMapping::importFromJSON()
{
    importFromJSON(curveFile);
}

void TemperatureVoltageMapping::importFromJSON(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Could not open JSON file.";
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!document.isObject()) {
        qDebug() << "Document is not object. Abort.";
        return;
    }

    // QJsonObject iterates its members with the keys sorted as text.
    const QJsonObject root = document.object();
    // The member's own key is not used; only its name and mappings reach the sensor. A member that
    // is not an object still yields a sensor, with no name and no voltages set.
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        auto* sensor = new TemperatureSensor();
        sensor->setName(entry.value(nameTag).toString());
        const QList<float> voltages = voltagesFrom(entry.value(mappingsTag).toObject());
        for (int j = 0; j < voltages.size(); ++j)
            sensor->setMapping(j, voltages.at(j));
        m_sensors.append(sensor);
    }
}

QList<float> TemperatureVoltageMapping::voltagesFrom(const QJsonObject& mappings)
{
    QList<float> voltages;
    // The count of members decides how many keys are read, not which keys exist. A mappings object
    // with two members is read at "0" and "25" even if those keys are absent, and they then read
    // 0.
    const int points = std::min<qsizetype>(mappings.size(), TemperatureSensor::NUM_POINTS);
    for (int j = 0; j < points; ++j)
        voltages.append(static_cast<float>(mappings.value(QString::number(DEGREES_PER_POINT * j)).toDouble(0)));
    return voltages;
}

void TemperatureVoltageMapping::importFromController()
{
    TemperatureSensor* current = nullptr;
    // Only the last entry is checked for the name, so a preset with that name elsewhere in the
    // list is left alone.
    if (!m_sensors.isEmpty() && m_sensors.last()->getName() == currentValuesName)
        current = m_sensors.last();
    if (!current) {
        current = new TemperatureSensor();
        current->setName(currentValuesName);
        m_sensors.append(current);
    }
    for (int i = 0; i < TemperatureSensor::NUM_POINTS; ++i) {
        // With no device or no such register, that point keeps whatever voltage the sensor already
        // held.
        Parameter* voltage = m_device ? m_device->getParameter(TEMPERATURE_VOLTAGE_ADDRS[i]) : nullptr;
        if (voltage)
            current->setMapping(i, static_cast<float>(voltage->getValue()));
    }
}
