// Registers that the program sets together (Restore, a parameter file chosen
// from the menu, Load Defaults, a pedal-sensor preset, edits kept through a
// lost and found controller) against the simulated controller: a register
// whose limits or scale follow another one of the same set takes its value
// under the other's new value, wherever the register sits in the address
// order, shows as an unsaved edit, and Save writes both.

#include <QSignalSpy>
#include <QTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include "boundrows.h"
#include "connectedwindow.h"
#include "constants.h"
#include "defaultimporter.h"
#include "defaultsets.h"
#include "dependentrows.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "ui_mainwindow.h"
#include "xmltranslator.h"

namespace {

constexpr int LIMIT_MS = 20000;
constexpr int HDQ_AS_FAULT_LED = 0x4000;
const QString FILE_NAME = QStringLiteral("dependent_pair.xml");

// The ways the window sets several registers at once, in the order each
// pair runs them.
enum class Path { Restore, Import, LoadDefaults, PedalPreset, KeptEdits };

const std::pair<Path, const char*> PATHS[] = {
    { Path::Restore, "Restore" },
    { Path::Import, "import" },
    { Path::LoadDefaults, "Load Defaults" },
    { Path::PedalPreset, "pedal-sensor preset" },
    { Path::KeptEdits, "kept edits" },
};

// Raw values of one row, worked out on a model of its own: the referred
// register at its value in the inputs ("loose") and at the row's new value
// ("tight"); the dependent register at the limit the loose value allows, and
// where the tight limits hold that value.
struct PairValues
{
    int referredLoose = 0;
    int referredTight = 0;
    int dependentWanted = 0;
    int dependentTight = 0;
    // The tight limits cannot hold the wanted value.
    bool tightRefusesWanted = false;
    // A register the set takes along (address, wanted, tight), or address -1.
    int companion = -1;
    int companionWanted = 0;
    int companionTight = 0;
};

// The voltage slider keeps Max Regen Voltage (End) at least 0.5 V above
// (Start): a set that raises the start to its limit raises the end with it,
// as a file or a restore of a controller's values does.
constexpr int REGEN_START = 194;
constexpr int REGEN_END = 195;
constexpr double THUMB_GAP = 0.5;

PairValues pairValues(const DependentRow& row)
{
    PairValues values;
    Kestrovaine reference;
    for (const auto& input : FORMULA_INPUTS)
        reference.getParameter(input.first)->setRegisterValue(input.second);
    Parameter* dependent = reference.getParameter(row.dependent);
    Parameter* referred = reference.getParameter(row.referred);
    Parameter* end = reference.getParameter(REGEN_END);
    const bool belowEnd = row.dependent == REGEN_START;
    if (belowEnd) {
        values.companion = REGEN_END;
        end->setValue(1.0e6);
        values.companionWanted = end->getRegisterValue();
        dependent->setValue(end->getValue() - THUMB_GAP);
    } else {
        dependent->setValue(row.atMaximum ? 1.0e6 : -1.0e6);
    }
    values.dependentWanted = dependent->getRegisterValue();
    values.referredLoose = referred->getRegisterValue();
    referred->setValue(row.newValue);
    values.referredTight = referred->getRegisterValue();
    // What a read of the wanted value under the tight limits leaves.
    values.dependentTight = dependent->heldRegisterValue(values.dependentWanted);
    values.tightRefusesWanted = values.dependentTight != values.dependentWanted;
    if (belowEnd) {
        values.companionTight = end->heldRegisterValue(values.companionWanted);
        dependent->setValue(end->asValue(values.companionTight) - THUMB_GAP);
        values.dependentTight = dependent->getRegisterValue();
    }
    return values;
}

// The value a file holds for the referred register: an import keeps the
// controller model's own routing bits of the features register (the
// simulated model drives HDQ as the fault LED), so the file holds them too.
int fileValue(int address, int raw)
{
    return address == FEATURES_1_ADDR ? raw | HDQ_AS_FAULT_LED : raw;
}

QByteArray parameterFile(const QList<std::pair<int, int>>& values)
{
    QByteArray bytes = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ArrayOfSerializableParameter "
                       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n";
    for (const auto& value : values) {
        bytes += "  <SerializableParameter>\n    <Address>" + QByteArray::number(value.first)
                 + "</Address>\n    <Value>" + QByteArray::number(value.second)
                 + "</Value>\n    <Notes />\n  </SerializableParameter>\n";
    }
    return bytes + "</ArrayOfSerializableParameter>\n";
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

using kvtest::marked;
using kvtest::row;

} // namespace

class TstRegistersSetTogether : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dependentTakesItsValue_data();
    void dependentTakesItsValue();
    void level3RestoreTakesBackWhatItMoved_data();
    void level3RestoreTakesBackWhatItMoved();
    void level3RestoreAwayFromControllerStaysUnsaved();

private:
    // Advanced Import of the file through the menu: Yes to the caution, the
    // file dialog answered with the file, and the button of this text
    // clicked in the level-3 warning, after atWarning has looked at the
    // window. The titles of the boxes seen.
    QStringList advancedImport(MainWindow& window, const QList<std::pair<int, int>>& values,
                               const QString& warningAnswer, const std::function<void()>& atWarning = {});
    // Save Parameters on the Basic Setup tab, to the confirmed commit.
    void save(MainWindow& window);
    // The default image with the formula inputs, then the registers of the
    // pair (and its companion) loose or tight.
    void setImage(const DependentRow& pair, const PairValues& v, bool tight);
    void waitForReadAll(MainWindow& window);
    // The controller holds the tight values, which the user reads; then the
    // path asks for the loose value and the dependent value it allows: both
    // take them and show as unsaved edits, and Save writes them.
    void runPath(MainWindow& window, Path path, const DependentRow& pair, const PairValues& v);

