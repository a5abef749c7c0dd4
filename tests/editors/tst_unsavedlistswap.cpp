// The list of unsaved parameters, opened from the Dev Screen, while another
// controller takes the port and the first one comes back: it lists what is
// unsaved at each moment, not what was unsaved when it opened. Everything
// runs through the main window against the simulated controller.

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>

#include "boundrows.h"
#include "connectedwindow.h"
#include "kestrovaine.h"
#include "ksim.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

namespace {

constexpr int LIMIT_MS = 30000;
// Reverse/Walk Speed: the user types 5 km/h.
constexpr int WALK_SPEED = 230;
constexpr int SERIAL_NUMBER = 238;
constexpr int OTHER_SERIAL_NUMBER = 5151;

// The unsaved list open now, or null.
QDialog* openList()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return dialog && dialog->inherits("ListUnsavedParams") && dialog->isVisible() ? dialog : nullptr;
}

// The addresses its lines begin with.
QStringList listedAddresses(QDialog* list)
{
    QStringList addresses;
    const QString text = list->findChild<QTextEdit*>(QStringLiteral("unsaved_list"))->toPlainText();
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        addresses << line.section(QLatin1Char(' '), 0, 0);
    return addresses;
}

} // namespace

class TstUnsavedListSwap : public QObject
{
    Q_OBJECT

private slots:
    void followsSwap();
};

// The user edits 230 and opens the list: it lists 230. Another controller
// takes the port and is read (the edit is set aside for the first one):
// the list, still open, lists nothing. The first controller is back: 230
// again.
void TstUnsavedListSwap::followsSwap()
{
    kvtest::ControllerFixture fx;
    QVERIFY(fx.start(kvtest::uniquePortName(QStringLiteral("ttyList"))));
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx.connectIdentified(window));
    ksim::Simulator& sim = fx.sim;
    const uint16_t firstSerial = sim.reg(SERIAL_NUMBER);
    QVERIFY(kvtest::commitSpinValue(window.form(), WALK_SPEED, 5.0));
    QVERIFY(window.device()->getUnsavedValues().contains(WALK_SPEED));

    // What the open list lists at each step, the steps driven from within
    // its own event loop.
    QSignalSpy another(window.device(), &Kestrovaine::anotherControllerIdentified);
    QList<QStringList> listed;
    bool closed = false;
    QTimer steps;
    connect(&steps, &QTimer::timeout, &window, [&]() {
        QDialog* list = openList();
        if (!list)
            return;
        const bool settled = window.device()->isIdentified() && window.controllerCountsConnected();
        if (listed.isEmpty()) {
            listed << listedAddresses(list);
            sim.setRegAndFlash(SERIAL_NUMBER, OTHER_SERIAL_NUMBER);
        } else if (listed.size() == 1 && another.size() == 1 && settled && !boxes.titles.isEmpty()) {
            QCoreApplication::processEvents();
            listed << listedAddresses(list);
            sim.setRegAndFlash(SERIAL_NUMBER, firstSerial);
        } else if (listed.size() == 2 && another.size() == 2 && settled) {
            QCoreApplication::processEvents();
            listed << listedAddresses(list);
            list->reject();
            closed = true;
        }
    });
    steps.start(20);
    QTimer::singleShot(0, &window, [&]() { window.form()->list_unsaved->click(); });
    QTRY_VERIFY_WITH_TIMEOUT(closed, 2 * LIMIT_MS);
    QCOMPARE(listed.size(), 3);
    QCOMPARE(listed.at(0), QStringList{ QStringLiteral("230") });
    QCOMPARE(listed.at(1), QStringList());
    QCOMPARE(listed.at(2), QStringList{ QStringLiteral("230") });
    QCOMPARE(boxes.titles, QStringList{ QStringLiteral("Unsaved Changes Set Aside") });
}

QTEST_MAIN(TstUnsavedListSwap)
#include "tst_unsavedlistswap.moc"
