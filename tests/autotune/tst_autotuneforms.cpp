// The autotune wizard's forms: every object the wizard and its pages are
// made of, their texts, fonts and register addresses, as built by setupUi.

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTest>

#include <memory>

#include "ui_autotunewizard.h"
#include "ui_calibrationcompleted.h"
#include "ui_commerror.h"
#include "ui_connectionerror.h"
#include "ui_faulterror.h"
#include "ui_motionfaulterror.h"
#include "ui_motionwarning.h"
#include "ui_secondautotunetest.h"
#include "ui_wizardinitialscreen.h"

namespace {

// A page (or the wizard's dialog) built from the named form.
std::unique_ptr<QWidget> build(const QString& form)
{
    // The returned pointer owns the page and all its children, and it stays empty for a form name
    // not handled below.
    std::unique_ptr<QWidget> target;
    // The wizard's form is set up on a QDialog rather than a plain QWidget, and properties() later
    // casts the page back to QDialog to read its size grip.
    if (form == QLatin1String("AutotuneWizard")) {
        auto* dialog = new QDialog;
        // The Ui struct is a temporary, but setupUi parents every object it creates to the dialog,
        // so they live on after the struct is gone.
        Ui::AutotuneWizard().setupUi(dialog);
        target.reset(dialog);
        return target;
    }
    // Every other form is set up on a bare QWidget, so the page's own size, title and font come
    // only from the form.
    target = std::make_unique<QWidget>();
    QWidget* w = target.get();
    if (form == QLatin1String("WizardInitialScreen"))
        Ui::WizardInitialScreen().setupUi(w);
    else if (form == QLatin1String("MotionWarning"))
        Ui::MotionWarning().setupUi(w);
    else if (form == QLatin1String("SecondAutotuneTest"))
        Ui::SecondAutotuneTest().setupUi(w);
    else if (form == QLatin1String("CalibrationCompleted"))
        Ui::CalibrationCompleted().setupUi(w);
    else if (form == QLatin1String("CommError"))
        Ui::CommError().setupUi(w);
    else if (form == QLatin1String("FaultError"))
        Ui::FaultError().setupUi(w);
    else if (form == QLatin1String("MotionFaultError"))
        Ui::MotionFaultError().setupUi(w);
    else if (form == QLatin1String("ConnectionError"))
        Ui::ConnectionError().setupUi(w);
    else
        target.reset();
    // An unknown form name returns an empty pointer, which objects() checks with QVERIFY before
    // using it.
    return target;
}

// Whether the font names a family of its own (uic sets it as the list of
// families).
bool setsFamily(const QFont& font)
{
    // The family counts as set if either family bit is resolved, whether by setFamily or
    // setFamilies. A font that only sets a point size, such as the results wrapper's 11 pt, leaves
    // both bits clear and gives false.
    return font.resolveMask() & (QFont::FamilyResolved | QFont::FamiliesResolved);
}

// Returns the named object, or null. The root is checked first because findChild only searches
// descendants, so a lookup by the page's own name still finds the page.
QObject* find(QWidget* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    // findChild searches recursively, so objects nested inside frames or inner widgets are found
    // too. Layouts are included because they are QObject children.
    return root->findChild<QObject*>(name);
}

// "name:Class" for every named object of a form, in the form's order.
const QList<QPair<QString, QStringList> >& formObjects()
{
    // Each entry splits at its single ':' into an object name and the exact meta-object class
    // name. The number of entries per form is also the named-object count that page() expects, so
    // an object added to a form must be added here too.
    static const QList<QPair<QString, QStringList> > objects = {
        {"AutotuneWizard",
         {"verticalLayout:QVBoxLayout", "title:QLabel", "subtitle:QLabel", "mainFrame:QFrame", "buttonHolder:QWidget",
          "horizontalLayout:QHBoxLayout", "back:QPushButton", "cancel:QPushButton", "next:QPushButton"}},
        {"WizardInitialScreen",
         {"gridLayout_2:QGridLayout", "launch:QPushButton", "progress:QProgressBar", "widget:QWidget",
          "gridLayout:QGridLayout", "polePairsLabel:QLabel", "KvInput:QDoubleSpinBox", "KvInputLabel:QLabel",
          "polePairsInput:QDoubleSpinBox", "resultsWrapper:QWidget", "verticalLayout_2:QVBoxLayout", "hLine:QFrame",
          "resultsLabel:QLabel", "results:QWidget", "gridLayout_3:QGridLayout", "RsLabel:QLabel",
          "RsValue:QDoubleSpinBox", "LsValue:QDoubleSpinBox", "LsLabel:QLabel", "label:QLabel", "textWidget:QWidget",
          "verticalLayout:QVBoxLayout", "text:QLabel"}},
        {"MotionWarning",
         {"verticalLayout:QVBoxLayout", "warningLabel:QLabel", "warningText:QLabel", "label:QLabel"}},
        {"SecondAutotuneTest",
         {"verticalLayout:QVBoxLayout", "inputsWidget:QWidget", "horizontalLayout:QHBoxLayout", "flipLabel:QLabel",
          "filpDirection:QCheckBox", "resultsWrapper:QWidget", "verticalLayout_3:QVBoxLayout", "hLine:QFrame",
          "resultsLabel:QLabel", "results:QWidget", "verticalLayout_4:QVBoxLayout", "KvWidget:QWidget",
          "horizontalLayout_4:QHBoxLayout", "KvLabel:QLabel", "KvValue:QDoubleSpinBox", "hallWarning:QLabel",
          "hallStatusText:QLabel", "hallOffsetWidget:QWidget", "horizontalLayout_6:QHBoxLayout",
          "hallOffsetLabel:QLabel", "hallOffsetValue_2:QLabel", "hallStandardLabel:QLabel",
          "hallTable:QTableWidget", "progress:QProgressBar", "launch:QPushButton"}},
        {"CalibrationCompleted",
         {"verticalLayout:QVBoxLayout", "label:QLabel", "label_2:QLabel", "widget:QWidget",
          "horizontalLayout:QHBoxLayout"}},
        {"CommError", {"verticalLayout:QVBoxLayout", "label:QLabel", "label_2:QLabel"}},
        {"FaultError", {"verticalLayout:QVBoxLayout", "label:QLabel", "faultDescriptionLabel:QLabel", "label_2:QLabel"}},
        {"ConnectionError", {"verticalLayout:QVBoxLayout", "label:QLabel", "label_2:QLabel"}},
        {"MotionFaultError",
         {"verticalLayout:QVBoxLayout", "label:QLabel", "faultText:QTextBrowser", "label_2:QLabel", "widget:QWidget",
          "horizontalLayout:QHBoxLayout", "label_3:QLabel", "doubleSpinBox:QDoubleSpinBox", "widget_2:QWidget",
          "horizontalLayout_2:QHBoxLayout", "label_4:QLabel", "doubleSpinBox_2:QDoubleSpinBox", "widget_3:QWidget",
          "horizontalLayout_3:QHBoxLayout", "label_5:QLabel", "doubleSpinBox_3:QDoubleSpinBox", "widget_4:QWidget",
          "horizontalLayout_4:QHBoxLayout", "label_6:QLabel", "doubleSpinBox_4:QDoubleSpinBox", "widget_6:QWidget",
          "horizontalLayout_6:QHBoxLayout", "label_7:QLabel", "doubleSpinBox_5:QDoubleSpinBox", "widget_7:QWidget",
          "horizontalLayout_7:QHBoxLayout", "label_8:QLabel", "doubleSpinBox_6:QDoubleSpinBox", "widget_5:QWidget",
          "horizontalLayout_5:QHBoxLayout", "clearFaults:QPushButton", "saveValues:QPushButton"}},
    };
    // The list is a function-local static, so the returned reference stays valid for the whole
    // run.
    return objects;
}

} // namespace

