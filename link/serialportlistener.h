#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSerialPortInfo>
#include <QString>
#include <functional>

class QTimer;

// One serial port as the listener reports it. System ports come from
// QSerialPortInfo; ports named in KESTROVAINE_EXTRA_PORTS (pseudo-terminals,
// which the system listing never shows) are represented by their path.
struct SerialPortEntry {
    QString portName;        // the name the port box shows and the link opens
    QString systemLocation;  // full device path
    QString description;

    SerialPortEntry() = default;
    explicit SerialPortEntry(const QSerialPortInfo &info);
    static SerialPortEntry fromPath(const QString &path);

    bool isNull() const { return portName.isEmpty(); }
    bool operator==(const SerialPortEntry &o) const
    {
        return portName == o.portName && systemLocation == o.systemLocation;
    }
};
Q_DECLARE_METATYPE(SerialPortEntry)

// Held for the whole of every poll, signal emission included.
extern QMutex refreshSerialListMutex;

// Watches the list of serial ports once a second and reports ports that have
// appeared and vanished since the previous look. It never opens a port.
class SerialPortListener : public QObject
{
    Q_OBJECT
public:
    using PortSource = std::function<QList<SerialPortEntry>()>;

    SerialPortListener();
    // For tests: list ports from the given source instead of the system.
    explicit SerialPortListener(PortSource source);
    ~SerialPortListener() override;

    void setIgnoreBluetooth(bool ignore);
    bool getIgnoreBluetooth() const;

    // The system's ports followed by the valid entries of KESTROVAINE_EXTRA_PORTS.
    // The system's part is listed again only when /dev changed, or after
    // this many calls without a change.
    static constexpr int SYSTEM_LISTING_REUSE = 10;
    static QList<SerialPortEntry> systemPorts();
    // Colon-separated paths; keeps those that exist and are character devices
    // (or links to one), in the order given, without repeats.
    static QList<SerialPortEntry> extraPorts(const QString &pathList);

public slots:
    void onTimerFired();

signals:
    void onDevicesConnected(QList<SerialPortEntry> ports);
    void onDevicesDisconnected(QList<SerialPortEntry> ports);

private:
    SerialPortEntry lookup(const QList<SerialPortEntry> &ports, const QString &name) const;

    QTimer *pollTimer = nullptr;
    QHash<QString, SerialPortEntry> *knownPorts = nullptr;
    bool ignoreBluetooth = false;
    PortSource portSource;
};
