// The three parameter rows of the custom parameter editor on the real
// register dictionary and a small fixture dictionary: texts and marks, value
// widgets, both directions of the binding, and that showing a value never
// writes it back.

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "bitparameterdisplay.h"
#include "bitvector.h"
#include "displayrange.h"
#include "editorsfixture.h"
#include "enumparameter.h"
#include "enumparameterdisplay.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "parameterdisplay.h"

namespace {

// The row the editor would make for (address, bit).
QWidget* makeRow(Parameter* parameter, int bit)
{
    // A bit index of 0 or more picks a row for that one bit; the data rows pass -1 for a
    // whole-register row. Among those, an enumeration type gets a combo-box row and every other
    // type gets the numeric row.
    if (bit >= 0)
        return new BitParameterDisplay(dynamic_cast<BitVector*>(parameter), bit, nullptr);
    if (parameter->getType() == ParameterDefinition::TypeEnum)
        return new EnumParameterDisplay(dynamic_cast<EnumParameter*>(parameter), nullptr);
    return new ParameterDisplay(parameter, nullptr);
}

// Gives back a marker text instead of null when no child label has that object name, so a missing
// label shows up as a failed text comparison rather than a crash.
QString labelText(QWidget* row, const char* name)
{
    QLabel* label = row->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label>");
}

} // namespace

// Each private slot is a Qt Test function; a slot ending in _data fills the table that the slot of
// the same name reads row by row with QFETCH.
class TestParameterRows : public QObject
{
    Q_OBJECT

private:
    // Both models are rebuilt by init, so no register value, signal connection or unsaved mark is
    // carried from one test run into the next.
    std::unique_ptr<Kestrovaine> device;
    std::unique_ptr<Kestrovaine> fixture;

private slots:
    // Qt Test calls this before each run of a test function, and again for every data row. The
    // formula inputs are set before any row is built, so rows on dependent registers start from
    // known inputs. Register 70 of the fixture is set to 48 here, before any test builds a fixture
    // row.
    void init()
    {
        device = std::make_unique<Kestrovaine>();
        EditorsFixture::setFormulaInputs(device.get());
        fixture.reset(EditorsFixture::fixtureDevice());
        fixture->getParameter(70)->setRegisterValue(48);
    }

    // Releases the fixture before the device, the reverse of the order init makes them in. Every
    // test builds its rows on the stack or in a unique_ptr, so they are gone before this runs.
    void cleanup()
    {
        fixture.reset();
        device.reset();
    }

    // --- Texts and marks --------------------------------------------------------

    void texts_data()
    {
        // The expected names carry the marks as prefixes: † for a dependent register and ³ for
        // level 3. When both apply they appear in the order †³. Bit rows read "Name[NN]: label"
        // with a two-digit bit, and a bit with no label ends in ": ".
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("bit");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::newRow("plain") << 52 << -1 << "PLL Bandwidth" << "ParameterDisplay";
        QTest::newRow("level 3") << 0 << -1 << "³Controller Output Current Rating" << "ParameterDisplay";
        QTest::newRow("dependent") << 72 << -1 << "†Kv" << "ParameterDisplay";
        QTest::newRow("dependent, level 3") << 33 << -1 << "†³DC Voltage Trip Clear Hysterisis" << "ParameterDisplay";
        QTest::newRow("enumeration") << 211 << -1 << "Pedal Sensor Type" << "EnumParameterDisplay";
        QTest::newRow("bit 0") << 276 << 0 << "Digital Inputs[00]: Green Hall" << "BitParameterDisplay";
        QTest::newRow("bit 5") << 276 << 5 << "Digital Inputs[05]: Analog Input 2 (Brk1)" << "BitParameterDisplay";
        QTest::newRow("bit 9") << 276 << 9 << "Digital Inputs[09]: Remote Brake" << "BitParameterDisplay";
        QTest::newRow("bit 13") << 276 << 13 << "Digital Inputs[13]: Remote Spd Rating SW" << "BitParameterDisplay";
        QTest::newRow("undefined bit") << 276 << 15 << "Digital Inputs[15]: " << "BitParameterDisplay";
    }

