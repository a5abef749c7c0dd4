#ifndef KV_TEMPERATURESENSOR_H
#define KV_TEMPERATURESENSOR_H

#include <QObject>
#include <QString>

// A named thermistor curve: the sensor voltages at 0, 25, 50, 75, 100 and
// 125 degrees C (registers 93 to 98). A voltage below 0 means none.
class TemperatureSensor : public QObject
{
    Q_OBJECT

public:
    static constexpr int NUM_POINTS = 6;

    explicit TemperatureSensor(QObject* parent = nullptr);
    ~TemperatureSensor() override;

    QString getName() const;
    void setName(QString name);

    // The six voltages.
    float* getMapping();
    const float* getMapping() const;
    // Index 0 to 5; other indices are ignored.
    void setMapping(int index, float voltage);

    bool hasName() const;
    bool hasMapping() const;

private:
    bool m_hasName;
    bool m_hasMapping;
    QString m_name;
    float m_mapping[NUM_POINTS];
};

#endif // KV_TEMPERATURESENSOR_H