    std::unique_ptr<QTemporaryDir> dataHome;
    std::unique_ptr<kvtest::ControllerFixture> fx;
};

void TstRegistersSetTogether::init()
{
    dataHome = std::make_unique<QTemporaryDir>();
    QVERIFY(dataHome->isValid());
    // The per-user data folder of this test only: pedal-sensor presets and
    // default sets live below it.
    qputenv("XDG_DATA_HOME", dataHome->path().toLocal8Bit());
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyTogether"))));
}

void TstRegistersSetTogether::cleanup()
{
    fx.reset();
    DefaultSets::setDataFolder(std::nullopt);
    dataHome.reset();
}

void TstRegistersSetTogether::setImage(const DependentRow& pair, const PairValues& v, bool tight)
{
    for (const auto& input : FORMULA_INPUTS)
        fx->sim.setReg(input.first, uint16_t(input.second));
    fx->sim.setReg(pair.referred, uint16_t(tight ? v.referredTight : v.referredLoose));
    fx->sim.setReg(pair.dependent, uint16_t(tight ? v.dependentTight : v.dependentWanted));
    if (v.companion >= 0)
        fx->sim.setReg(v.companion, uint16_t(tight ? v.companionTight : v.companionWanted));
}

void TstRegistersSetTogether::waitForReadAll(MainWindow& window)
{
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!window.linkEngine()->isReadAllQueued(), LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    QCoreApplication::processEvents();
}

void TstRegistersSetTogether::dependentTakesItsValue_data()
{
    QTest::addColumn<int>("dependent");
    QTest::addColumn<int>("referred");
    QTest::addColumn<bool>("atMaximum");
    QTest::addColumn<double>("newValue");
    for (const DependentRow& pair : DEPENDENT_ROWS) {
        QTest::addRow("%d by %d", pair.dependent, pair.referred)
            << pair.dependent << pair.referred << pair.atMaximum << pair.newValue;
    }
}