    void texts()
    {
        QFETCH(int, address);
        QFETCH(int, bit);
        QFETCH(QString, name);
        QFETCH(QString, className);
        // Each row is expected to name itself after its class, to show "Addr: N" with the register
        // address even for a bit row, and to keep "Form" as its window title.
        std::unique_ptr<QWidget> row(makeRow(device->getParameter(address), bit));
        QCOMPARE(row->objectName(), className);
        QCOMPARE(labelText(row.get(), "name"), name);
        QCOMPARE(labelText(row.get(), "addr"), QStringLiteral("Addr: %1").arg(address));
        QCOMPARE(row->windowTitle(), QStringLiteral("Form"));
    }

    void levelThreeBitRowMarks()
    {
        // Uses the fixture because it has a level-3 bit vector; the ³ mark is placed before the
        // whole bit text, not after the index.
        BitParameterDisplay row(dynamic_cast<BitVector*>(fixture->getParameter(302)), 3, nullptr);
        QCOMPARE(labelText(&row, "name"), QStringLiteral("³Option Bits[03]: Fourth"));
    }

    // --- Value widgets ----------------------------------------------------------

    void numericBox_data()
    {
        // A register with no units still gets a single space as its suffix, not an empty one.
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("units, writeable") << 71 << " A" << false;
        QTest::newRow("no units") << 55 << " " << false;
        QTest::newRow("read-only") << 262 << " A" << true;
    }

    // Read-only boxes lose their arrow buttons. With keyboard tracking off, Qt emits valueChanged
    // only when editing finishes, not for each typed digit, so a half-typed number never reaches
    // the register.
    void numericBox()
    {
        QFETCH(int, address);
        QFETCH(QString, suffix);
        QFETCH(bool, readOnly);
        Parameter* p = device->getParameter(address);
        ParameterDisplay row(p, nullptr);
        QDoubleSpinBox* box = row.findChild<QDoubleSpinBox*>("value");
        QVERIFY(box);
        QCOMPARE(box->suffix(), suffix);
        QCOMPARE(box->decimals(), p->numDecimals());
        QCOMPARE(box->isReadOnly(), readOnly);
        QCOMPARE(box->buttonSymbols(), readOnly ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
        QVERIFY(!box->keyboardTracking());
        QCOMPARE(box->singleStep(), 1.0);
        QCOMPARE(box->value(), p->getValue());
    }

    // The box reaches 65535 (and -9999 for a signed register), so that a
    // typed number beyond the register's limits still reaches the register,
    // which holds it to them; it reaches further where the register can
    // show more (its raw extremes through scale, offset and limits).
    void numericRange_data()
    {
        // minimum and maximum are the spin box limits; registerMinimum and registerMaximum are
        // what displayRange computes for the register. For "PLL Ki, scale 1/32", both ends come
        // out at 65535 × 32 = 2097120. For "signed, minimum -200", the box still reaches down to
        // -9999 while the register stops at -200.
        QTest::addColumn<int>("address");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("registerMinimum");
        QTest::addColumn<double>("registerMaximum");
        QTest::newRow("PLL Ki, scale 1/32") << 55 << 0.0 << 65535.0 * 32 << 0.0 << 65535.0 * 32;
        QTest::newRow("signed, scale 1") << 80 << -32768.0 << 65535.0 << -32768.0 << 32767.0;
        QTest::newRow("signed, minimum -200") << 183 << -9999.0 << 65535.0 << -200.0 << 32767.0;
        QTest::newRow("limits 25 and 0.75 * 96 - 1") << 71 << 0.0 << 65535.0 << 25.0 << 71.0;
        QTest::newRow("scale 256") << 124 << 0.0 << 65535.0 << 0.0 << 256.0;
    }

    void numericRange()
    {
        QFETCH(int, address);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, registerMinimum);
        QFETCH(double, registerMaximum);
        // Checking displayRange alongside the box separates the limits the register itself holds
        // from the wider range the box allows for typing.
        Parameter* p = device->getParameter(address);
        ParameterDisplay row(p, nullptr);
        QDoubleSpinBox* box = row.findChild<QDoubleSpinBox*>("value");
        QCOMPARE(box->minimum(), minimum);
        QCOMPARE(box->maximum(), maximum);
        const std::pair<double, double> range = displayRange(p);
        QCOMPARE(range.first, registerMinimum);
        QCOMPARE(range.second, registerMaximum);
    }

