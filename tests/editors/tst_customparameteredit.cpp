// The custom parameter editor: rows added from the picker's choice, duplicate
// suppression, removal, the legend, the Save button's gate, hiding and
// showing, and Save and Read reaching the controller through the link engine
// (frames seen by the simulated controller).

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QTest>

#include <functional>
#include <memory>

#include "bitparameterdisplay.h"
#include "customparameteredit.h"
#include "draggabletooltip.h"
#include "editorsfixture.h"
#include "enumparameterdisplay.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "modbusframe.h"
#include "parameter.h"
#include "parameterdisplay.h"
#include "parametername.h"
#include "selectparameters.h"

using Pairs = QList<std::pair<int, int> >;

namespace {

// Frames are compared as upper-case hex text, so the expected constants below and the frames taken
// from the simulator's log meet in one spelling, whatever case hexText gives.
QString hexOf(const QByteArray& bytes)
{
    return ModbusFrame::hexText(bytes).toUpper();
}

// A write request to slave 1 (the frame unit's own bytes are checked against
// known frames in its tests).
QString writeFrame(int address, const QList<int>& values)
{
    // The values are passed through as they are, so one helper builds the expected frame for any
    // register the Save path writes, such as the bit-vector word or the numeric row's raw value.
    return hexOf(ModbusFrame::writeRequest(1, address, values));
}

// The commit's write and its read-back, matched word for word against the log. A Save ends with
// these two frames, after the second identity read.
const QString COMMIT_WRITE = QStringLiteral("01 10 01 FF 00 01 02 7F FF C2 EF");
const QString COMMIT_READ = QStringLiteral("01 03 01 FF 00 01 B5 C6");
// The read of the identity registers (revision 256, hardware id 237, serial
// number 238) a chain of the user's writes begins with.
const QString IDENTITY_READ = QStringLiteral("01 03 00 ED 00 14 D5 F0");
// Every frame one Read sends, in the order sent, after sentFrames has folded resends. Any change
// to the ranges the link engine reads changes this list.
const QStringList READ_ALL = {"01 03 00 00 00 7D 85 EB", "01 03 00 7D 00 7D 15 F3", "01 03 00 FA 00 7D A5 DA",
                              "01 03 01 77 00 7D 34 0D", "01 03 01 F4 00 0B 44 03", "01 03 06 93 00 01 74 AF",
                              "01 03 07 58 00 02 44 AC", "01 03 07 7F 00 6B 34 89"};

// Polls the condition until it holds or more than timeoutMs has passed. On timeout it returns
// false, which the callers wrap in QVERIFY, so a stalled link fails the test instead of hanging
// it.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        // qWait keeps the event loop running between checks, so queued serial replies and the
        // engine's signals are delivered while the test waits.
        QTest::qWait(5);
    }
    return true;
}

// The rows in the order they stand in the editor: "Addr: N" and the name.
QStringList rowTexts(CustomParameterEdit* editor)
{
    QStringList out;
    // Rows are read through the layout of the child named parameterList, so the result follows
    // where each row stands on screen, across all three row kinds.
    QWidget* list = editor->findChild<QWidget*>("parameterList");
    QLayout* layout = list->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* container = layout->itemAt(i)->widget();
        // A layout item that holds no widget, such as a spacer, yields null here and is not a row.
        if (!container)
            continue;
        QLabel* name = container->findChild<QLabel*>("name");
        QLabel* addr = container->findChild<QLabel*>("addr");
        // The two labels are joined by one space; for example "Addr: 72" and "†Kv" give "Addr: 72
        // †Kv".
        out << addr->text() + QLatin1Char(' ') + name->text();
    }
    return out;
}

// The remove button of the i-th row.
QPushButton* removeButton(CustomParameterEdit* editor, int index)
{
    QLayout* layout = editor->findChild<QWidget*>("parameterList")->layout();
    QWidget* container = layout->itemAt(index)->widget();
    // Only the container's direct children are searched, so buttons inside the row's own display
    // widget are not taken. The first direct button counts as the remove button, and with none the
    // caller gets null.
    const QList<QPushButton*> buttons = container->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    return buttons.isEmpty() ? nullptr : buttons.first();
}

bool visible(CustomParameterEdit* editor, const char* name)
{
    // isHidden is read rather than isVisible, so the answer reflects the label's own state even
    // while the editor itself has never been shown. The label must exist under that object name.
    return !editor->findChild<QLabel*>(QLatin1String(name))->isHidden();
}