// One window per pair runs every path in turn; Restore goes back to the
// first values read, the loose ones, and the kept edits come last (the
// reconnection takes a new Restore snapshot).
void TstRegistersSetTogether::dependentTakesItsValue()
{
    QFETCH(int, dependent);
    QFETCH(int, referred);
    QFETCH(bool, atMaximum);
    QFETCH(double, newValue);
    const DependentRow pair{ dependent, referred, atMaximum, newValue };
    const PairValues v = pairValues(pair);
    QVERIFY2(v.tightRefusesWanted, "the tight value must refuse the dependent value");

    // The files of the paths that read one; the presets are listed when the
    // window is made.
    QList<std::pair<int, int>> fileValues{ { referred, fileValue(referred, v.referredLoose) },
                                           { dependent, v.dependentWanted } };
    if (v.companion >= 0)
        fileValues.append({ v.companion, v.companionWanted });
    const QByteArray file = parameterFile(fileValues);
    QVERIFY(writeFile(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/PAS/")
                          + FILE_NAME,
                      file));
    const QString defaultsFolder = dataHome->filePath(QStringLiteral("defaults"));
    QVERIFY(writeFile(defaultsFolder + QStringLiteral("/Controller/") + FILE_NAME, file));
    DefaultSets::setDataFolder(defaultsFolder);
    QVERIFY(writeFile(dataHome->filePath(FILE_NAME), file));

    setImage(pair, v, false);
    kvtest::BoxAnswerer boxes;
    MainWindow window;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    QCOMPARE(window.device()->getParameter(dependent)->getRegisterValue(), v.dependentWanted);

    for (const auto& path : PATHS) {
        runPath(window, path.first, pair, v);
        if (QTest::currentTestFailed()) {
            qWarning("path: %s", path.second);
            return;
        }
    }
    QCOMPARE(boxes.titles, QStringList());
}