    // A range that depends on other registers follows them: 108 scales by
    // p[78] / 60, so it shows up to 65535 * 60 / p[78] RPM (whole RPM).
    void dependentRangeFollows()
    {
        // With p[78] = 8 the top is 65535 × 60 / 8 = 491512.5, shown as 491513 whole RPM.
        device->getParameter(78)->setRegisterValue(8);
        Parameter* p = device->getParameter(108);
        ParameterDisplay row(p, nullptr);
        QDoubleSpinBox* box = row.findChild<QDoubleSpinBox*>("value");
        QCOMPARE(box->maximum(), 491513.0);
        // The row is not rebuilt. After p[78] becomes 4, the same box must show a maximum of 65535
        // × 60 / 4 = 983025 and a raw 60000 as 60000 × 60 / 4 = 900000.
        device->getParameter(78)->setRegisterValue(4);
        p->setRegisterValue(60000);
        QCOMPARE(box->maximum(), 983025.0);
        QCOMPARE(box->value(), 900000.0);
    }

    void comboItems_data()
    {
        // Each item text is "[key]label" and its item data holds the integer key. Units are never
        // appended, as the first row checks with a register that has them.
        QTest::addColumn<int>("address");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int> >("keys");
        QTest::newRow("with units (not shown)")
            << 4 << QStringList{"[12]1200", "[96]9600", "[192]19200", "[384]38400", "[576]57600", "[1152]115200"}
            << QList<int>{12, 96, 192, 384, 576, 1152};
        QTest::newRow("without units")
            << 211
            << QStringList{"[0]Pulse-width PAS", "[1]One-Wire PAS", "[2]Fischer A.G. Torque",
                           "[3]Two-Wire PAS and Torque", "[4]Two-Wire PAS", "[5]Wheel Torque Sensor",
                           "[6]Pulse-width PAS Reverse", "[7]One-Wire PAS and Torque",
                           "[8]Single Hall Torque (LDS)", "[9]Dyname Torque"}
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    }