void deferredDeletes()
{
    // Runs pending deferred deletions at once, without a full event-loop turn. The checks below
    // rely on this: after it, a QPointer to a removed row or a closed picker reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Each test gets a fresh model and a fresh, unparented editor from init, and cleanup destroys
// both, so rows from one test never carry into the next.
class TestCustomParameterEdit : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Kestrovaine> device;
    // Owned by the test and deleted by hand in cleanup, because the editor has no parent.
    CustomParameterEdit* editor = nullptr;

private slots:
    void init()
    {
        device = std::make_unique<Kestrovaine>();
        // The formula inputs are set before the editor is built, so every row it adds later finds
        // a usable scale and limits.
        EditorsFixture::setFormulaInputs(device.get());
        editor = new CustomParameterEdit(device.get(), nullptr);
    }

    void cleanup()
    {
        // The editor goes before the model is reset, so it never outlives the device it was built
        // on.
        delete editor;
        editor = nullptr;
        device.reset();
    }

    void form()
    {
        QCOMPARE(editor->windowTitle(), QStringLiteral("Custom Parameter Edit"));
        QCOMPARE(editor->windowModality(), Qt::ApplicationModal);
        QCOMPARE(editor->size(), QSize(840, 480));
        // Auto-default is off on all four buttons, so none of them becomes the dialog's default
        // button just by taking focus.
        for (const char* name : {"addParameters", "write", "read", "done"})
            QVERIFY2(!editor->findChild<QPushButton*>(QLatin1String(name))->autoDefault(), name);
        // With no rows, all three legend labels start hidden.
        QVERIFY(!visible(editor, "dependent_label"));
        QVERIFY(!visible(editor, "level_3_label"));
        QVERIFY(!visible(editor, "level_3_note"));
    }

    // Rows come in the picker's order; an entry that has a row already adds
    // nothing, in any of the three lists.
    void addOrderAndDuplicates()
    {
        editor->addSelectedParameters(Pairs{{72, -1}, {211, -1}, {276, 3}});
        // In this batch, {276,3}, {72,-1}, {211,-1} and the repeated {276,3} already have rows and
        // are skipped. Only {52,-1}, {276,5} (another bit of the same register) and {4,-1} are
        // new.
        editor->addSelectedParameters(Pairs{{276, 3}, {52, -1}, {72, -1}, {276, 5}, {211, -1}, {4, -1}});
        // Each kind keeps its own arrival order: 72 from the first batch, then 52 from the second.
        QCOMPARE(editor->numericRows(), (QList<int>{72, 52}));
        QCOMPARE(editor->enumRows(), (QList<int>{211, 4}));
        QCOMPARE(editor->bitRows(), (Pairs{{276, 3}, {276, 5}}));
        // The layout mixes the kinds in arrival order across both batches: 72, 211 and 276[03]
        // first, then 52, 276[05] and 4.
        QCOMPARE(rowTexts(editor), (QStringList{"Addr: 72 †Kv", "Addr: 211 Pedal Sensor Type",
                                               "Addr: 276 Digital Inputs[03]: PAS 1", "Addr: 52 PLL Bandwidth",
                                               "Addr: 276 Digital Inputs[05]: Analog Input 2 (Brk1)",
                                               "Addr: 4 Baud Rate"}));
        // There is one display widget per row, and the counts match the three row lists.
        QCOMPARE(editor->findChildren<ParameterDisplay*>().size(), 2);
        QCOMPARE(editor->findChildren<EnumParameterDisplay*>().size(), 2);
        QCOMPARE(editor->findChildren<BitParameterDisplay*>().size(), 2);
    }

    void emptyChoiceAddsNothing()
    {
        editor->addSelectedParameters(Pairs());
        QCOMPARE(rowTexts(editor), QStringList());
    }

    void removeOneBitRowAmongSeveral()
    {
        editor->addSelectedParameters(Pairs{{276, 3}, {276, 5}, {276, 7}, {72, -1}});
        // A guarded pointer to the second bit row's display, so the test can see that it is really
        // deleted and not just hidden.
        QPointer<QWidget> row = editor->findChildren<BitParameterDisplay*>().at(1);
        // Layout index 1 is the {276,5} row. The row list changes as soon as the click lands,
        // before any deletion runs.
        QTest::mouseClick(removeButton(editor, 1), Qt::LeftButton);
        QCOMPARE(editor->bitRows(), (Pairs{{276, 3}, {276, 7}}));
        deferredDeletes();
        // The widget itself is gone only after deferred deletes run.
        QVERIFY(row.isNull());
        QCOMPARE(rowTexts(editor), (QStringList{"Addr: 276 Digital Inputs[03]: PAS 1",
                                               "Addr: 276 Digital Inputs[07]: HWOC Pin", "Addr: 72 †Kv"}));
        // The removed bit can be added again.
        editor->addSelectedParameters(Pairs{{276, 5}});
        // The re-added bit joins the end of bitRows, not its old place between bits 3 and 7.
        QCOMPARE(editor->bitRows(), (Pairs{{276, 3}, {276, 7}, {276, 5}}));
    }

    void removeNumericAndEnumRows()
    {
        editor->addSelectedParameters(Pairs{{72, -1}, {211, -1}});
        // Index 1 is removed first, so index 0 still names the numeric row. Removing 0 first would
        // leave no row at index 1 once the layout shrank.
        QTest::mouseClick(removeButton(editor, 1), Qt::LeftButton);
        QTest::mouseClick(removeButton(editor, 0), Qt::LeftButton);
        QCOMPARE(editor->numericRows(), QList<int>());
        QCOMPARE(editor->enumRows(), QList<int>());
        deferredDeletes();
        // Once the deletions run, the layout holds no row.
        QCOMPARE(rowTexts(editor), QStringList());
    }

    void legend()
    {
        // Level 3 and dependent, dependent only, level 3 only.
        editor->addSelectedParameters(Pairs{{33, -1}});
        QVERIFY(visible(editor, "dependent_label"));
        QVERIFY(visible(editor, "level_3_label"));
        QVERIFY(visible(editor, "level_3_note"));
        // No deferred deletes run in this test, so removed rows stay in the layout and the indices
        // below do not shift: 0 is 33, 1 is 72 and 2 is 0 throughout.
        editor->addSelectedParameters(Pairs{{72, -1}, {0, -1}});
        QTest::mouseClick(removeButton(editor, 0), Qt::LeftButton);   // 33
        // After 33 goes, 72 still carries the dependent mark and 0 the level-3 mark, so both
        // labels stay.
        QVERIFY(visible(editor, "dependent_label"));
        QVERIFY(visible(editor, "level_3_label"));
        QTest::mouseClick(removeButton(editor, 2), Qt::LeftButton);   // 0
        QVERIFY(visible(editor, "dependent_label"));
        QVERIFY(!visible(editor, "level_3_label"));
        QVERIFY(!visible(editor, "level_3_note"));
        QTest::mouseClick(removeButton(editor, 1), Qt::LeftButton);   // 72
        QVERIFY(!visible(editor, "dependent_label"));
        // Adding does not change the legend by itself; the batch does.
        editor->addParameter(device->getParameter(0));
        QVERIFY(!visible(editor, "level_3_label"));
        // The check rebuilds the legend from the rows now present, and picks up register 0's
        // level-3 mark.
        editor->check_for_level_3_and_dependent();
        QVERIFY(visible(editor, "level_3_label"));
    }

    void saveFollowsValid()
    {
        QPushButton* save = editor->findChild<QPushButton*>("write");
        QVERIFY(!save->isEnabled());
        QVERIFY(editor->findChild<QPushButton*>("read")->isEnabled());
        // Save tracks the model's valid flag in both directions, while Read stays enabled whatever
        // the flag.
        device->setValid(true);
        QVERIFY(save->isEnabled());
        device->setValid(false);
        QVERIFY(!save->isEnabled());
        // Made on a valid model, Save starts enabled.
        device->setValid(true);
        // A second editor reads the flag when it is built, not only when the flag later changes.
        CustomParameterEdit third(device.get(), nullptr);
        QVERIFY(third.findChild<QPushButton*>("write")->isEnabled());
    }

    void buttonsEmitSignals()
    {
        // Save is enabled first, because a click on a disabled button emits nothing.
        device->setValid(true);
        QSignalSpy read(editor, &CustomParameterEdit::read);
        QSignalSpy write(editor, &CustomParameterEdit::write);
        QTest::mouseClick(editor->findChild<QPushButton*>("read"), Qt::LeftButton);
        QTest::mouseClick(editor->findChild<QPushButton*>("write"), Qt::LeftButton);
        // Nothing is connected to the signals here; each button press is only counted.
        QCOMPARE(read.count(), 1);
        QCOMPARE(write.count(), 1);
    }

    // Done hides with result 1 and closes the help windows; Escape hides with
    // result 0 and leaves them open. Rows stay bound across hide and show.
    void hideAndShowKeepRows()
    {
        QSignalSpy finished(editor, &QDialog::finished);
        editor->addSelectedParameters(Pairs{{122, -1}, {212, 6}});
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        // The anchor only places the help window; "p122" is the id that openIds reports.
        QPushButton anchor;
        editor->tooltipManager()->toggleTooltip(QStringLiteral("p122"), &anchor);
        QTest::mouseClick(editor->findChild<QPushButton*>("done"), Qt::LeftButton);
        QVERIFY(editor->isHidden());
        QCOMPARE(finished.count(), 1);
        // finished carries the dialog result as its first argument: 1 after Done.
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QCOMPARE(editor->tooltipManager()->openIds(), QStringList());

        // The register changes while the editor is hidden. The box shows 900 after the next show,
        // so the rows stay bound to the model.
        device->getParameter(122)->setRegisterValue(900);
        editor->show();
        QCOMPARE(rowTexts(editor), (QStringList{"Addr: 122 Reference PAS Power",
                                               "Addr: 212 Features[06]: Enable Virtual Freewheeling"}));
        // The first ParameterDisplay found is the 122 row, the only numeric row here.
        QCOMPARE(editor->findChild<ParameterDisplay*>()->findChild<QDoubleSpinBox*>("value")->value(), 900.0);

        editor->tooltipManager()->toggleTooltip(QStringLiteral("p122"), &anchor);
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(editor->isHidden());
        QCOMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1).at(0).toInt(), 0);
        // Escape leaves the help window that was opened before it still listed.
        QCOMPARE(editor->tooltipManager()->openIds(), QStringList{"p122"});
        // closeEditor gives result 1 even though the editor is already hidden, so it emits
        // finished a third time.
        editor->closeEditor();
        QCOMPARE(finished.count(), 3);
        QCOMPARE(finished.at(2).at(0).toInt(), 1);
    }

    // "+" opens a picker on the editor; its choice becomes rows.
    void plusOpensPicker()
    {
        editor->show();
        QTest::mouseClick(editor->findChild<QPushButton*>("addParameters"), Qt::LeftButton);
        // The picker is created as a child of the editor, which is why findChildren on the editor
        // finds it.
        QList<SelectParameters*> pickers = editor->findChildren<SelectParameters*>();
        QCOMPARE(pickers.size(), 1);
        SelectParameters* picker = pickers.first();
        QVERIFY(picker->isVisible());
        QListWidget* list = picker->findChild<QListWidget*>("paramList");
        for (int i = 0; i < list->count(); ++i) {
            // Each list item is a ParameterName, which carries the address and bit key behind its
            // text.
            const ParameterName* line = dynamic_cast<const ParameterName*>(list->item(i));
            // The picked keys are the whole of register 55 and bit 3 of register 6.
            if ((line->getAddress() == 55 && line->getBit() == -1) || (line->getAddress() == 6 && line->getBit() == 3))
                list->item(i)->setSelected(true);
        }
        QTest::mouseClick(picker->findChild<QPushButton*>("done"), Qt::LeftButton);
        deferredDeletes();
        // After Done, the picker is deleted once deferred deletes have run.
        QCOMPARE(editor->findChildren<SelectParameters*>().size(), 0);
        // A key with a bit becomes a bit row; one with -1 becomes a numeric row.
        QCOMPARE(editor->bitRows(), (Pairs{{6, 3}}));
        QCOMPARE(editor->numericRows(), QList<int>{55});
    }
};