void TstRegistersSetTogether::runPath(MainWindow& window, Path path, const DependentRow& pair,
                                      const PairValues& v)
{
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();
    Parameter* referredParameter = device->getParameter(pair.referred);
    Parameter* dependentParameter = device->getParameter(pair.dependent);

    setImage(pair, v, true);
    // The controller reports them read alone first (a read-all that finds
    // words kept in flash this controller was never known to hold reads
    // another controller); the dependent one first, which the loose limits
    // hold as it is.
    for (int address : { pair.dependent, v.companion, pair.referred }) {
        if (address >= 0)
            link->oneRead(address);
    }
    QTRY_COMPARE_WITH_TIMEOUT(referredParameter->getRegisterValue(), v.referredTight, LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle && link->getReadQueue().isEmpty(), LIMIT_MS);
    QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
    ui->readAll->click();
    QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty(), LIMIT_MS);
    waitForReadAll(window);
    QCOMPARE(referredParameter->getRegisterValue(), v.referredTight);
    QCOMPARE(dependentParameter->getRegisterValue(), v.dependentTight);
    // The words read show as they are. The controller took them into its
    // working memory only (its flash holds what the last Save committed):
    // that alone may leave them unsaved.
    for (int address : { pair.referred, pair.dependent }) {
        QVERIFY2(!device->getUnsavedValues().contains(address) || device->isUncommitted(address),
                 qPrintable(QString::number(address)));
    }

    int referredWanted = fileValue(pair.referred, v.referredLoose);
    switch (path) {
    case Path::Restore:
        referredWanted = v.referredLoose;
        QVERIFY(ui->restore->isEnabled());
        ui->restore->click();
        break;
    case Path::KeptEdits:
        referredWanted = v.referredLoose;
        // The user's edits, the referred register first (the dependent one
        // can only take its value under the loose one) ...
        referredParameter->setValue(referredParameter->asValue(v.referredLoose));
        if (v.companion >= 0)
            device->getParameter(v.companion)->setRegisterValue(v.companionWanted);
        dependentParameter->setRegisterValue(v.dependentWanted);
        QCOMPARE(dependentParameter->getRegisterValue(), v.dependentWanted);
        // ... then the cable is pulled and put back: the read-all of the
        // same controller replaces both, and the window sets them back.
        QCOMPARE(fx->sim.command("gone on"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
        QCOMPARE(fx->sim.command("gone off"), std::string("ok"));
        waitForReadAll(window);
        break;
    case Path::Import: {
        const QString importPath = dataHome->filePath(FILE_NAME);
        XMLTranslator* translator = window.xmlTranslator();
        translator->setOpenFileNameHook(
            [importPath](QWidget*, const QString&, const QString&, const QString&) { return importPath; });
        // Yes to the import of level-3 registers, OK to the warning after it.
        QStringList titles;
        translator->setMessageBoxHook([&titles](QMessageBox* box) {
            titles << box->windowTitle();
            QAbstractButton* answer = box->button(QMessageBox::Yes);
            if (!answer)
                answer = box->button(QMessageBox::Ok);
            if (answer)
                answer->click();
        });
        ui->advanced_Import->trigger();
        translator->setMessageBoxHook({});
        QVERIFY(!titles.contains(QStringLiteral("Error")));
        break;
    }
    case Path::LoadDefaults: {
        bool applied = false;
        QTimer chooser;
        connect(&chooser, &QTimer::timeout, this, [&applied]() {
            auto* dialog = qobject_cast<DefaultImporter*>(QApplication::activeModalWidget());
            if (!dialog || applied)
                return;
            auto* controllers = dialog->findChild<QComboBox*>(QStringLiteral("controllerBox"));
            auto* apply = dialog->findChild<QPushButton*>(QStringLiteral("applyButton"));
            if (!controllers || !apply)
                return;
            controllers->setCurrentIndex(controllers->findText(FILE_NAME));
            applied = true;
            apply->click();
        });
        chooser.start(20);
        ui->importDefaultsButton->click();
        QVERIFY(applied);
        break;
    }
    case Path::PedalPreset: {
        QComboBox* presets = ui->pedal_assist_type;
        const int index = presets->findData(FILE_NAME);
        QVERIFY(index > 0);
        QCOMPARE(presets->currentIndex(), 0);
        presets->setCurrentIndex(index);
        break;
    }
    }
    QCoreApplication::processEvents();

    // Both registers hold what was asked, and both count as unsaved edits.
    QCOMPARE(referredParameter->getRegisterValue(), referredWanted);
    QCOMPARE(dependentParameter->getRegisterValue(), v.dependentWanted);
    QVERIFY(device->getUnsavedValues().contains(pair.referred));
    QVERIFY(device->getUnsavedValues().contains(pair.dependent));
    if (v.companion >= 0)
        QCOMPARE(device->getParameter(v.companion)->getRegisterValue(), v.companionWanted);
    if (QWidget* dependentRow = row(ui, pair.dependent))
        QVERIFY(marked(dependentRow));

    // Save writes both (with access level 3 enabled, as a register of that
    // level needs).
    QSignalSpy saved(link, &KestrovaineCom::flashSaveComplete);
    if (device->getParameter(pair.referred)->getLevel() == 3 || device->getParameter(pair.dependent)->getLevel() == 3)
        ui->AccessLevelBox->setCheckState(Qt::Checked);
    QVERIFY(ui->saveParamsBasic->isEnabled());
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    QCOMPARE(int(fx->sim.reg(pair.referred)), referredWanted);
    QCOMPARE(int(fx->sim.reg(pair.dependent)), v.dependentWanted);
    QVERIFY(!device->getUnsavedValues().contains(pair.dependent));
}

QStringList TstRegistersSetTogether::advancedImport(MainWindow& window, const QList<std::pair<int, int>>& values,
                                                    const QString& warningAnswer,
                                                    const std::function<void()>& atWarning)
{
    const QString importPath = dataHome->filePath(QStringLiteral("level3.xml"));
    if (!writeFile(importPath, parameterFile(values)))
        return { QStringLiteral("file not written") };
    XMLTranslator* translator = window.xmlTranslator();
    translator->setOpenFileNameHook(
        [importPath](QWidget*, const QString&, const QString&, const QString&) { return importPath; });
    QStringList titles;
    translator->setMessageBoxHook([&titles, &warningAnswer, &atWarning](QMessageBox* box) {
        titles << box->windowTitle();
        QAbstractButton* answer = box->button(QMessageBox::Yes);
        if (!answer && atWarning)
            atWarning();
        for (QAbstractButton* button : box->buttons()) {
            if (!answer && button->text() == warningAnswer)
                answer = button;
        }
        if (answer)
            answer->click();
    });
    window.form()->advanced_Import->trigger();
    translator->setMessageBoxHook({});
    translator->setOpenFileNameHook({});
    QCoreApplication::processEvents();
    return titles;
}

void TstRegistersSetTogether::save(MainWindow& window)
{
    QSignalSpy saved(window.linkEngine(), &KestrovaineCom::flashSaveComplete);
    QVERIFY(window.form()->saveParamsBasic->isEnabled());
    window.form()->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle
                                 && window.linkEngine()->getWriteQueue().isEmpty(),
                             LIMIT_MS);
}

