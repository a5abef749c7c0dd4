// What the program does to a box while a number is typed in it, on a bare
// window of tabs: nothing of it ends the entry. A window made active over it
// or the focus moved by the program leaves the typed text, which the next
// click elsewhere in the window takes; a box disabled or hidden (its page
// switched or its tab removed by the program, its window hidden) drops it and
// leaves the focus in no box.

#include <QTest>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

#include "typedvalueentry.h"

namespace {

// What the program does while the number is typed.
enum class ProgramAct {
    OtherWindowActive,
    FocusMoved,
    BoxDisabled,
    PageDisabled,
    PageSwitched,
    TabRemoved,
    WindowHidden,
};

} // namespace

Q_DECLARE_METATYPE(ProgramAct)

class TstTypedValueEntry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void programActsNeverTakeTheNumber_data();
    void programActsNeverTakeTheNumber();

private:
    bool focusTyped();

    std::unique_ptr<QWidget> m_window;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_page = nullptr;
    QDoubleSpinBox* m_box = nullptr;
    QDoubleSpinBox* m_next = nullptr;
    QLabel* m_label = nullptr;
    std::unique_ptr<QWidget> m_other;
};

// A window of two pages: the box and the next box on the first, a label on
// the second; the label above the tabs.
void TstTypedValueEntry::init()
{
    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    m_label = new QLabel(QStringLiteral("Settings"), m_window.get());
    layout->addWidget(m_label);
    m_tabs = new QTabWidget(m_window.get());
    layout->addWidget(m_tabs);
    m_page = new QWidget;
    auto* pageLayout = new QVBoxLayout(m_page);
    m_box = new QDoubleSpinBox(m_page);
    m_box->setRange(0, 100);
    m_box->setDecimals(1);
    m_box->setValue(4);
    m_next = new QDoubleSpinBox(m_page);
    pageLayout->addWidget(m_box);
    pageLayout->addWidget(m_next);
    m_tabs->addTab(m_page, QStringLiteral("First"));
    m_tabs->addTab(new QLabel(QStringLiteral("Second page")), QStringLiteral("Second"));
    TypedValueEntry::install(m_box);
    TypedValueEntry::install(m_next);
    m_window->resize(400, 300);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TstTypedValueEntry::cleanup()
{
    m_other.reset();
    m_window.reset();
}

bool TstTypedValueEntry::focusTyped()
{
    m_window->activateWindow();
    QApplication::setActiveWindow(m_window.get());
    m_box->setFocus(Qt::MouseFocusReason);
    if (!QTest::qWaitFor([this]() { return m_box->hasFocus(); }, 5000))
        return false;
    m_box->selectAll();
    QTest::keyClicks(m_box, QStringLiteral("12"));
    return m_box->cleanText() == QStringLiteral("12");
}

void TstTypedValueEntry::programActsNeverTakeTheNumber_data()
{
    QTest::addColumn<ProgramAct>("act");
    // The typed text stays (otherwise it is dropped).
    QTest::addColumn<bool>("kept");

    QTest::newRow("another window made active") << ProgramAct::OtherWindowActive << true;
    QTest::newRow("the focus moved to the next box") << ProgramAct::FocusMoved << true;
    QTest::newRow("the box disabled") << ProgramAct::BoxDisabled << false;
    QTest::newRow("its page disabled") << ProgramAct::PageDisabled << false;
    QTest::newRow("the other page shown") << ProgramAct::PageSwitched << false;
    QTest::newRow("its tab removed") << ProgramAct::TabRemoved << false;
    QTest::newRow("its window hidden") << ProgramAct::WindowHidden << false;
}

void TstTypedValueEntry::programActsNeverTakeTheNumber()
{
    QFETCH(ProgramAct, act);
    QFETCH(bool, kept);

    QSignalSpy changes(m_box, &QDoubleSpinBox::valueChanged);
    QVERIFY(focusTyped());

    switch (act) {
    case ProgramAct::OtherWindowActive:
        m_other = std::make_unique<QWidget>();
        m_other->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_other.get()));
        m_other->activateWindow();
        QApplication::setActiveWindow(m_other.get());
        QTRY_VERIFY(!m_box->hasFocus());
        break;
    case ProgramAct::FocusMoved:
        m_next->setFocus(Qt::OtherFocusReason);
        QVERIFY(m_next->hasFocus());
        break;
    case ProgramAct::BoxDisabled:
        m_box->setEnabled(false);
        break;
    case ProgramAct::PageDisabled:
        m_page->setEnabled(false);
        break;
    case ProgramAct::PageSwitched:
        m_tabs->setCurrentIndex(1);
        break;
    case ProgramAct::TabRemoved:
        m_tabs->removeTab(0);
        break;
    case ProgramAct::WindowHidden:
        m_window->hide();
        break;
    }

    QCOMPARE(m_box->value(), 4.0);
    QCOMPARE(changes.count(), 0);
    if (!kept) {
        QCOMPARE(m_box->cleanText(), QStringLiteral("4.0"));
        QVERIFY(!TypedValueEntry::of(m_box)->isTyping());
        // The focus went to no other box, where the next keys would land.
        QTRY_VERIFY(!m_window->focusWidget() || m_window->focusWidget() == m_box);
        return;
    }
    QCOMPARE(m_box->cleanText(), QStringLiteral("12"));
    QVERIFY(TypedValueEntry::of(m_box)->isTyping());
    if (m_other) {
        // Back in the window, the user goes on typing, and Enter takes it:
        // 123, beyond the box's range, becomes its nearest value.
        m_window->activateWindow();
        QApplication::setActiveWindow(m_window.get());
        QTRY_VERIFY(m_box->hasFocus());
        QTest::keyClicks(m_box, QStringLiteral("3"));
        QTest::keyClick(m_box, Qt::Key_Enter);
        QCOMPARE(m_box->value(), 100.0);
    } else {
        // A click elsewhere in the window takes it.
        QTest::mouseClick(m_label, Qt::LeftButton);
        QCOMPARE(m_box->value(), 12.0);
    }
    QCOMPARE(changes.count(), 1);
    QVERIFY(!TypedValueEntry::of(m_box)->isTyping());
}

QTEST_MAIN(TstTypedValueEntry)
#include "tst_typedvalueentry.moc"
