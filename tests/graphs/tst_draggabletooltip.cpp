// Help tooltip windows: help ids, the toggle, placement next to the button,
// click versus drag, and that closed windows are deleted.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "draggabletooltip.h"
#include "kestrovaine.h"
#include "parameter.h"

namespace {

// Flushes pending DeferredDelete events for every receiver, so windows scheduled for deletion are
// actually destroyed before a QPointer or child count is checked.
void deferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// findChildren searches recursively, and closed windows stay children of the window until
// deferredDeletes runs, so call that first for a count of live windows.
int tooltipCount(QWidget* widget)
{
    return widget->findChildren<DraggableTooltip*>().size();
}

} // namespace

class TestDraggableTooltip : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window;
    QPushButton* button = nullptr;
    std::unique_ptr<DraggableTooltipManager> manager;

private slots:
    // Runs before each test. The button sits at (600, 300) inside the window and has room above
    // and to the left of it, which placedAtTheButton relies on.
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->move(100, 600);
        button = new QPushButton(QStringLiteral("?"), window.get());
        button->setGeometry(600, 300, 30, 20);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The manager is created only once the window is exposed. The tooltips it opens take this
        // window as their parent widget, as noHelpText checks.
        manager = std::make_unique<DraggableTooltipManager>(window.get());
    }

    void cleanup()
    {
        // The manager goes first, so it closes its windows while their parent still exists. In
        // managerCloses it is already null, and this reset does nothing.
        manager.reset();
        window.reset();
    }

    void ids_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("bit");
        QTest::addColumn<QString>("id");
        // A bit of -1 selects the one-argument overload. A bit of 0 is still appended, so 276 with
        // bit 0 gives "p276:0", not "p276".
        QTest::newRow("register") << 258 << -1 << "p258";
        QTest::newRow("bit") << 276 << 3 << "p276:3";
        QTest::newRow("bit 0") << 276 << 0 << "p276:0";
    }

    void ids()
    {
        QFETCH(int, address);
        QFETCH(int, bit);
        QFETCH(QString, id);
        QCOMPARE(bit < 0 ? DraggableTooltipManager::stringId(address) : DraggableTooltipManager::stringId(address, bit),
                 id);
    }

    void idsOfBoundWidgets_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QVariant>("bitProperty");
        QTest::addColumn<QString>("id");
        QTest::newRow("bit vector, bit 3") << 276 << QVariant(3) << "p276:3";
        // Per these rows, the widget's "bit" property picks the bit for 276 and defaults to 0 when
        // absent. For 262 the property is ignored and the plain register id results.
        QTest::newRow("bit vector, no bit property") << 276 << QVariant() << "p276:0";
        QTest::newRow("register, bit property ignored") << 262 << QVariant(3) << "p262";
    }

    void idsOfBoundWidgets()
    {
        QFETCH(int, address);
        QFETCH(QVariant, bitProperty);
        QFETCH(QString, id);
        Kestrovaine device;
        QWidget widget;
        if (bitProperty.isValid())
            widget.setProperty("bit", bitProperty);
        QCOMPARE(DraggableTooltipManager::stringId(&widget, device.getParameter(address)), id);
        // Offering a widget places nothing and opens nothing.
        manager->insertToolTipButton(&widget, device.getParameter(address));
        // A null parameter is offered too, and it must neither crash nor add anything.
        manager->insertToolTipButton(&widget, nullptr);
        QCOMPARE(widget.children().size(), 0);
        QCOMPARE(manager->openIds(), QStringList());
    }

    void noHelpText()
    {
        manager->toggleTooltip(QStringLiteral("p258"), button);
        DraggableTooltip* tooltip = manager->openTooltip(QStringLiteral("p258"));
        QVERIFY(tooltip);
        // An id without help text still opens a window, showing this fallback text with the id in
        // brackets.
        QCOMPARE(tooltip->text(), QStringLiteral("No help available [p258]"));
        QCOMPARE(tooltip->parentWidget(), window.get());
        QVERIFY(tooltip->isVisible());
        QVERIFY(tooltip->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(tooltip->windowFlags() & Qt::FramelessWindowHint);
        QLabel* label = tooltip->findChild<QLabel*>();
        QCOMPARE(label->minimumWidth(), 400);
        QCOMPARE(label->maximumWidth(), 400);
        QVERIFY(label->wordWrap());
        // The fixed-width label lets mouse events through, so presses land on the tooltip itself,
        // which handles click and drag.
        QVERIFY(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // A toggle opens, the next one closes; every closed window is deleted.
    void toggle()
    {
        manager->toggleTooltip(QStringLiteral("p258"), button);
        manager->toggleTooltip(QStringLiteral("p276:3"), button);
        // openIds lists ids in the order they were opened.
        QCOMPARE(manager->openIds(), (QStringList{"p258", "p276:3"}));
        QCOMPARE(tooltipCount(window.get()), 2);
        // A QPointer clears itself when the window is deleted, which is how deletion is detected
        // after the deferred deletes.
        QPointer<DraggableTooltip> first = manager->openTooltip(QStringLiteral("p258"));

        // Toggling an open id closes it and drops it from openIds at once. The object itself is
        // only deleted later, through deleteLater.
        manager->toggleTooltip(QStringLiteral("p258"), button);
        QCOMPARE(manager->openIds(), QStringList{"p276:3"});
        deferredDeletes();
        QVERIFY(first.isNull());
        QCOMPARE(tooltipCount(window.get()), 1);

        // An even number of toggles leaves p100 closed, and after flushing, the count is back to
        // 1, so no window opened here survives.
        for (int i = 0; i < 10; ++i)
            manager->toggleTooltip(QStringLiteral("p100"), button);
        deferredDeletes();
        QCOMPARE(tooltipCount(window.get()), 1);

        manager->clearAll();
        QCOMPARE(manager->openIds(), QStringList());
        deferredDeletes();
        QCOMPARE(tooltipCount(window.get()), 0);
    }

    // The window opens above and to the left of the button's top left corner
    // on the screen when there is room.
    void placedAtTheButton()
    {
        manager->toggleTooltip(QStringLiteral("p258"), button);
        DraggableTooltip* tooltip = manager->openTooltip(QStringLiteral("p258"));
        const QPoint corner = button->mapToGlobal(QPoint(0, 0));
        QCOMPARE(corner, window->geometry().topLeft() + QPoint(600, 300));
        const QRect frame = tooltip->frameGeometry();
        // QRect::bottomRight is inclusive, so adding (1, 1) gives the first pixel past the frame.
        // The frame must end exactly at the button's corner.
        QCOMPARE(frame.bottomRight() + QPoint(1, 1), corner);
    }

    void alignTo_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("where");   // expected position, from the frame size w x h
        // Room depends on the frame size bounded below. For a 500x100 frame, (900, 700) gives
        // (400, 600), while (100, 10) gives (0, 30): x is clamped to 0, and the window drops below
        // by the offset.
        QTest::newRow("room above and left") << QPoint(900, 700) << 20 << "point - size";
        QTest::newRow("no room above: below") << QPoint(900, 10) << 20 << "x - w, y + offset";
        QTest::newRow("no room left: left edge") << QPoint(100, 700) << 20 << "0, y - h";
        QTest::newRow("neither") << QPoint(100, 10) << 20 << "0, y + offset";
    }

    void alignTo()
    {
        QFETCH(QPoint, point);
        QFETCH(int, offset);
        QFETCH(QString, where);
        // Built directly, not through the manager. setString runs first, so the frame size is
        // known when alignTo computes the position.
        DraggableTooltip tooltip(window.get());
        tooltip.setString(QStringLiteral("Some help"));
        tooltip.alignTo(point, offset);
        const int w = tooltip.frameGeometry().width();
        const int h = tooltip.frameGeometry().height();
        // These bounds make each row fall into the case its name claims: 900 and 700 leave room,
        // while 100 and 10 do not.
        QVERIFY(w > 400 && w < 900);
        QVERIFY(h > 10 && h < 700);
        QPoint expected;
        if (where == "point - size")
            expected = QPoint(point.x() - w, point.y() - h);
        else if (where == "x - w, y + offset")
            expected = QPoint(point.x() - w, point.y() + offset);
        else if (where == "0, y - h")
            expected = QPoint(0, point.y() - h);
        else
            expected = QPoint(0, point.y() + offset);
        QCOMPARE(tooltip.pos(), expected);
    }

    // A click closes the window and forgets it; a drag of 20 pixels moves it.
    void clickCloses()
    {
        manager->toggleTooltip(QStringLiteral("p258"), button);
        QPointer<DraggableTooltip> tooltip = manager->openTooltip(QStringLiteral("p258"));
        // Waits until the window is shown, so mapToGlobal and the synthetic events act on a real
        // window.
        QVERIFY(QTest::qWaitForWindowExposed(tooltip.data()));
        QSignalSpy closed(tooltip.data(), &DraggableTooltip::closed);
        QTest::mousePress(tooltip.data(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // QTest::mouseMove does not report held buttons, so the event is built by hand. Its button
        // is NoButton, while buttons holds the pressed left button.
        QMouseEvent move(QEvent::MouseMove, QPointF(13, 14), tooltip->mapToGlobal(QPointF(13, 14)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tooltip.data(), &move);
        // A move of (3, 4) does not close the window, and after it the release still counts as a
        // click.
        QCOMPARE(closed.count(), 0);
        QTest::mouseRelease(tooltip.data(), Qt::LeftButton, Qt::NoModifier, QPoint(13, 14));
        QCOMPARE(closed.count(), 1);
        // The manager forgets the window as soon as it closes, before its deletion.
        QCOMPARE(manager->openIds(), QStringList());
        deferredDeletes();
        QVERIFY(tooltip.isNull());
    }

    void dragMoves()
    {
        manager->toggleTooltip(QStringLiteral("p258"), button);
        DraggableTooltip* tooltip = manager->openTooltip(QStringLiteral("p258"));
        QVERIFY(QTest::qWaitForWindowExposed(tooltip));
        const QPoint start = tooltip->pos();
        QSignalSpy closed(tooltip, &DraggableTooltip::closed);
        QTest::mousePress(tooltip, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // Held left button: a move event carries it.
        QMouseEvent move(QEvent::MouseMove, QPointF(30, 10), tooltip->mapToGlobal(QPointF(30, 10)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tooltip, &move);
        // The window follows the cursor: a move of 20 pixels from the press point shifts its
        // position by exactly (20, 0).
        QCOMPARE(tooltip->pos(), start + QPoint(20, 0));
        // After the drag, the cursor is back at its press offset within the moved window, and this
        // release must not close it.
        QTest::mouseRelease(tooltip, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(closed.count(), 0);
        QCOMPARE(manager->openIds(), QStringList{"p258"});
        QVERIFY(tooltip->isVisible());
    }

    void dragWithAnotherButtonCloses()
    {
        manager->toggleTooltip(QStringLiteral("p258"), button);
        QPointer<DraggableTooltip> tooltip = manager->openTooltip(QStringLiteral("p258"));
        QSignalSpy closed(tooltip.data(), &DraggableTooltip::closed);
        QTest::mousePress(tooltip.data(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 10), tooltip->mapToGlobal(QPointF(40, 10)),
                         Qt::NoButton, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tooltip.data(), &move);
        // With the right button held, the window closes during the move itself, before any
        // release.
        QCOMPARE(closed.count(), 1);
        QCOMPARE(manager->openIds(), QStringList());
        deferredDeletes();
        QVERIFY(tooltip.isNull());
    }

    // A manager going away closes its windows.
    void managerCloses()
    {
        manager->toggleTooltip(QStringLiteral("p258"), button);
        QPointer<DraggableTooltip> tooltip = manager->openTooltip(QStringLiteral("p258"));
        // Destroying the manager closes its open windows, and they are deleted once the deferred
        // deletes are flushed.
        manager.reset();
        deferredDeletes();
        QVERIFY(tooltip.isNull());
    }
};

// Generates main, which creates the application object and runs each private slot as a test, with
// init and cleanup around each one.
QTEST_MAIN(TestDraggableTooltip)
#include "tst_draggabletooltip.moc"