void TstRegistersSetTogether::level3RestoreTakesBackWhatItMoved_data()
{
    QTest::addColumn<int>("level3");         // the register the file holds
    QTest::addColumn<int>("level3Read");     // its value in the controller
    QTest::addColumn<int>("level3File");     // its value in the file
    QTest::addColumn<int>("moved");          // the register its new limit holds
    QTest::addColumn<int>("movedRead");      // that one's value in the controller
    QTest::addColumn<int>("movedHeld");      // where the imported limit holds it
    QTest::addColumn<int>("movedFile");      // its value in the file, or -1

    // 71 = 40 A under a rating of 130 A; a rating of 50 A allows 36 A.
    QTest::newRow("Max Phase Current held by the current rating") << 0 << 130 << 50 << 71 << 40 << 36 << -1;
    // 149 = 65 V (at 48 V rated, 4096/48 per volt) under a voltage gain of
    // 32; a gain of 30 allows 60 V.
    QTest::newRow("Slow Over Voltage Fault held by the voltage gain")
        << 15 << 8192 << 7680 << 149 << 5547 << 5120 << -1;
    // The file also asks 40 A of 71, which the controller holds at 30 A: the
    // file's value stays, now that the rating allows it, as an unsaved edit.
    QTest::newRow("Max Phase Current of the file, held by its rating") << 0 << 130 << 50 << 71 << 30 << 36 << 40;
}

