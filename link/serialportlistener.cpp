/*
 * Polls a port source once a second, keys the ports by name and compares each poll with the
 * previous one to emit lists of connected and disconnected ports. The listener owns knownPorts and
 * replaces it on every poll. systemPorts() caches the system listing keyed on the modification
 * time of /dev and appends the character devices named in KESTROVAINE_EXTRA_PORTS.
 * refreshSerialListMutex serialises polls, including those started from setIgnoreBluetooth().
 */
#include "serialportlistener.h"

#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>

QMutex refreshSerialListMutex;

SerialPortEntry::SerialPortEntry(const QSerialPortInfo &info)
    : portName(info.portName()), systemLocation(info.systemLocation()), description(info.description())
{
}

SerialPortEntry SerialPortEntry::fromPath(const QString &path)
{
    SerialPortEntry e;
    e.portName = path;
    e.systemLocation = path;
    e.description = QStringLiteral("Extra port");
    return e;
}

SerialPortListener::SerialPortListener()
    : SerialPortListener(PortSource(&SerialPortListener::systemPorts))
{
}

SerialPortListener::SerialPortListener(PortSource source)
    : QObject(nullptr), knownPorts(new QHash<QString, SerialPortEntry>()), portSource(std::move(source))
{
    // Registering the entry types lets the port lists travel through queued signal connections.
    qRegisterMetaType<SerialPortEntry>();
    qRegisterMetaType<QList<SerialPortEntry>>();
    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &SerialPortListener::onTimerFired);
    // knownPorts starts empty, so the first poll reports every present port as connected, except
    // the ttyS ones.
    pollTimer->start(1000);
}

SerialPortListener::~SerialPortListener()
{
    delete knownPorts;
}

void SerialPortListener::setIgnoreBluetooth(bool ignore)
{
    ignoreBluetooth = ignore;
    // Polls at once, so the new filter takes effect without waiting for the timer.
    onTimerFired();
}

bool SerialPortListener::getIgnoreBluetooth() const
{
    return ignoreBluetooth;
}

QList<SerialPortEntry> SerialPortListener::systemPorts()
{
    // The system's listing reads hundreds of files below /sys. A serial port
    // comes and goes with its device node, which changes the modification
    // time of /dev, so the listing is taken again when that time moved, and
    // in any case every SYSTEM_LISTING_REUSE polls.
    static QMutex cacheLock;
    static QList<SerialPortEntry> cached;
    static qint64 cachedStamp = -1;
    static int reuses = 0;

    struct stat st;
    const qint64 stamp = ::stat("/dev", &st) == 0
                             ? qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
                             : -1;
    QList<SerialPortEntry> ports;
    {
        QMutexLocker locker(&cacheLock);
        // A failed stat relists on every call. With an unchanged stamp, reuses counts 1 to 9 while
        // serving the cache, and the tenth such call reaches 10 and relists.
        if (stamp < 0 || stamp != cachedStamp || ++reuses >= SYSTEM_LISTING_REUSE) {
            cached.clear();
            const auto infos = QSerialPortInfo::availablePorts();
            for (const QSerialPortInfo &info : infos)
                cached.append(SerialPortEntry(info));
            cachedStamp = stamp;
            reuses = 0;
        }
        ports = cached;
    }
    ports.append(extraPorts(qEnvironmentVariable("KESTROVAINE_EXTRA_PORTS")));
    return ports;
}

QList<SerialPortEntry> SerialPortListener::extraPorts(const QString &pathList)
{
    QList<SerialPortEntry> ports;
    QStringList seen;
    // Empty fields and blanks around paths are dropped: "/dev/pts/3::/dev/pts/3" yields one entry,
    // if that path is a character device.
    const QStringList paths = pathList.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &raw : paths) {
        const QString path = raw.trimmed();
        if (path.isEmpty() || seen.contains(path))
            continue;
        struct stat st;
        // stat() follows links, so a link to a character device is accepted.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        seen.append(path);
        ports.append(SerialPortEntry::fromPath(path));
    }
    return ports;
}

SerialPortEntry SerialPortListener::lookup(const QList<SerialPortEntry> &ports, const QString &name) const
{
    for (const SerialPortEntry &e : ports) {
        if (e.portName == name)
            return e;
    }
    return SerialPortEntry();
}

void SerialPortListener::onTimerFired()
{
    QMutexLocker locker(&refreshSerialListMutex);

    const QList<SerialPortEntry> present = portSource ? portSource() : QList<SerialPortEntry>();
    auto *fresh = new QHash<QString, SerialPortEntry>();
    for (const SerialPortEntry &e : present) {
        // Matching "luetooth" catches both "Bluetooth" and "bluetooth".
        if (ignoreBluetooth && e.portName.contains(QLatin1String("luetooth")))
            continue;
        fresh->insert(e.portName, e);
    }

    QList<SerialPortEntry> connected;
    for (auto it = fresh->cbegin(); it != fresh->cend(); ++it) {
        // ttyS ports enter knownPorts but are never listed as connected; when one vanishes, it is
        // still listed as disconnected.
        if (!knownPorts->contains(it.key()) && !it.key().contains(QLatin1String("ttyS")))
            connected.append(it.value());
    }
    QList<SerialPortEntry> disconnected;
    for (auto it = knownPorts->cbegin(); it != knownPorts->cend(); ++it) {
        if (!fresh->contains(it.key()))
            disconnected.append(it.value());
    }
    // Every poll ends its list with the lookup of the name "none": empty unless
    // a port of exactly that name is present.
    connected.append(lookup(present, QStringLiteral("none")));

    // The previous hash is freed only after both comparisons have used it.
    delete knownPorts;
    knownPorts = fresh;

    if (!disconnected.isEmpty())
        emit onDevicesDisconnected(disconnected);
    // connected always holds the "none" lookup, so this signal fires on every poll, carrying a
    // null entry when no such port exists.
    if (!connected.isEmpty())
        emit onDevicesConnected(connected);
}
