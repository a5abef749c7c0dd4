// Closing the main window with unsaved changes asks first; Cancel, the
// default, keeps the window and the changes. Runs against the simulated
// controller, whose read-all gives the window values to edit.

#include <QTest>

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include "boundrows.h"
#include "connectedwindow.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "ui_mainwindow.h"

namespace {

constexpr int POWER = 73;
constexpr int POWER_EDIT = 1234;
constexpr int FEATURES = 212;
constexpr int FEATURE_BIT = 9;

using kvtest::row;

// Answers the first message box that opens with the given button (or the
// Escape key) and notes what it showed.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(const QString& answer) : answer(answer)
    {
        connect(&timer, &QTimer::timeout, this, [this]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            timer.stop();
            ++count;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            defaultButton = box->standardButton(box->defaultButton());
            if (this->answer == QLatin1String("escape")) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (this->answer == QLatin1String("enter")) {
                QTest::keyClick(box, Qt::Key_Return);
            } else {
                QAbstractButton* button =
                    box->button(this->answer == QLatin1String("discard") ? QMessageBox::Discard : QMessageBox::Cancel);
                if (button)
                    button->click();
                else
                    box->reject();
            }
        });
        timer.start(20);
    }

    QString answer;
    int count = 0;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;

private:
    QTimer timer;
};

} // namespace

class TstCloseQuestion : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closeWithUnsavedChanges_data();
    void closeWithUnsavedChanges();

private:
    std::unique_ptr<kvtest::ControllerFixture> fx;
};

void TstCloseQuestion::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyClose"))));
}

void TstCloseQuestion::cleanup()
{
    fx.reset();
}

void TstCloseQuestion::closeWithUnsavedChanges_data()
{
    // Edits made: "bit" (one feature bit), "power" (the power limit, which
    // the reference PAS power follows), or both.
    QTest::addColumn<QString>("edit");
    // The unsaved count the window shows then.
    QTest::addColumn<int>("edits");
    // How the window is closed: "close" (its close button, Alt+F4) or
    // "exit" (File > Exit).
    QTest::addColumn<QString>("how");
    // The answer given: "cancel", "discard", "escape" or "enter".
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("nothing unsaved") << "" << 0 << "close" << "cancel" << true;
    QTest::newRow("nothing unsaved, file exit") << "" << 0 << "exit" << "cancel" << true;
    QTest::newRow("one change, cancel") << "bit" << 1 << "close" << "cancel" << false;
    QTest::newRow("one change, discard") << "bit" << 1 << "close" << "discard" << true;
    QTest::newRow("two changes, cancel") << "power" << 2 << "close" << "cancel" << false;
    QTest::newRow("three changes, cancel") << "both" << 3 << "close" << "cancel" << false;
    QTest::newRow("three changes, discard") << "both" << 3 << "close" << "discard" << true;
    QTest::newRow("three changes, escape") << "both" << 3 << "close" << "escape" << false;
    // Cancel is the default button.
    QTest::newRow("three changes, enter") << "both" << 3 << "close" << "enter" << false;
    QTest::newRow("three changes, file exit, cancel") << "both" << 3 << "exit" << "cancel" << false;
    QTest::newRow("three changes, file exit, discard") << "both" << 3 << "exit" << "discard" << true;
}

void TstCloseQuestion::closeWithUnsavedChanges()
{
    QFETCH(QString, edit);
    QFETCH(int, edits);
    QFETCH(QString, how);
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    MainWindow window;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 20000);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    QVERIFY(device->getUnsavedValues().isEmpty());
    QWidget* powerRow = row(ui, POWER, -1);
    QWidget* bitRow = row(ui, FEATURES, FEATURE_BIT);
    QVERIFY(powerRow && bitRow);
    if (edit == "power" || edit == "both")
        powerRow->findChild<QDoubleSpinBox*>()->setValue(POWER_EDIT);
    if (edit == "bit" || edit == "both")
        bitRow->findChild<QCheckBox*>()->click();
    const QMap<int, int> unsaved = device->getUnsavedValues();
    QCOMPARE(unsaved.size(), edits);
    QCOMPARE(ui->numUnsaved->value(), edits);

    BoxAnswerer box(answer);
    if (how == "exit")
        ui->exit->trigger();
    else
        window.close();
    QCoreApplication::processEvents();

    if (edits == 0) {
        QCOMPARE(box.count, 0);
    } else {
        QCOMPARE(box.count, 1);
        QCOMPARE(box.title, QStringLiteral("Unsaved Changes"));
        QCOMPARE(box.text, edits == 1 ? QStringLiteral("1 unsaved change will be lost.")
                                      : QStringLiteral("%1 unsaved changes will be lost.").arg(edits));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.defaultButton, QMessageBox::Cancel);
    }
    QCOMPARE(window.isVisible(), !closes);
    if (!closes) {
        // The window stays as it was, its changes unsaved and unsent.
        QCOMPARE(device->getUnsavedValues(), unsaved);
        QCOMPARE(ui->numUnsaved->value(), edits);
        QCOMPARE(ui->saveParamsBasic->text(), QStringLiteral("**Save Parameters"));
        if (edit != "power") {
            QCOMPARE(device->getParameter(FEATURES)->getRegisterValue(), 2144 | (1 << FEATURE_BIT));
            QCOMPARE(int(fx->sim.reg(FEATURES)), 2144);
        }
        // Asked again on the next close.
        BoxAnswerer again(QStringLiteral("discard"));
        window.close();
        QCoreApplication::processEvents();
        QCOMPARE(again.count, 1);
        QVERIFY(!window.isVisible());
    }
}

QTEST_MAIN(TstCloseQuestion)
#include "tst_closequestion.moc"