// Restore Level 3 Only after an import: the level-3 value goes back to the
// one read, and the register its limit held during the import goes back to
// the value it had before (or takes the file's own value, which now fits);
// only a value the controller does not hold is left unsaved, and Save writes
// only that.
void TstRegistersSetTogether::level3RestoreTakesBackWhatItMoved()
{
    QFETCH(int, level3);
    QFETCH(int, level3Read);
    QFETCH(int, level3File);
    QFETCH(int, moved);
    QFETCH(int, movedRead);
    QFETCH(int, movedHeld);
    QFETCH(int, movedFile);
    const int movedRestored = movedFile >= 0 ? movedFile : movedRead;
    QList<std::pair<int, int>> fileValues{ { level3, level3File } };
    if (movedFile >= 0)
        fileValues.append({ moved, movedFile });

    fx->sim.setReg(level3, uint16_t(level3Read));
    fx->sim.setReg(moved, uint16_t(movedRead));
    kvtest::BoxAnswerer boxes;
    MainWindow window;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    QCOMPARE(device->getParameter(moved)->getRegisterValue(), movedRead);
    QVERIFY(device->getUnsavedValues().isEmpty());

    // While the warning is shown, the imported limit holds the other
    // register, shown unsaved; the restore takes both back.
    Parameter* movedParameter = device->getParameter(moved);
    int level3AtWarning = -1;
    int movedAtWarning = -1;
    bool markedAtWarning = false;
    const QStringList titles =
        advancedImport(window, fileValues, QStringLiteral("Restore Level 3 Only"), [&]() {
            level3AtWarning = device->getParameter(level3)->getRegisterValue();
            movedAtWarning = movedParameter->getRegisterValue();
            markedAtWarning = marked(row(ui, moved));
        });
    QCOMPARE(titles, (QStringList{ QStringLiteral("Caution!"), QStringLiteral("Caution!") }));
    QCOMPARE(level3AtWarning, level3File);
    QCOMPARE(movedAtWarning, movedHeld);
    QVERIFY(markedAtWarning);
    QCOMPARE(device->getParameter(level3)->getRegisterValue(), level3Read);
    QCOMPARE(movedParameter->getRegisterValue(), movedRestored);
    const bool movedUnsaved = movedRestored != movedRead;
    QCOMPARE(device->getUnsavedValues().keys(), movedUnsaved ? QList<int>{ moved } : QList<int>{});
    QCOMPARE(marked(row(ui, moved)), movedUnsaved);
    QCOMPARE(ui->saveParamsBasic->text(),
             movedUnsaved ? QStringLiteral("**Save Parameters") : QStringLiteral("Save Parameters"));

    // Save writes only what the controller does not hold yet.
    fx->sim.clearLog();
    if (movedUnsaved) {
        save(window);
    } else {
        ui->saveParamsBasic->click();
        QTest::qWait(300);
        QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    }
    QCOMPARE(kvtest::requestsCovering(fx->sim, 0x10, moved), movedUnsaved ? 1 : 0);
    QCOMPARE(kvtest::requestsCovering(fx->sim, 0x10, level3), 0);
    QCOMPARE(int(fx->sim.reg(moved)), movedRestored);
    QCOMPARE(int(fx->sim.reg(level3)), level3Read);
    QCOMPARE(boxes.titles, QStringList());
}

// A level-3 value saved after the first read: Restore Level 3 Only puts back
// the value first read, which the controller no longer holds, so it stays
// an unsaved edit that Save writes.
void TstRegistersSetTogether::level3RestoreAwayFromControllerStaysUnsaved()
{
    kvtest::BoxAnswerer boxes;
    MainWindow window;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    Parameter* gain = device->getParameter(VOLTAGE_GAIN);
    QCOMPARE(gain->getRegisterValue(), 8192);

    ui->AccessLevelBox->setCheckState(Qt::Checked);
    QCOMPARE(advancedImport(window, { { VOLTAGE_GAIN, 7680 } }, QStringLiteral("OK")).size(), 2);
    save(window);
    QCOMPARE(int(fx->sim.reg(VOLTAGE_GAIN)), 7680);
    QVERIFY(!device->getUnsavedValues().contains(VOLTAGE_GAIN));

    QCOMPARE(advancedImport(window, { { VOLTAGE_GAIN, 7936 } }, QStringLiteral("Restore Level 3 Only")).size(), 2);
    QCOMPARE(gain->getRegisterValue(), 8192);
    QVERIFY(device->getUnsavedValues().contains(VOLTAGE_GAIN));
    if (QWidget* gainRow = row(ui, VOLTAGE_GAIN))
        QVERIFY(marked(gainRow));
    QCOMPARE(ui->saveParamsBasic->text(), QStringLiteral("**Save Parameters"));

    ui->AccessLevelBox->setCheckState(Qt::Checked);
    save(window);
    QCOMPARE(int(fx->sim.reg(VOLTAGE_GAIN)), 8192);
    QVERIFY(!device->getUnsavedValues().contains(VOLTAGE_GAIN));
    QCOMPARE(boxes.titles, QStringList());
}

QTEST_MAIN(TstRegistersSetTogether)
#include "tst_registerssettogether.moc"
