/*
 * Tests SerialPortListener by giving it a lambda that returns a fake port list, polling it with
 * onTimerFired and watching its connected and disconnected signals through QSignalSpy. The first
 * poll only sets the listener's known ports, so spies are attached after it and the second poll's
 * difference is what gets checked. Each connected signal carries the new ports plus a trailing
 * entry for the lookup of a port named "none". The extraPorts test reads device paths from a
 * colon-separated list and from the KESTROVAINE_EXTRA_PORTS environment variable, with a
 * pseudo-terminal standing in as a real device.
 */
#include "serialportlistener.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <pty.h>
#include <unistd.h>

namespace {

// Builds a fake entry whose system location is "/dev/" followed by the name, so "ttyUSB0" becomes
// "/dev/ttyUSB0".
SerialPortEntry port(const QString &name)
{
    SerialPortEntry e;
    e.portName = name;
    e.systemLocation = QStringLiteral("/dev/") + name;
    return e;
}

QStringList names(const QList<SerialPortEntry> &ports)
{
    QStringList out;
    for (const SerialPortEntry &p : ports)
        out << p.portName;
    return out;
}

// Sorts a copy, because the order of ports inside a signal is not checked.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

class TestSerialPortListener : public QObject
{
    Q_OBJECT
private slots:
    void pollDiffs_data();
    void pollDiffs();
    void ignoreBluetooth();
    void duplicateNamesKeepLast();
    void extraPorts();
};

// Each row: the ports present at the first and the second poll, and what the
// second poll must report.
void TestSerialPortListener::pollDiffs_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QStringList>("connected");     // without the trailing "none" entry
    QTest::addColumn<QStringList>("disconnected");  // empty: no signal

    QTest::newRow("no change") << QStringList{"ttyUSB0"} << QStringList{"ttyUSB0"} << QStringList{} << QStringList{};
    QTest::newRow("new port") << QStringList{"ttyUSB0"} << QStringList{"ttyUSB0", "ttyUSB1"}
                              << QStringList{"ttyUSB1"} << QStringList{};
    QTest::newRow("vanished") << QStringList{"ttyUSB0", "ttyACM0"} << QStringList{"ttyUSB0"} << QStringList{}
                              << QStringList{"ttyACM0"};
    // The "ttyS" rows expect ttyS ports to be left out when they appear but still reported when
    // they vanish.
    QTest::newRow("ttyS never connected") << QStringList{} << QStringList{"ttyS0", "ttyUSB0"}
                                          << QStringList{"ttyUSB0"} << QStringList{};
    QTest::newRow("ttyS reported when gone") << QStringList{"ttyS0"} << QStringList{} << QStringList{}
                                             << QStringList{"ttyS0"};
    QTest::newRow("swap") << QStringList{"ttyUSB0"} << QStringList{"ttyUSB1"} << QStringList{"ttyUSB1"}
                          << QStringList{"ttyUSB0"};
}

void TestSerialPortListener::pollDiffs()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QStringList, connected);
    QFETCH(QStringList, disconnected);

    QStringList present = first;
    // The lambda captures present by reference, so assigning second to it below changes what the
    // next poll sees.
    SerialPortListener listener([&present] {
        QList<SerialPortEntry> l;
        for (const QString &n : present)
            l << port(n);
        return l;
    });
    // This baseline poll emits before the spies exist, so its signals go unchecked.
    listener.onTimerFired();

    QSignalSpy conn(&listener, &SerialPortListener::onDevicesConnected);
    QSignalSpy disc(&listener, &SerialPortListener::onDevicesDisconnected);
    present = second;
    listener.onTimerFired();

    // A connected signal is expected on every poll, even the "no change" row, where it holds only
    // the trailing lookup entry; disconnected fires only when something vanished.
    QCOMPARE(conn.count(), 1);
    const auto connList = conn.at(0).at(0).value<QList<SerialPortEntry>>();
    QVERIFY(!connList.isEmpty());
    // The last entry is always the lookup of "none": empty when no such port.
    QVERIFY(connList.last().isNull());
    QCOMPARE(sorted(names(connList.mid(0, connList.size() - 1))), sorted(connected));

    if (disconnected.isEmpty()) {
        QCOMPARE(disc.count(), 0);
    } else {
        QCOMPARE(disc.count(), 1);
        QCOMPARE(sorted(names(disc.at(0).at(0).value<QList<SerialPortEntry>>())), sorted(disconnected));
    }
}