// Each test builds a fresh page for every data row, so no row sees a font or other change left by
// an earlier row.
class TestAutotuneForms : public QObject
{
    Q_OBJECT

private slots:
    void objects_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        // One row is added per named object. For example, the entry "warningLabel:QLabel" under
        // MotionWarning gives the row tagged "MotionWarning warningLabel", with form, name and
        // class.
        for (const auto& form : formObjects()) {
            for (const QString& entry : form.second) {
                const QStringList parts = entry.split(QLatin1Char(':'));
                // The form name is part of the tag, so names repeated across forms, such as
                // "label" or "verticalLayout", still give distinct row tags.
                QTest::addRow("%s %s", qPrintable(form.first), qPrintable(parts.at(0)))
                    << form.first << parts.at(0) << parts.at(1);
            }
        }
    }

    void objects()
    {
        QFETCH(QString, form);
        QFETCH(QString, name);
        QFETCH(QString, className);
        auto page = build(form);
        QVERIFY(page);
        QObject* object = find(page.get(), name);
        QVERIFY2(object, qPrintable(name));
        // The most-derived class name must match exactly, so a subclass of QLabel in place of a
        // QLabel fails even though a cast would succeed.
        QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
        // The name must occur once among the page's descendants. If a second object with that name
        // were found anywhere in the tree, this row would fail.
        QCOMPARE(page->findChildren<QObject*>(name).size(), 1);
    }

    void page_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<int>("namedObjects");
        for (const auto& form : formObjects()) {
            // The map is static, so it is built once. A point size of -1 marks a form whose font
            // sets a family but no size.
            static const QMap<QString, QPair<QSize, int> > sizes = {
                {"AutotuneWizard", {QSize(441, 583), 11}}, {"WizardInitialScreen", {QSize(420, 519), 11}},
                {"MotionWarning", {QSize(420, 410), -1}},   {"SecondAutotuneTest", {QSize(420, 552), 11}},
                {"CalibrationCompleted", {QSize(416, 314), -1}}, {"CommError", {QSize(420, 349), -1}},
                {"FaultError", {QSize(400, 300), -1}},      {"ConnectionError", {QSize(400, 300), -1}},
                {"MotionFaultError", {QSize(400, 472), -1}},
            };
            // Only the dialog's form uses the title "Wizard"; every page form uses "Form".
            const QString title = form.first == QLatin1String("AutotuneWizard") ? QStringLiteral("Wizard")
                                                                                : QStringLiteral("Form");
            // The expected named-object count is the length of the form's list, for example 3 for
            // CommError. A form missing from the map would get an invalid size and 0.
            QTest::newRow(qPrintable(form.first)) << form.first << sizes.value(form.first).first << title
                                                  << sizes.value(form.first).second << int(form.second.size());
        }
    }

    // Size, window title, font and the number of named objects of each form.
    void page()
    {
        QFETCH(QString, form);
        QFETCH(QSize, size);
        QFETCH(QString, title);
        QFETCH(int, pointSize);
        QFETCH(int, namedObjects);
        auto page = build(form);
        // Each page's object name equals its form name, which is what lets find() match the root
        // itself.
        QCOMPARE(page->objectName(), form);
        QCOMPARE(page->size(), size);
        QCOMPARE(page->windowTitle(), title);
        QVERIFY(setsFamily(page->font()));
        QCOMPARE(page->font().family(), QStringLiteral("Liberation Sans"));
        // For -1 rows, the size bit must be unresolved, so that the page's point size comes from
        // its parent or the application.
        if (pointSize > 0)
            QCOMPARE(page->font().pointSize(), pointSize);
        else
            QVERIFY(!(page->font().resolveMask() & QFont::SizeResolved));
        // This counts the named descendants, skipping unnamed ones and those prefixed "qt_", which
        // Qt gives to internal parts of composite widgets. Without the filter, spin boxes and
        // tables would push the count past the list.
        int named = 0;
        const QList<QObject*> all = page->findChildren<QObject*>();
        for (QObject* o : all) {
            if (!o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_")))
                ++named;
        }
        // An object named in the form but missing from formObjects(), or the reverse, makes this
        // count differ.
        QCOMPARE(named, namedObjects);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const QList<QStringList> rows = {
            {"AutotuneWizard", "title", "Autotune Wizard"},
            {"AutotuneWizard", "subtitle", "Step 1 - Motor Winding Static Test"},
            {"AutotuneWizard", "back", "< Back"},
            {"AutotuneWizard", "cancel", "Cancel"},
            {"AutotuneWizard", "next", "Next >"},
            {"WizardInitialScreen", "launch", "Launch Static Test"},
            {"WizardInitialScreen", "polePairsLabel", "Correct number of Pole Pairs of Motor:"},
            {"WizardInitialScreen", "KvInputLabel", "Best guess for the Kv Constant of Motor:"},
            {"WizardInitialScreen", "resultsLabel", "Results:"},
            {"WizardInitialScreen", "RsLabel", "Rs"},
            {"WizardInitialScreen", "LsLabel", "Ls"},
            {"WizardInitialScreen", "label", "Please Enter the Following Values:"},
            {"WizardInitialScreen", "text",
             "This test will test the motor to determine its resistance and inductance. It is normal to make a "
             "buzzing sound."},
            {"MotionWarning", "warningLabel", "Warning!"},
            {"MotionWarning", "warningText",
             "The following test requires to spin the motor for at least 15 seconds. It will not be possible to "
             "pause the test once it starts."},
            {"MotionWarning", "label",
             "Please lift the wheel off the ground and ensure there are no wires or objects in its way. If the drive "
             "direction is inverted, the pedals might also spin backwards, so also keep those clear."},
            {"SecondAutotuneTest", "flipLabel", "Flip Motor Spin Direction on next Autotuning?"},
            {"SecondAutotuneTest", "filpDirection", ""},
            {"SecondAutotuneTest", "resultsLabel", "Results:"},
            {"SecondAutotuneTest", "KvLabel", "Kv"},
            {"SecondAutotuneTest", "hallWarning", ""},
            {"SecondAutotuneTest", "hallStatusText", " - "},
            {"SecondAutotuneTest", "hallOffsetLabel", "Hall Offset"},
            {"SecondAutotuneTest", "hallOffsetValue_2", "TextLabel"},
            {"SecondAutotuneTest", "hallStandardLabel", "Inline with Bafang Standard"},
            {"SecondAutotuneTest", "launch", "Launch Motor Spinning Test"},
            {"CalibrationCompleted", "label", "Motor Tuning Complete"},
            {"CalibrationCompleted", "label_2",
             "Autotune complete. Please click the finish button to close this window."},
            {"CommError", "label", "Communication Error"},
            {"CommError", "label_2", "Please check USB and power connection to the Kestrovaine."},
            {"FaultError", "label", "Fault Detected"},
            {"FaultError", "faultDescriptionLabel", "fault description"},
            {"FaultError", "label_2", "Please ensure that all faults are cleared then try again."},
            {"ConnectionError", "label", "Motor Not Detected"},
            {"ConnectionError", "label_2",
             "Please ensure that all 3 phases are connected to motor windings and try again."},
            {"MotionFaultError", "label", "Failed Motor Spinning Test"},
            {"MotionFaultError", "label_2", "Check sensorless starting parameters"},
            {"MotionFaultError", "label_3", "Alignment Hold Time"},
            {"MotionFaultError", "label_4", "Autostart Injection Current"},
            {"MotionFaultError", "label_5", "Autostart Spinup Time"},
            {"MotionFaultError", "label_6", "Autostart Max RPM"},
            {"MotionFaultError", "label_7", "Current Regulator Bandwidth"},
            {"MotionFaultError", "label_8", "PLL Bandwidth"},
            {"MotionFaultError", "clearFaults", "Clear Faults"},
            {"MotionFaultError", "saveValues", "Save Values"},
        };
        // Row tags are "<form> <name>". Each row is a triple of form, object name and expected
        // text.
        for (const QStringList& r : rows)
            QTest::addRow("%s %s", qPrintable(r.at(0)), qPrintable(r.at(1))) << r.at(0) << r.at(1) << r.at(2);
    }

    void texts()
    {
        QFETCH(QString, form);
        QFETCH(QString, name);
        QFETCH(QString, text);
        auto page = build(form);
        QObject* object = find(page.get(), name);
        QVERIFY(object);
        // The text is read through the meta-property "text", so labels, buttons and the check box
        // are compared the same way. An empty expected text also covers a widget whose text is
        // deliberately blank.
        QCOMPARE(object->property("text").toString(), text);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("address");
        QTest::newRow("Kv input") << "WizardInitialScreen" << "KvInput" << QVariant(72);
        QTest::newRow("pole pairs") << "WizardInitialScreen" << "polePairsInput" << QVariant(78);
        QTest::newRow("Rs") << "WizardInitialScreen" << "RsValue" << QVariant(75);
        QTest::newRow("Ls") << "WizardInitialScreen" << "LsValue" << QVariant(74);
        QTest::newRow("measured Kv") << "SecondAutotuneTest" << "KvValue" << QVariant(72);
        QTest::newRow("alignment hold") << "MotionFaultError" << "widget" << QVariant(110);
        QTest::newRow("injection current") << "MotionFaultError" << "widget_2" << QVariant(106);
        // This form stores the address as a string, not an int. The row's QVariant holds a QString
        // so the type check below catches a change in either direction.
        QTest::newRow("spin-up time, as text") << "MotionFaultError" << "widget_3" << QVariant(QStringLiteral("109"));
        QTest::newRow("max RPM") << "MotionFaultError" << "widget_4" << QVariant(108);
        QTest::newRow("current bandwidth") << "MotionFaultError" << "widget_6" << QVariant(51);
        QTest::newRow("PLL bandwidth") << "MotionFaultError" << "widget_7" << QVariant(52);
    }

    void addresses()
    {
        QFETCH(QString, form);
        QFETCH(QString, name);
        QFETCH(QVariant, address);
        auto page = build(form);
        // "address" is a dynamic property set by the form, not a Qt property, so it is read by
        // name from the found object.
        const QVariant value = find(page.get(), name)->property("address");
        // The type is compared separately because the value comparison alone does not pin whether
        // the form stores a number or text.
        QCOMPARE(value.typeId(), address.typeId());
        QCOMPARE(value, address);
        bool isNumber = false;
        // The string "109" also converts through toInt, so this checks that every address, whether
        // int or text, is a positive number.
        QVERIFY(value.toInt(&isNumber) > 0 && isNumber);
    }

    // Only those widgets carry an address.
    void addressCount_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("count");
        // The four are KvInput, polePairsInput, RsValue and LsValue, matching the rows in
        // addresses_data().
        QTest::newRow("page 1") << "WizardInitialScreen" << 4;
        QTest::newRow("page 2") << "SecondAutotuneTest" << 1;
        // Six of the seven row widgets carry an address: widget, widget_2, widget_3, widget_4,
        // widget_6 and widget_7. The button row, widget_5, has none.
        QTest::newRow("failed spinning test") << "MotionFaultError" << 6;
        QTest::newRow("warning") << "MotionWarning" << 0;
    }

    void addressCount()
    {
        QFETCH(QString, form);
        QFETCH(int, count);
        auto page = build(form);
        int found = 0;
        // Only widgets are searched, so layouts are not counted even if they carried the property,
        // and the page itself is excluded.
        const QList<QWidget*> widgets = page->findChildren<QWidget*>();
        for (QWidget* w : widgets)
            found += w->property("address").isValid() ? 1 : 0;
        QCOMPARE(found, count);
    }

    void fonts_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("family");
        QTest::addColumn<int>("pointSize");
        // The family column says whether the widget sets its own family. A pointSize of -1 means
        // the widget sets no size and should inherit the page's size.
        QTest::newRow("title") << "AutotuneWizard" << "title" << true << 14;
        QTest::newRow("subtitle") << "AutotuneWizard" << "subtitle" << true << 12;
        QTest::newRow("frame") << "AutotuneWizard" << "mainFrame" << true << -1;
        QTest::newRow("Kv input, 10 pt in a Liberation Sans row") << "WizardInitialScreen" << "KvInput" << true << 10;
        QTest::newRow("results wrapper, size only") << "WizardInitialScreen" << "resultsWrapper" << false << 11;
        QTest::newRow("hall pattern, size only") << "SecondAutotuneTest" << "hallStandardLabel" << false << 10;
        QTest::newRow("fault list, size only") << "FaultError" << "faultDescriptionLabel" << false << 9;
        QTest::newRow("fault headline") << "FaultError" << "label" << true << 13;
        QTest::newRow("completion headline") << "CalibrationCompleted" << "label" << true << 14;
        QTest::newRow("motion fault row label") << "MotionFaultError" << "label_3" << false << -1;
    }

    void fonts()
    {
        QFETCH(QString, form);
        QFETCH(QString, name);
        QFETCH(bool, family);
        QFETCH(int, pointSize);
        auto page = build(form);
        // The cast yields null for layouts, which have no font, so only widget names can be used
        // in these rows.
        auto* widget = qobject_cast<QWidget*>(find(page.get(), name));
        QVERIFY(widget);
        // The root is excluded because its own font is replaced below, which would make the
        // inheritance check meaningless.
        QVERIFY(widget != page.get());
        // With the page on another font, what the widget does not set itself
        // follows the page.
        QFont other(QStringLiteral("Probe Serif"));
        other.setPointSize(30);
        // Qt resolves any font attribute a widget has not set from its parent chain. For example,
        // resultsWrapper sets only 11 pt and then reads Probe Serif at 11, while label_3 sets
        // nothing and reads Probe Serif at 30.
        page->setFont(other);
        const QFont font = widget->font();
        QCOMPARE(font.family(), family ? QStringLiteral("Liberation Sans") : QStringLiteral("Probe Serif"));
        // A widget that sets its own size keeps it; otherwise the size follows the page's 30 pt.
        QCOMPARE(font.pointSize(), pointSize > 0 ? pointSize : 30);
    }

    // Details the wizard relies on.
    void properties()
    {
        auto dialog = build(QStringLiteral("AutotuneWizard"));
        auto* frame = dialog->findChild<QFrame*>(QStringLiteral("mainFrame"));
        // The frame has a fixed vertical policy with a 378 minimum and 480 maximum height. It has
        // no layout of its own.
        QCOMPARE(frame->minimumSize(), QSize(420, 378));
        QCOMPARE(frame->maximumHeight(), 480);
        QCOMPARE(frame->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QVERIFY(!frame->layout());
        QVERIFY(!static_cast<QDialog*>(dialog.get())->isSizeGripEnabled());

        auto first = build(QStringLiteral("WizardInitialScreen"));
        auto* progress = first->findChild<QProgressBar*>(QStringLiteral("progress"));
        QCOMPARE(progress->maximum(), -1);
        QCOMPARE(progress->minimum(), -1);
        QVERIFY(!progress->isTextVisible());
        // These are the four address-carrying boxes. With keyboard tracking off, a box emits
        // valueChanged only when editing finishes, not on each keystroke.
        const QList<QDoubleSpinBox*> boxes = first->findChildren<QDoubleSpinBox*>();
        QCOMPARE(boxes.size(), 4);
        for (QDoubleSpinBox* box : boxes) {
            QVERIFY(!box->keyboardTracking());
            // Every box accepts 0 to 9999 with two decimals. The expected values are compared as
            // doubles, so the literals carry a decimal point.
            QCOMPARE(box->maximum(), 9999.0);
            QCOMPARE(box->minimum(), 0.0);
            QCOMPARE(box->decimals(), 2);
        }
        auto* rs = first->findChild<QDoubleSpinBox*>(QStringLiteral("RsValue"));
        // Rs is display-only here: it is read-only and has no step buttons. LsValue is not checked
        // for this.
        QVERIFY(rs->isReadOnly());
        QCOMPARE(rs->buttonSymbols(), QAbstractSpinBox::NoButtons);

        auto second = build(QStringLiteral("SecondAutotuneTest"));
        auto* table = second->findChild<QTableWidget*>(QStringLiteral("hallTable"));
        // The hall table starts with no rows or columns, drawn without a grid and with a zero line
        // width.
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(table->columnCount(), 0);
        QVERIFY(!table->showGrid());
        QCOMPARE(table->lineWidth(), 0);
        QVERIFY(second->findChild<QDoubleSpinBox*>(QStringLiteral("KvValue"))->isReadOnly());
        QVERIFY(!second->findChild<QCheckBox*>(QStringLiteral("filpDirection"))->isChecked());
        // The style sheet must match this exact string; a change in spacing or case fails the
        // comparison.
        QCOMPARE(second->findChild<QLabel*>(QStringLiteral("hallWarning"))->styleSheet(), QStringLiteral("color: red"));

        auto motion = build(QStringLiteral("MotionFaultError"));
        const QList<QDoubleSpinBox*> rows = motion->findChildren<QDoubleSpinBox*>();
        // The six boxes match the six address rows counted in addressCount_data().
        QCOMPARE(rows.size(), 6);
        for (QDoubleSpinBox* box : rows) {
            QCOMPARE(box->minimumWidth(), 117);
            QCOMPARE(box->maximumWidth(), 117);
            // QCOMPARE compares doubles fuzzily, so the stored maximum of 99.99 need not match the
            // literal bit for bit.
            QCOMPARE(box->maximum(), 99.99);
        }
        QCOMPARE(motion->findChild<QLabel*>(QStringLiteral("label_6"))->toolTip(), QString());
        QCOMPARE(motion->findChild<QLabel*>(QStringLiteral("label_7"))->toolTip(), QString());
        // Only the tooltip's ending is checked, so the rich-text markup before it can change
        // without breaking this test.
        QVERIFY(motion->findChild<QLabel*>(QStringLiteral("label_5"))
                    ->toolTip()
                    .endsWith(QStringLiteral("as much as 2 seconds. </p></body></html>")));
        // The page's top-level layout is expected to have zero spacing and a zero top margin.
        QCOMPARE(motion->layout()->spacing(), 0);
        QCOMPARE(motion->layout()->contentsMargins().top(), 0);
    }
};

// QTEST_MAIN supplies main() and the application object the widgets need. The .moc include is
// required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestAutotuneForms)
#include "tst_autotuneforms.moc"
