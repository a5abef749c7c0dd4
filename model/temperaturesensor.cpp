/*
 * Holds a sensor's name and its six curve voltages, with flags that record whether a name or any
 * voltage of 0 or more was ever set.
 */
#include "temperaturesensor.h"

TemperatureSensor::TemperatureSensor(QObject* parent)
    : QObject(parent), m_hasName(false), m_hasMapping(false)
{
    // Every point starts at -1, the no-voltage marker, so hasMapping stays false until some point
    // of 0 or more is set.
    for (float& v : m_mapping)
        v = -1.0f;
}

TemperatureSensor::~TemperatureSensor() = default;

QString TemperatureSensor::getName() const { return m_name; }

void TemperatureSensor::setName(QString name)
{
    m_name = name;
    m_hasName = true;
}

float* TemperatureSensor::getMapping() { return m_mapping; }
const float* TemperatureSensor::getMapping() const { return m_mapping; }

void TemperatureSensor::setMapping(int index, float voltage)
{
    if (index < 0 || index >= NUM_POINTS)
        return;
    m_mapping[index] = voltage;
    // Once any point is 0 or more the flag becomes true; setting points back below 0 later does
    // not clear it.
    for (float v : m_mapping) {
        if (v >= 0.0f) {
            m_hasMapping = true;
            break;
        }
    }
}

bool TemperatureSensor::hasName() const { return m_hasName; }
bool TemperatureSensor::hasMapping() const { return m_hasMapping; }

// Meta-object code kept in this object file, so that users of this class
// link only what it needs.
#include "moc_temperaturesensor.cpp"