void TestSerialPortListener::ignoreBluetooth()
{
    const QStringList present{"ttyUSB0", "rfcomm-Bluetooth-1"};
    SerialPortListener listener([&present] {
        QList<SerialPortEntry> l;
        for (const QString &n : present)
            l << port(n);
        return l;
    });
    QSignalSpy conn(&listener, &SerialPortListener::onDevicesConnected);
    QSignalSpy disc(&listener, &SerialPortListener::onDevicesDisconnected);

    // Nothing is known yet, so both ports are new; the "" is the empty name of the null "none"
    // lookup.
    listener.setIgnoreBluetooth(false);  // polls at once
    QCOMPARE(conn.count(), 1);
    QCOMPARE(sorted(names(conn.at(0).at(0).value<QList<SerialPortEntry>>())),
             sorted(QStringList{"ttyUSB0", "rfcomm-Bluetooth-1", ""}));

    listener.setIgnoreBluetooth(true);
    QVERIFY(listener.getIgnoreBluetooth());
    // Turning ignoring on removes the Bluetooth port from the known set, and it is reported as
    // disconnected.
    QCOMPARE(disc.count(), 1);
    QCOMPARE(names(disc.at(0).at(0).value<QList<SerialPortEntry>>()), QStringList{"rfcomm-Bluetooth-1"});

    listener.setIgnoreBluetooth(false);
    // A count of 3 means the poll made by setIgnoreBluetooth(true) also emitted a connected
    // signal; the third signal holds only the returning Bluetooth port plus the empty lookup.
    QCOMPARE(conn.count(), 3);
    QCOMPARE(names(conn.at(2).at(0).value<QList<SerialPortEntry>>()), (QStringList{"rfcomm-Bluetooth-1", ""}));
}

void TestSerialPortListener::duplicateNamesKeepLast()
{
    // Two entries share the name ttyUSB0; only one may be reported, and it must be the later one,
    // at "/dev/second".
    SerialPortListener listener([] {
        SerialPortEntry a = port("ttyUSB0");
        SerialPortEntry b = port("ttyUSB0");
        b.systemLocation = "/dev/second";
        SerialPortEntry none = port("none");
        return QList<SerialPortEntry>{a, b, none};
    });
    QSignalSpy conn(&listener, &SerialPortListener::onDevicesConnected);
    listener.onTimerFired();
    const auto l = conn.at(0).at(0).value<QList<SerialPortEntry>>();
    int usb = 0;
    for (const auto &e : l) {
        if (e.portName == "ttyUSB0") {
            ++usb;
            QCOMPARE(e.systemLocation, QStringLiteral("/dev/second"));
        }
    }
    QCOMPARE(usb, 1);
    // A present port named exactly "none" fills the trailing lookup entry.
    QCOMPARE(l.last().portName, QStringLiteral("none"));
}

void TestSerialPortListener::extraPorts()
{
    int master = -1, slave = -1;
    char name[256] = {0};
    // openpty supplies a real terminal device path, so a symlink to it can pass as a serial port.
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("sim0");
    QVERIFY(QFile::link(QString::fromLocal8Bit(name), link));
    const QString plainFile = dir.filePath("plain");
    QFile f(plainFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    // The list mixes a link to the pty, a regular file, a missing path, an empty item, the same
    // link again and the pty path itself; only the first link and the pty path may survive, in
    // that order, and the link keeps its own path as its system location.
    const QString list = QStringList{link, plainFile, dir.filePath("missing"), "", link, QString::fromLocal8Bit(name)}
                             .join(':');
    const auto ports = SerialPortListener::extraPorts(list);
    QCOMPARE(names(ports), (QStringList{link, QString::fromLocal8Bit(name)}));
    QCOMPARE(ports.first().systemLocation, link);

    // systemPorts must pick up the same kind of list from the environment; it is unset afterwards
    // so later tests don't see it.
    qputenv("KESTROVAINE_EXTRA_PORTS", link.toLocal8Bit());
    QVERIFY(names(SerialPortListener::systemPorts()).contains(link));
    qunsetenv("KESTROVAINE_EXTRA_PORTS");
    ::close(master);
    ::close(slave);
}

QTEST_GUILESS_MAIN(TestSerialPortListener)
#include "test_serialportlistener.moc"