    void comboItems()
    {
        QFETCH(int, address);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, keys);
        EnumParameterDisplay row(dynamic_cast<EnumParameter*>(device->getParameter(address)), nullptr);
        // Texts and keys are compared in item order, so the rows also fix the order the keys are
        // listed in. The popup view must get a nonzero minimum width.
        QComboBox* box = row.findChild<QComboBox*>("value");
        QStringList gotTexts;
        QList<int> gotKeys;
        for (int i = 0; i < box->count(); ++i) {
            gotTexts << box->itemText(i);
            gotKeys << box->itemData(i).toInt();
        }
        QCOMPARE(gotTexts, texts);
        QCOMPARE(gotKeys, keys);
        QVERIFY(box->isEnabled());
        QVERIFY(box->view()->minimumWidth() > 0);
    }

    void readOnlyWidgets()
    {
        // Fixture register 301 has no write access and 303 is a read-only bit vector, so their
        // value widgets are disabled. A bit row on the writeable vector 302 stays enabled.
        EnumParameterDisplay enumRow(dynamic_cast<EnumParameter*>(fixture->getParameter(301)), nullptr);
        QVERIFY(!enumRow.findChild<QComboBox*>("value")->isEnabled());
        BitParameterDisplay bitRow(dynamic_cast<BitVector*>(fixture->getParameter(303)), 1, nullptr);
        QVERIFY(!bitRow.findChild<QCheckBox*>("value")->isEnabled());
        BitParameterDisplay writeable(dynamic_cast<BitVector*>(fixture->getParameter(302)), 3, nullptr);
        QVERIFY(writeable.findChild<QCheckBox*>("value")->isEnabled());
    }

    // --- Showing never writes ---------------------------------------------------

    // A value stored into the register (as a read stores it) is shown by the
    // row and stays as the device model leaves it (a word outside the limits
    // held to them, as an edit of the model's own): the row sends nothing
    // back, whatever the scale, sign, limits or key set of the register.
    void showingNeverWrites_data()
    {
        // raw is the word stored as if read from the device. The rows cover values past the box
        // range, past the register limits, between scale steps, on dependent scales, enumeration
        // values that are and are not keys, and words with bits that have no label.
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("bit");
        QTest::addColumn<int>("raw");
        QTest::newRow("PLL Ki above raw 2047") << 55 << -1 << 4000;
        QTest::newRow("PLL Ki at raw 65535") << 55 << -1 << 65535;
        QTest::newRow("signed below -9999") << 80 << -1 << -20000;
        QTest::newRow("signed below its minimum") << 183 << -1 << -32768;
        QTest::newRow("above its maximum") << 71 << -1 << 200;
        QTest::newRow("scale 256, between steps") << 53 << -1 << 1001;
        QTest::newRow("dependent scale 4096 / p[71]") << 106 << -1 << 12345;
        QTest::newRow("dependent, decimals 0") << 154 << -1 << 777;
        QTest::newRow("enumeration, not a key (0 is one)") << 211 << -1 << 99;
        QTest::newRow("enumeration, not a key (0 is none)") << 4 << -1 << 0;
        QTest::newRow("enumeration, a key") << 211 << -1 << 3;
        QTest::newRow("bit set, undefined bits too") << 6 << 3 << 0xFFFF;
        QTest::newRow("bit clear") << 6 << 3 << 0x0001;
        QTest::newRow("read-only bit vector") << 276 << 5 << 0x0020;
    }

    void showingNeverWrites()
    {
        QFETCH(int, address);
        QFETCH(int, bit);
        QFETCH(int, raw);
        // Only the device model gets a row. The reference model is set up identically and takes
        // the same store.
        Parameter* p = device->getParameter(address);
        // The same store on a second model without rows gives the expected
        // raw value, as many stores and the same verdict.
        Kestrovaine reference;
        EditorsFixture::setFormulaInputs(&reference);
        Parameter* plain = reference.getParameter(address);
        // Copies the reference's start value into the device, so that any later difference in
        // value or signal counts can only come from the row.
        p->setRegisterValue(plain->getRegisterValue());
        device->setValid(true);
        reference.setValid(true);

        // The spies are attached after the row is built, so signals from constructing the row are
        // not counted, only those from the store and whatever the row does in reply.
        std::unique_ptr<QWidget> row(makeRow(p, bit));
        QSignalSpy valueSet(p, &Parameter::valueSet);
        QSignalSpy valueChanged(p, &Parameter::valueChanged);
        QSignalSpy referenceSet(plain, &Parameter::valueSet);
        QSignalSpy referenceChanged(plain, &Parameter::valueChanged);

        // Both models take the same read reply. If the row wrote a value back, the device would
        // show an extra valueSet or valueChanged, a different stored word or a different unsaved
        // mark than the reference.
        EditorsFixture::storeReadReply(device.get(), {{address, raw}});
        EditorsFixture::storeReadReply(&reference, {{address, raw}});

        QCOMPARE(p->getRegisterValue(), plain->getRegisterValue());
        QVERIFY(valueSet.count() >= 1);
        QCOMPARE(valueSet.count(), referenceSet.count());
        QCOMPARE(valueChanged.count(), referenceChanged.count());
        QCOMPARE(device->getUnsavedValues().contains(address), reference.getUnsavedValues().contains(address));

        // The row type is found from its value widget. For a combo box whose value is not a key,
        // findData returns -1, and the row must then show no current item.
        if (QDoubleSpinBox* box = row->findChild<QDoubleSpinBox*>("value")) {
            QCOMPARE(box->value(), p->getValue());
        } else if (QComboBox* box = row->findChild<QComboBox*>("value")) {
            QCOMPARE(box->currentIndex(), box->findData(p->getRegisterValue()));
        } else {
            QCheckBox* check = row->findChild<QCheckBox*>("value");
            QCOMPARE(check->isChecked(), dynamic_cast<BitVector*>(p)->getBit(bit) != 0);
        }
    }

    // A row built while the value is no key shows no item and stores nothing.
    void enumNonKeyAtConstruction()
    {
        // 99 is not one of the keys of register 211, as the "without units" comboItems row lists
        // them, and it is set before the row exists.
        Parameter* p = device->getParameter(211);
        p->setRegisterValue(99);
        QSignalSpy valueChanged(p, &Parameter::valueChanged);
        EnumParameterDisplay row(dynamic_cast<EnumParameter*>(p), nullptr);
        // An index of -1 means no item is current. The combo must not fall back to its first item,
        // which would store 0.
        QCOMPARE(row.findChild<QComboBox*>("value")->currentIndex(), -1);
        QCOMPARE(p->getRegisterValue(), 99);
        QCOMPARE(valueChanged.count(), 0);
    }

    // --- Edits ------------------------------------------------------------------

    void numericEditStores()
    {
        // Register 55 has scale 1/32, so its box reaches 65535 × 32, and 70000 is accepted as
        // typed.
        Parameter* p = device->getParameter(55);
        ParameterDisplay row(p, nullptr);
        QDoubleSpinBox* box = row.findChild<QDoubleSpinBox*>("value");
        box->setValue(70000);   // above the old fixed maximum
        // 70000 / 32 = 2187.5, which rounds up to 2188. The box is then reset to the value the
        // parameter reports for that raw word.
        QCOMPARE(p->getRegisterValue(), 2188);   // 70000 / 32, rounded
        QCOMPARE(box->value(), p->getValue());
    }

    void enumEditStores()
    {
        Parameter* p = device->getParameter(211);
        // Starts from key 1 so that choosing key 7 is a real change and emits displayChanged.
        p->setRegisterValue(1);
        EnumParameterDisplay row(dynamic_cast<EnumParameter*>(p), nullptr);
        QComboBox* box = row.findChild<QComboBox*>("value");
        QSignalSpy displayed(p, &Parameter::displayChanged);
        box->setCurrentIndex(box->findData(7));
        QCOMPARE(p->getRegisterValue(), 7);
        QVERIFY(!displayed.isEmpty());
        // The first argument of the last displayChanged is the new value, here 7.
        QCOMPARE(displayed.last().at(0).toDouble(), 7.0);
        QCOMPARE(box->currentData().toInt(), 7);
    }

    // A key the parameter refuses (beyond its limit, or no write access)
    // leaves the value, and the row shows the value the parameter holds.
    void enumRefusedKeyShowsActual_data()
    {
        // Fixture register 300 has a maximum below key 4, and fixture register 301 has no write
        // access, so key 2 is refused.
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("refused");
        QTest::newRow("beyond the maximum") << 300 << 4;
        QTest::newRow("no write access") << 301 << 2;
    }

    void enumRefusedKeyShowsActual()
    {
        QFETCH(int, address);
        QFETCH(int, refused);
        Parameter* p = fixture->getParameter(address);
        p->setRegisterValue(1);
        EnumParameterDisplay row(dynamic_cast<EnumParameter*>(p), nullptr);
        QComboBox* box = row.findChild<QComboBox*>("value");
        QSignalSpy displayed(p, &Parameter::displayChanged);
        // After the refusal the register still holds 1, and the parameter still emits
        // displayChanged with 1. That signal is what brings the combo back to key 1.
        box->setCurrentIndex(box->findData(refused));
        QCOMPARE(p->getRegisterValue(), 1);
        QCOMPARE(box->currentData().toInt(), 1);
        QVERIFY(!displayed.isEmpty());
        QCOMPARE(displayed.last().at(0).toDouble(), 1.0);
    }

    void bitRowsFollowEachOther()
    {
        // Two rows on bit 3 and one on bit 9 of the same word. A click on one row must update the
        // rows on the same bit and leave the other bits alone.
        BitVector* bits = dynamic_cast<BitVector*>(fixture->getParameter(302));
        bits->setRegisterValue(0);
        BitParameterDisplay first(bits, 3, nullptr);
        BitParameterDisplay second(bits, 3, nullptr);
        BitParameterDisplay other(bits, 9, nullptr);
        QCheckBox* firstBox = first.findChild<QCheckBox*>("value");
        QCheckBox* secondBox = second.findChild<QCheckBox*>("value");
        QCheckBox* otherBox = other.findChild<QCheckBox*>("value");

        // Setting bit 3 makes the word 8. Setting bit 9 then makes it 8 | 512 = 520, and clearing
        // bit 3 through the second row leaves 512.
        firstBox->click();
        QCOMPARE(bits->getRegisterValue(), 1 << 3);
        QVERIFY(secondBox->isChecked());
        QVERIFY(!otherBox->isChecked());

        otherBox->click();
        QCOMPARE(bits->getRegisterValue(), (1 << 3) | (1 << 9));
        secondBox->click();
        QCOMPARE(bits->getRegisterValue(), 1 << 9);
        QVERIFY(!firstBox->isChecked());
        QVERIFY(otherBox->isChecked());
    }

    void rowFollowsAfterBuild()
    {
        // The value is set after the row exists, so the row must take it from the parameter's
        // change signal rather than only at construction.
        Parameter* p = device->getParameter(122);
        ParameterDisplay row(p, nullptr);
        p->setRegisterValue(750);
        QCOMPARE(row.findChild<QDoubleSpinBox*>("value")->value(), 750.0);
    }
};

// Creates the application object that the widgets need and runs every test slot of the class in
// declaration order.
QTEST_MAIN(TestParameterRows)
#include "tst_parameterrows.moc"
