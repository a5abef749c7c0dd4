// The parameter picker on the real register dictionary: both orders and their
// line texts, the filter, the revision filter, bit-vector registers as bits,
// same-name registers and what Add, a double-click and Cancel hand back.

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "kestrovaine.h"
#include "parametername.h"
#include "selectparameters.h"

using Pairs = QList<std::pair<int, int> >;

namespace {

QListWidget* listOf(SelectParameters* picker)
{
    // Every helper below reaches the list through its object name, paramList.
    return picker->findChild<QListWidget*>("paramList");
}

QStringList lines(SelectParameters* picker, bool visibleOnly = false)
{
    QStringList out;
    QListWidget* list = listOf(picker);
    for (int i = 0; i < list->count(); ++i) {
        // The filter hides lines rather than removing them, so the full list and the visible one
        // are read from the same items.
        if (!visibleOnly || !list->item(i)->isHidden())
            out << list->item(i)->text();
    }
    return out;
}

Pairs keys(SelectParameters* picker)
{
    Pairs out;
    QListWidget* list = listOf(picker);
    for (int i = 0; i < list->count(); ++i) {
        // Every item is a ParameterName, and its key is the address with the bit, or -1 for a
        // whole register.
        const ParameterName* line = dynamic_cast<const ParameterName*>(list->item(i));
        out << std::make_pair(line->getAddress(), line->getBit());
    }
    return out;
}

// The line of a key, or null.
QListWidgetItem* lineOf(SelectParameters* picker, int address, int bit)
{
    QListWidget* list = listOf(picker);
    for (int i = 0; i < list->count(); ++i) {
        const ParameterName* line = dynamic_cast<const ParameterName*>(list->item(i));
        // A linear search by key. Null means the key has no line at all, which is how the absence
        // checks below are made.
        if (line->getAddress() == address && line->getBit() == bit)
            return list->item(i);
    }
    return nullptr;
}

// Types the text as key presses (marks included, which keyClicks cannot).
void typeInto(QLineEdit* edit, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void deferredDeletes()
{
    // Pickers delete themselves on close; this runs those pending deletions at once, so the
    // QPointer checks below see the result.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Each test gets a fresh default model and a fresh picker from init.
class TestParameterPicker : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Kestrovaine> device;
    // A guarded pointer, because Add and Cancel make the picker delete itself. It then reads null,
    // and deleting that in cleanup does nothing.
    QPointer<SelectParameters> picker;

private slots:
    void init()
    {
        device = std::make_unique<Kestrovaine>();
        picker = new SelectParameters(device.get(), nullptr);
    }

    void cleanup()
    {
        delete picker.data();
        device.reset();
    }

    void form()
    {
        QCOMPARE(picker->windowTitle(), QStringLiteral("Select Parameters"));
        QCOMPARE(picker->windowModality(), Qt::ApplicationModal);
        // The picker deletes itself when it closes, which is why the tests hold it through a
        // QPointer.
        QVERIFY(picker->testAttribute(Qt::WA_DeleteOnClose));
        // Unlike the editor's buttons, Done here is an auto-default button.
        QVERIFY(picker->findChild<QPushButton*>("done")->autoDefault());
        QVERIFY(!picker->findChild<QPushButton*>("cancel")->autoDefault());
        QCOMPARE(listOf(picker)->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(picker->findChild<QLineEdit*>("search_params")->placeholderText(), QStringLiteral("Search"));
    }

    // Name order: ordinal comparison of the names (upper-case initials first),
    // the marks play no part.
    void nameOrder()
    {
        QVERIFY(picker->isSortedByName());
        // QMap iterates in key order, so the expected order is the names sorted as strings. The
        // keys are the plain names without marks.
        const QMap<QString, std::pair<int, int> > names = device->getAllNames();
        QCOMPARE(listOf(picker)->count(), names.size());
        Pairs expected;
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            expected << it.value();
        QCOMPARE(keys(picker), expected);
        QVERIFY(lineOf(picker, 72, -1));
        // A name-order line puts the marks before the name and ends with ", Addr: N".
        QCOMPARE(lineOf(picker, 72, -1)->text(), QStringLiteral("†Kv, Addr: 72"));
        QCOMPARE(lineOf(picker, 33, -1)->text(), QStringLiteral("†³DC Voltage Trip Clear Hysterisis, Addr: 33"));
        QCOMPARE(lineOf(picker, 0, -1)->text(), QStringLiteral("³Controller Output Current Rating, Addr: 0"));
        QCOMPARE(lineOf(picker, 52, -1)->text(), QStringLiteral("PLL Bandwidth, Addr: 52"));
        QCOMPARE(lineOf(picker, 276, 5)->text(), QStringLiteral("Digital Inputs[05]: Analog Input 2 (Brk1), Addr: 276"));
    }

    void addressOrder()
    {
        QTest::mouseClick(picker->findChild<QPushButton*>("sort_address"), Qt::LeftButton);
        QVERIFY(!picker->isSortedByName());
        const Pairs order = keys(picker);
        QCOMPARE(order.size(), device->getAllNames().size());
        Pairs sorted = order;
        // Sorting pairs orders by address, then by bit, so the bits of one register must also come
        // out in ascending order.
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(order, sorted);
        // An address-order line is the address, then the marks, a tab and the name.
        QCOMPARE(lineOf(picker, 72, -1)->text(), QStringLiteral("72†\tKv"));
        QCOMPARE(lineOf(picker, 33, -1)->text(), QStringLiteral("33†³\tDC Voltage Trip Clear Hysterisis"));
        QCOMPARE(lineOf(picker, 276, 13)->text(), QStringLiteral("276\tDigital Inputs[13]: Remote Spd Rating SW"));
        // Back to name order.
        QTest::mouseClick(picker->findChild<QPushButton*>("sort_name"), Qt::LeftButton);
        QVERIFY(picker->isSortedByName());
        QCOMPARE(lineOf(picker, 72, -1)->text(), QStringLiteral("†Kv, Addr: 72"));
    }

    // The order it already has: nothing changes, the selection stays.
    void sameOrderKeepsSelection()
    {
        lineOf(picker, 72, -1)->setSelected(true);
        // The list is already in name order, so nothing is rebuilt and the selection survives.
        picker->sort_by_name();
        QCOMPARE(listOf(picker)->selectedItems().size(), 1);
        picker->sort_by_address();
        // Switching order rebuilds the list, and the selection goes with it.
        QCOMPARE(listOf(picker)->selectedItems().size(), 0);   // a new order drops it
        lineOf(picker, 72, -1)->setSelected(true);
        picker->sort_by_address();
        QCOMPARE(listOf(picker)->selectedItems().size(), 1);
    }

    void bitVectorsAsBits()
    {
        // Register 276 has no whole-register line; it appears only as its bits 0 through 13, and
        // bit 14 has none.
        QVERIFY(!lineOf(picker, 276, -1));
        for (int bit = 0; bit <= 13; ++bit)
            QVERIFY2(lineOf(picker, 276, bit), qPrintable(QString::number(bit)));
        QVERIFY(!lineOf(picker, 276, 14));
        // A level-2 bit vector has no marks; its bits none either.
        QVERIFY(lineOf(picker, 6, 3)->text().startsWith(QStringLiteral("HW Configuration Vector[03]")));
    }

    // Two registers with one name give one line, the higher address.
    void sameNameCollapse()
    {
        // The lower address of each same-name pair has no line at all, not even a hidden one.
        QVERIFY(lineOf(picker, 434, -1));
        QVERIFY(!lineOf(picker, 290, -1));
        QVERIFY(lineOf(picker, 485, -1));
        QVERIFY(!lineOf(picker, 395, -1));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byAddress");
        QTest::addColumn<QStringList>("visible");
        // An empty expected list stands for "every line stays visible", which the test compares
        // against the full list.
        QTest::newRow("one character shows all") << "k" << false << QStringList();
        QTest::newRow("name, any case") << "pll ki" << false
                                        << QStringList{"PLL Ki, Addr: 55", "PLL Ki Old, Addr: 13"};
        // The match runs on the whole line text, so the address part of a name-order line can be
        // matched too.
        QTest::newRow("address part") << "Addr: 72" << false << QStringList{"†Kv, Addr: 72"};
        QTest::newRow("marks count") << "†³dc volt" << false
                                     << QStringList{"†³DC Voltage Trip Clear Hysterisis, Addr: 33"};
        QTest::newRow("digits in address order") << "211" << true << QStringList{"211\tPedal Sensor Type"};
    }

    void filter()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byAddress);
        QFETCH(QStringList, visible);
        if (byAddress)
            picker->sort_by_address();
        typeInto(picker->findChild<QLineEdit*>("search_params"), typed);
        if (visible.isEmpty())
            QCOMPARE(lines(picker, true), lines(picker));
        else
            QCOMPARE(lines(picker, true), visible);
    }

    // The filter stays in force across a change of order.
    void filterKeptAcrossOrder()
    {
        // keyClicks is enough here, since the text has no marks.
        QTest::keyClicks(picker->findChild<QLineEdit*>("search_params"), "pll ki");
        picker->sort_by_address();
        QCOMPARE(lines(picker, true), (QStringList{"13\tPLL Ki Old", "55\tPLL Ki"}));
        // Deleting down to one character shows everything again.
        QLineEdit* search = picker->findChild<QLineEdit*>("search_params");
        // "pll ki" is six characters, so five backspaces leave "p".
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(search, Qt::Key_Backspace);
        QCOMPARE(search->text(), QStringLiteral("p"));
        QCOMPARE(lines(picker, true).size(), listOf(picker)->count());
    }

    // Registers above 511 exist only from firmware revision 6000 on; before
    // any controller is recognised every register is listed.
    void revisionFilter_data()
    {
        QTest::addColumn<int>("typeKey");
        QTest::addColumn<bool>("above511");
        QTest::newRow("default model (6000)") << 99999 << true;
        QTest::newRow("firmware 5857") << 5857 << false;
        QTest::newRow("firmware 6025") << 6025 << true;
    }

    void revisionFilter()
    {
        QFETCH(int, typeKey);
        QFETCH(bool, above511);
        // The type is set before a new picker is made, because a picker builds its list when it is
        // constructed.
        device->setType(typeKey);
        SelectParameters* fresh = new SelectParameters(device.get(), nullptr);
        bool found = false;
        for (const std::pair<int, int>& key : keys(fresh))
            found = found || key.first > 511;
        QCOMPARE(found, above511);
        // Whenever registers above 511 are listed, at least one of 510 and 511 must have a line
        // too. For the older firmware the check passes on its own.
        QVERIFY(lineOf(fresh, 511, -1) || lineOf(fresh, 510, -1) || !above511);
        delete fresh;
    }

    void addHandsBackSelection()
    {
        QSignalSpy chosen(picker.data(), &SelectParameters::selectedParameters);
        picker->show();
        lineOf(picker, 72, -1)->setSelected(true);
        lineOf(picker, 276, 3)->setSelected(true);
        QTest::mouseClick(picker->findChild<QPushButton*>("done"), Qt::LeftButton);
        QCOMPARE(chosen.count(), 1);
        // The signal carries the keys as Pairs inside its argument. They are sorted before
        // comparing, so the order of the selected lines does not matter.
        Pairs got = chosen.at(0).at(0).value<Pairs>();
        std::sort(got.begin(), got.end());
        QCOMPARE(got, (Pairs{{72, -1}, {276, 3}}));
        deferredDeletes();
        // After Add, the picker deletes itself once deferred deletes have run.
        QVERIFY(picker.isNull());
    }

    void addWithNothingSelected()
    {
        QSignalSpy chosen(picker.data(), &SelectParameters::selectedParameters);
        picker->show();
        QTest::mouseClick(picker->findChild<QPushButton*>("done"), Qt::LeftButton);
        QCOMPARE(chosen.count(), 1);
        // Add with nothing selected still emits once, with an empty list.
        QCOMPARE(chosen.at(0).at(0).value<Pairs>(), Pairs());
        deferredDeletes();
        QVERIFY(picker.isNull());
    }

    void doubleClickHandsBackThatLine()
    {
        QSignalSpy chosen(picker.data(), &SelectParameters::selectedParameters);
        picker->show();
        lineOf(picker, 72, -1)->setSelected(true);
        picker->parameterDoubleClicked(lineOf(picker, 211, -1));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).value<Pairs>(), (Pairs{{211, -1}}));
        deferredDeletes();
        QVERIFY(picker.isNull());
    }

    void cancelHandsBackNothing()
    {
        QSignalSpy chosen(picker.data(), &SelectParameters::selectedParameters);
        picker->show();
        lineOf(picker, 72, -1)->setSelected(true);
        QTest::mouseClick(picker->findChild<QPushButton*>("cancel"), Qt::LeftButton);
        // Cancel emits nothing, yet the picker still deletes itself.
        QCOMPARE(chosen.count(), 0);
        deferredDeletes();
        QVERIFY(picker.isNull());
    }
};

// One test object, so the stock main from QTest is enough here.
QTEST_MAIN(TestParameterPicker)
#include "tst_parameterpicker.moc"