// Save and Read against the simulated controller, through the link engine
// wired as the main window wires it.
class TestCustomParameterEditLink : public QObject
{
    Q_OBJECT

private:
    // Holds the path the simulator creates as its port, removed with the directory at the end.
    QTemporaryDir dir;
    // One simulator serves every test of this class: it is started in initTestCase and stopped in
    // cleanupTestCase.
    std::unique_ptr<ksim::Simulator> sim;

    QStringList sentFrames() const
    {
        // Resends on a loaded machine repeat the frame just sent; fold them.
        QStringList out;
        for (const ksim::LogEntry& e : sim->log()) {
            // The request bytes are copied into a QByteArray, so they pass through the same hexOf
            // as the expected frames.
            const QString frame = hexOf(QByteArray(reinterpret_cast<const char*>(e.request.data()),
                                                   int(e.request.size())));
            // Only back-to-back duplicates are folded. The same frame sent again after another
            // one, like the second identity read of a Save, stays in the list.
            if (out.isEmpty() || out.last() != frame)
                out << frame;
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        sim = std::make_unique<ksim::Simulator>();
        std::string error;
        // A failed start puts its reason into error, which QVERIFY2 then prints.
        QVERIFY2(sim->start((dir.path() + "/ttyKV0").toStdString(), &error), error.c_str());
        QVERIFY2(sim->loadProfile(KV_KSIM_PROFILE, &error), error.c_str());
    }

    void cleanupTestCase()
    {
        sim->stop();
    }

    void saveAndReadReachTheController()
    {
        Kestrovaine device;
        KestrovaineCom com(&device);
        com.setCurrentPortName(QString::fromStdString(sim->portPath()));
        // A short timeout keeps waits on a slow or silent reply brief.
        com.setDefaultTimeout(200);
        CustomParameterEdit editor(&device, nullptr);
        // Wired as the main window wires it: the editor only emits, and the link engine does the
        // reading and writing.
        connect(&editor, &CustomParameterEdit::write, &com, &KestrovaineCom::writeAll);
        connect(&editor, &CustomParameterEdit::read, &com, &KestrovaineCom::readAll);
        QSignalSpy readAllDone(&com, &KestrovaineCom::readAllComplete);
        QSignalSpy flashSaved(&com, &KestrovaineCom::flashSaveComplete);
        QPushButton* save = editor.findChild<QPushButton*>("write");
        QPushButton* read = editor.findChild<QPushButton*>("read");
        editor.show();

        // Read: the read-all of the fixed ranges.
        sim->clearLog();
        // Before any read the model is not valid, so Save starts disabled.
        QVERIFY(!save->isEnabled());
        QTest::mouseClick(read, Qt::LeftButton);
        QVERIFY(waitFor([&] { return readAllDone.count() == 1; }));
        // Completion alone is not enough: the engine must also be back to idle before the log is
        // read, or the next step could overlap it.
        QVERIFY(waitFor([&] { return com.getMode() == KestrovaineCom::ModeIdle; }));
        QCOMPARE(sentFrames(), READ_ALL);
        // A successful read-all is what makes the model valid and so enables Save.
        QVERIFY(device.isValid());
        QVERIFY(save->isEnabled());

        // Rows show what was read, and an edit in a row becomes unsaved.
        editor.addSelectedParameters(Pairs{{55, -1}, {6, 3}});
        // The first ParameterDisplay is the 55 row, the only numeric one added.
        QDoubleSpinBox* ki = editor.findChild<ParameterDisplay*>()->findChild<QDoubleSpinBox*>("value");
        QCheckBox* bit = editor.findChild<BitParameterDisplay*>()->findChild<QCheckBox*>("value");
        QCOMPARE(ki->value(), device.getParameter(55)->getValue());
        // Right after a read, the model holds nothing unsaved.
        QCOMPARE(device.getUnsavedValues(), (QMap<int, int>()));
        // The word the checkbox click should produce is register 6 with bit 3 flipped. For
        // example, a read word of 0 gives 8, and a read word of 9 gives 1.
        const int rawBit = device.getParameter(6)->getRegisterValue() ^ (1 << 3);
        ki->setValue(70000);   // raw 2188
        bit->click();
        // The unsaved values form a map, so the keys come out in address order, 6 before 55.
        QCOMPARE(device.getUnsavedValues().keys(), (QList<int>{6, 55}));

        // Save: the identity read, the write-all of every unsaved value, then
        // the commit.
        sim->clearLog();
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(waitFor([&] { return flashSaved.count() == 1; }));
        QVERIFY(waitFor([&] { return com.getMode() == KestrovaineCom::ModeIdle; }));
        // The writes follow the unsaved map's address order, 6 before 55. The identity read occurs
        // twice, once before the writes and once before the commit.
        QCOMPARE(sentFrames(), (QStringList{IDENTITY_READ, writeFrame(6, {rawBit}), writeFrame(55, {2188}),
                                            IDENTITY_READ, COMMIT_WRITE, COMMIT_READ}));
        QCOMPARE(int(sim->reg(55)), 2188);
        QCOMPARE(int(sim->reg(6)), rawBit);
        // flashReg shows that the commit stored the new value in flash, not only in the working
        // register.
        QCOMPARE(int(sim->flashReg(55)), 2188);
        // A completed save clears every unsaved value.
        QVERIFY(device.getUnsavedValues().isEmpty());
    }
};

int main(int argc, char** argv)
{
    // Both test objects share one QApplication, which is why main is written out here.
    QApplication app(argc, argv);
    int status = 0;
    {
        TestCustomParameterEdit editor;
        // Each block destroys its test object before the next one runs. OR-ing the results makes
        // the exit status nonzero if either run fails.
        status |= QTest::qExec(&editor, argc, argv);
    }
    {
        TestCustomParameterEditLink link;
        status |= QTest::qExec(&link, argc, argv);
    }
    return status;
}

#include "tst_customparameteredit.moc"
