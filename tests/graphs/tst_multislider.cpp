// The multi-thumb slider (geometry, bounds, bands, leader lines) and the
// voltage cutoff slider on the real dictionary: placement, the gap cascade
// up and down, registers out of range, mouse drags, and reads that must
// leave valid values exactly as read.

#include <QTest>

#include <QGraphicsScene>
#include <QSignalSpy>

#include <memory>

#include "graphtestsupport.h"
#include "kestrovaine.h"
#include "multislider.h"
#include "parameter.h"
#include "voltagecutoffslider.h"

using namespace GraphTest;

namespace {

// Registers of thumbs 1 to 4, bottom to top.
const int THUMB_REGISTERS[4] = {142, 141, 194, 195};

using Volts = QList<double>;

} // namespace

// Each test function gets its own device and slider. cleanup releases the slider before the
// device, so the slider never outlives the device it was initialised with.
class TestMultiSlider : public QObject
{
    Q_OBJECT

    std::unique_ptr<Kestrovaine> device;
    // The cutoff slider under test. Its thumbs are bound to THUMB_REGISTERS, so thumb n follows
    // register THUMB_REGISTERS[n - 1]; for example, thumb 2 follows register 141.
    std::unique_ptr<VoltageCutoffSlider> slider;

    // The slider bound to registers at these volts (thumbs 1 to 4). With
    // regenHigh, register 15 allows regeneration up to 90 V, else 60 V.
    void build(const Volts& volts, bool regenHigh = true)
    {
        device = std::make_unique<Kestrovaine>();
        setFormulaInputs(device.get());
        // Writes a raw word of 256 * 20 = 5120 into register 15. This is the setting the gap
        // cascade rows marked false rely on.
        if (!regenHigh)
            p(device.get(), 15)->setRegisterValue(256 * 20);
        // A new slider is created only after the device's formula inputs are set, and initialize
        // binds it to that device.
        slider = std::make_unique<VoltageCutoffSlider>();
        slider->initialize(device.get());
        // Written top down, so that no gap breaks on the way.
        for (int n = 4; n >= 1; --n)
            p(device.get(), THUMB_REGISTERS[n - 1])->setValue(volts[n - 1]);
    }

    // Returns the register values in thumb order 1 to 4. This is the same order as the Volts rows
    // in the data tables, so they compare element by element.
    Volts registers() const
    {
        Volts v;
        for (int n = 1; n <= 4; ++n)
            v << value(device.get(), THUMB_REGISTERS[n - 1]);
        return v;
    }

    // Builds the failure message for QVERIFY2. It pairs each register's value with its thumb's
    // position, e.g. "40 V (thumb 40)" when they agree.
    QString describe() const
    {
        QStringList parts;
        for (int n = 1; n <= 4; ++n)
            parts << QString("%1 V (thumb %2)").arg(value(device.get(), THUMB_REGISTERS[n - 1])).arg(
                slider->thumb(n)->getPosition());
        return parts.join(", ");
    }

    // Every thumb on its register; gaps of 0.5 V at least as the registers
    // show them.
    void verifyConsistent() const
    {
        for (int n = 1; n <= 4; ++n) {
            Parameter* reg = p(device.get(), THUMB_REGISTERS[n - 1]);
            // The thumb must sit on its register's value to within 1e-6 V.
            QVERIFY2(near(slider->thumb(n)->getPosition(), reg->getValue(), 1e-6), qPrintable(describe()));
            if (n > 1) {
                Parameter* below = p(device.get(), THUMB_REGISTERS[n - 2]);
                // Gaps are measured on roundValue of each register, not on the raw value. The 1e-9
                // tolerance keeps an exact 0.5 V gap from failing on floating-point error.
                QVERIFY2(reg->roundValue(reg->getValue()) - below->roundValue(below->getValue()) >= 0.5 - 1e-9,
                         qPrintable(describe()));
            }
        }
    }

private slots:
    // Runs after every test function, so each build starts from fresh objects.
    void cleanup()
    {
        slider.reset();
        device.reset();
    }

    // --- Generic slider --------------------------------------------------------

    void mapping_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("y");
        // The range 19 to 90 V maps linearly onto y = 0 down to y = -200, with up being negative.
        // The midpoint (19 + 90) / 2 = 54.5 V therefore lands on -100.
        QTest::newRow("minimum") << 19.0 << 0.0;
        QTest::newRow("middle 54.5") << 54.5 << -100.0;
        QTest::newRow("maximum") << 90.0 << -200.0;
    }

    void mapping()
    {
        QFETCH(double, value);
        QFETCH(double, y);
        // Both directions must be exact for these rows, so there is no rounding at the ends or at
        // the midpoint.
        QCOMPARE(SliderGeometry::valueToY(value, 19, 90), y);
        QCOMPARE(SliderGeometry::yToValue(y, 19, 90), value);
        MultiSlider view;
        view.setRange(19, 90, "V");
        SliderThumb* thumb = view.addThumb(value);
        QVERIFY(thumb);
        // A thumb is always placed on x = 0, at the y that valueToY gives.
        QCOMPARE(thumb->pos(), QPointF(0, y));
        QCOMPARE(thumb->getPosition(), value);
    }

    // A MultiSlider takes its range only once. Before setRange, addThumb, addShading and
    // addThumbLine all return nullptr. A second setRange returns -1 and leaves 19 to 90 V in
    // place.
    void rangeOnce()
    {
        MultiSlider view;
        QCOMPARE(view.addThumb(30), nullptr);
        QCOMPARE(view.addShading(20, 30, Qt::red), nullptr);
        QCOMPARE(view.addThumbLine(nullptr, 0, true), nullptr);
        QCOMPARE(view.setRange(19, 90, "V"), 0);
        QCOMPARE(view.setRange(0, 10, "A"), -1);
        QCOMPARE(view.rangeMin(), 19);
        QCOMPARE(view.rangeMax(), 90);
        // After setRange the scene holds only the track item.
        QCOMPARE(view.scene()->items().size(), 1);
        auto* track = dynamic_cast<SliderTrack*>(view.scene()->items().first());
        QVERIFY(track);
        QCOMPARE(track->topLabel(), QStringLiteral("90V"));
        QCOMPARE(track->bottomLabel(), QStringLiteral("19V"));
        QCOMPARE(view.minimumSize(), QSize(60, 240));
        // The scene runs from y = -220 to y = 20. That is the 200-pixel track plus 20 pixels above
        // and 20 below, and it is 60 wide, centred on x = 0.
        QCOMPARE(view.scene()->sceneRect(), QRectF(-30, -220, 60, 240));
    }

    void addThumbOutsideTheRange_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<bool>("made");
        QTest::newRow("below") << 18.99 << false;
        QTest::newRow("at the minimum") << 19.0 << true;
        QTest::newRow("at the maximum") << 90.0 << true;
        QTest::newRow("above") << 90.01 << false;
        // NaN fails every comparison with the range, so no thumb is made.
        QTest::newRow("not a number") << qQNaN() << false;
    }

    void addThumbOutsideTheRange()
    {
        QFETCH(double, position);
        QFETCH(bool, made);
        MultiSlider view;
        view.setRange(19, 90, "V");
        SliderThumb* thumb = view.addThumb(position);
        QCOMPARE(thumb != nullptr, made);
        if (thumb) {
            // A new thumb's bounds default to the whole range: pixel 0 at the bottom and -200 at
            // the top. Its z value of 2 puts it above bands, which use 1.
            QCOMPARE(thumb->lowerBoundPixel(), 0);
            QCOMPARE(thumb->upperBoundPixel(), -200);
            QCOMPARE(thumb->getMin(), 19.0);
            QCOMPARE(thumb->getMax(), 90.0);
            QCOMPARE(thumb->zValue(), 2.0);
        }
    }

    // Moves are clamped to x = 0 and to y between -200 and 0. Each of the two clamped moves emits
    // positionChanged once.
    void thumbBounds()
    {
        MultiSlider view;
        view.setRange(19, 90, "V");
        SliderThumb* thumb = view.addThumb(40);
        QSignalSpy moves(thumb, &SliderThumb::positionChanged);
        // Sideways and past the ends: held on the track, within the bounds.
        thumb->setPos(25, -300);
        QCOMPARE(thumb->pos(), QPointF(0, -200));
        thumb->setPos(-25, 30);
        QCOMPARE(thumb->pos(), QPointF(0, 0));
        QCOMPARE(moves.size(), 2);
        thumb->setPosition(19);   // where it is: no notification
        QCOMPARE(moves.size(), 2);

        // A bound of 19.4 V is a whole scene unit: it reads back as 19 V.
        thumb->setMin(19.4);
        // 0.4 V is 0.4 * 200 / 71 ≈ 1.13 pixels, so the lower bound is kept as pixel -1.
        QCOMPARE(thumb->lowerBoundPixel(), -1);
        QCOMPARE(thumb->getMin(), 19.0);
        // setMin above the thumb moves it up first.
        thumb->setMin(30);
        QCOMPARE(thumb->getPosition(), 30.0);
        // 25 V is below the 30 V minimum, so the thumb stops at the lower bound pixel.
        thumb->setPosition(25);
        QCOMPARE(thumb->pos().y(), static_cast<double>(thumb->lowerBoundPixel()));
        thumb->setMax(50);
        // 70 V is above the maximum just set, so the thumb stops at the upper bound pixel.
        thumb->setPosition(70);
        QCOMPARE(thumb->pos().y(), static_cast<double>(thumb->upperBoundPixel()));
        QCOMPARE(thumb->getMax(), 49.0);   // -84.5 -> -84 -> 19 + 84 * 71 / 200
    }

    // Leader lines belong to the thumb in the order they were added. Their source end follows the
    // thumb's y. It sits at the thumb's edge: x = -10 for a line created with true, and x = +10
    // for one created with false.
    void thumbLines()
    {
        MultiSlider view;
        view.setRange(19, 90, "V");
        SliderThumb* thumb = view.addThumb(54.5);
        SliderThumbLine* left = view.addThumbLine(thumb, -40, true);
        SliderThumbLine* right = view.addThumbLine(thumb, 5, false);
        QCOMPARE(thumb->thumbLines(), (QList<SliderThumbLine*>{left, right}));
        QCOMPARE(left->labelPoint(), QPointF(-25, -40));
        QCOMPARE(left->sourcePoint(), QPointF(-10, -100));
        QCOMPARE(right->sourcePoint(), QPointF(10, -100));
        // Moving the thumb to 19 V (y = 0) carries the source point of every line with it.
        thumb->setPosition(19);
        QCOMPARE(left->sourcePoint(), QPointF(-10, 0));
        QCOMPARE(left->sourceThumb(), thumb);
    }

    void bands()
    {
        MultiSlider view;
        view.setRange(19, 90, "V");
        // Bands use z value 1, below the thumbs.
        MultiSliderShading* band = view.addShading(30, 54.5, Qt::green);
        QCOMPARE(band->zValue(), 1.0);
        QCOMPARE(band->endPixel(), -100);
        // The band item sits at its end pixel. fillRect extends downward from there to the start
        // pixel, so its height is startPixel + 100.
        QCOMPARE(band->pos().y(), -100.0);
        QCOMPARE(band->fillRect().height(), band->startPixel() + 100.0);
        band->setEnd(95);   // outside: unchanged
        QCOMPARE(band->endPixel(), -100);
        // 10 V is outside the range, so the start keeps the pixel it got from 30 V. That value is
        // -(11 * 200 / 71) ≈ -30.98, which is truncated to -30.
        band->setStart(10);
        QCOMPARE(band->startPixel(), -30);
        band->setStart(54.5);   // start equal to end: no height
        QCOMPARE(band->fillRect().height(), 0.0);

        // Edges given outside the range keep the range's ends.
        MultiSliderShading* outside = view.addShading(5, 120, Qt::red);
        QCOMPARE(outside->startPixel(), 0);
        QCOMPARE(outside->endPixel(), -200);
        QCOMPARE(outside->pos().y(), -200.0);
        // Both edges are clipped to the range ends, so the band covers the full 200 pixels. It is
        // 20 pixels wide, centred on the track.
        QCOMPARE(outside->fillRect(), QRectF(-10, -200, 20, 200));
    }

    // --- Voltage cutoff slider ---------------------------------------------------

    void cutoffSliderBeforeTheRegisters()
    {
        // Without a device, the slider already has its minimum size and a scaled view transform,
        // with 0.9 horizontally and 0.85 vertically. No range is set yet.
        VoltageCutoffSlider bare;
        QCOMPARE(bare.minimumSize(), QSize(80, 400));
        QVERIFY(!bare.isRangeSet());
        QCOMPARE(bare.transform().m11(), 0.9);
        QCOMPARE(bare.transform().m22(), 0.85);

        device = std::make_unique<Kestrovaine>();
        setFormulaInputs(device.get());
        p(device.get(), 141)->setValue(42);
        slider = std::make_unique<VoltageCutoffSlider>();
        slider->initialize(device.get());
        // Nothing read at set-up: 19, 19.5, 20, 20.5 V until the registers change.
        const Volts first{19, 19.5, 20, 20.5};
        for (int n = 1; n <= 4; ++n) {
            QCOMPARE(slider->thumb(n)->getPosition(), first[n - 1]);
            QCOMPARE(slider->thumb(n)->getMin(), 19.0);
            QCOMPARE(slider->thumb(n)->getMax(), 90.0);
            // The first leader line of each thumb has a fixed label height: 0, -40, -70 and -107
            // for thumbs 1 to 4.
            QCOMPARE(slider->thumb(n)->thumbLines().first()->labelPoint().y(),
                     static_cast<double>(QList<int>{0, -40, -70, -107}[n - 1]));
        }
        QCOMPARE(value(device.get(), 141), 42.0);
        QCOMPARE(slider->band(0)->fillRect().height(), 0.0);
        // 20.5 V is 1.5 * 200 / 71 ≈ 4.23 pixels above the bottom, which gives -4. Band 4 runs
        // from thumb 4 up to the top of the track.
        QCOMPARE(slider->band(4)->startPixel(), -4);   // 20.5 V
        QCOMPARE(slider->band(4)->endPixel(), -200);
        // Band 2 is translucent green, with alpha 100.
        QCOMPARE(slider->band(2)->color(), QColor(0, 255, 0, 100));
    }

    void registersMoveThumbs()
    {
        build({40, 42, 53, 54.6});
        verifyConsistent();
        QCOMPARE(registers(), (Volts{40, 42, 53, 54.6}));
        // The bands follow the thumbs.
        QCOMPARE(slider->band(1)->startPixel(), slider->thumb(1)->lowerBoundPixel() + int(slider->thumb(1)->pos().y()));
        // Band 2 ends at thumb 3's current y.
        QCOMPARE(slider->band(2)->endPixel(), int(slider->thumb(3)->pos().y()));
        QCOMPARE(slider->band(4)->startPixel(), int(slider->thumb(4)->pos().y()));
    }

    // (start registers, dragged thumb, target) -> end registers.
    void gapCascade_data()
    {
        // A thumb moved into a neighbour's 0.5 V gap pushes that neighbour along, and the push can
        // repeat down the chain. In the first row, thumb 2 goes to 55 V, so thumb 3 goes from 50
        // to 55.5. Thumb 4 at 60 is already clear and stays where it is.
        QTest::addColumn<Volts>("start");
        QTest::addColumn<bool>("regenHigh");
        QTest::addColumn<int>("thumb");
        QTest::addColumn<double>("target");
        QTest::addColumn<Volts>("end");
        QTest::newRow("thumb 2 up pushes thumb 3") << Volts{30, 40, 50, 60} << true << 2 << 55.0
                                                   << Volts{30, 55, 55.5, 60};
        // The top is 90 V, so the four thumbs stack downward from there: 90, 89.5, 89 and 88.5.
        QTest::newRow("thumb 1 to the top") << Volts{30, 40, 50, 60} << true << 1 << 90.0
                                            << Volts{88.5, 89, 89.5, 90};
        QTest::newRow("thumb 4 to the bottom") << Volts{30, 40, 50, 60} << true << 4 << 19.0
                                               << Volts{19, 19.5, 20, 20.5};
        // With register 15 at 5120, thumb 4 stops at 60 V and the others stack below it at 59.5,
        // 59 and 58.5.
        QTest::newRow("thumb 1 to the top, regen up to 60 V") << Volts{30, 40, 50, 55} << false << 1 << 90.0
                                                              << Volts{58.5, 59, 59.5, 60};
        QTest::newRow("thumb 2 to the top, regen up to 60 V") << Volts{30, 40, 50, 55} << false << 2 << 90.0
                                                              << Volts{30, 59, 59.5, 60};
        QTest::newRow("thumb 2 to the top") << Volts{30, 40, 50, 60} << true << 2 << 90.0
                                            << Volts{30, 89, 89.5, 90};
        // Thumb 3 cannot reach 80 V. Thumb 4 above it is capped at 60 V, so thumb 3 ends 0.5 V
        // lower, at 59.5.
        QTest::newRow("thumb 3 above its register's limit") << Volts{30, 40, 50, 55} << false << 3 << 80.0
                                                            << Volts{30, 40, 59.5, 60};
        QTest::newRow("thumb 2 to the bottom pushes thumb 1") << Volts{30, 40, 50, 60} << true << 2 << 19.0
                                                              << Volts{19, 19.5, 50, 60};
        // A gap of exactly 0.5 V is not a violation, so nothing is pushed.
        QTest::newRow("exactly 0.5 V apart is kept") << Volts{30, 40, 50, 50.5} << true << 1 << 35.0
                                                     << Volts{35, 40, 50, 50.5};
        QTest::newRow("thumb 3 down pushes 2 and 1") << Volts{30, 31, 50, 60} << true << 3 << 30.0
                                                     << Volts{29, 29.5, 30, 60};
    }

    void gapCascade()
    {
        QFETCH(Volts, start);
        QFETCH(bool, regenHigh);
        QFETCH(int, thumb);
        QFETCH(double, target);
        QFETCH(Volts, end);
        build(start, regenHigh);
        // First confirms that build wrote every start value without any cascade.
        QCOMPARE(registers(), start);
        // A drag moves the thumb through the same filter as setPosition.
        slider->thumb(thumb)->setPosition(target);
        const Volts got = registers();
        for (int n = 0; n < 4; ++n)
            QVERIFY2(near(got[n], end[n], 0.06), qPrintable(describe()));
        verifyConsistent();
        // Bounds how deeply the gap corrections nest while one move ripples through all four
        // thumbs.
        QVERIFY2(slider->deepestGapNesting() < 12, qPrintable(QString::number(slider->deepestGapNesting())));
    }

    // A register value the slider cannot show puts the thumb at the range end
    // and the register there too; the gaps then hold.
    void registerOutOfRange_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<double>("volts");
        QTest::addColumn<Volts>("end");
        // Register 141 (thumb 2) is clamped to 19 V. Thumb 1 must then sit 0.5 V below it, but 19
        // V is the floor, so thumb 1 ends at 19 and 141 ends at 19.5.
        QTest::newRow("141 at 10 V") << 141 << 10.0 << Volts{19, 19.5, 50, 60};
        // Thumb 2 is clamped to 90 V and pushes thumbs 3 and 4 to the top. That leaves 141 at 89
        // V.
        QTest::newRow("141 at 100 V") << 141 << 100.0 << Volts{30, 89, 89.5, 90};
    }

    void registerOutOfRange()
    {
        QFETCH(int, address);
        QFETCH(double, volts);
        QFETCH(Volts, end);
        build({30, 40, 50, 60});
        p(device.get(), address)->setValue(volts);
        const Volts got = registers();
        for (int n = 0; n < 4; ++n)
            QVERIFY2(near(got[n], end[n], 0.06), qPrintable(describe()));
        verifyConsistent();
    }

    // Real mouse events need the window to be exposed first. The drag target is the scene y for 55
    // V.
    void mouseDrag()
    {
        build({30, 40, 50, 60});
        slider->show();
        QVERIFY(QTest::qWaitForWindowExposed(slider.get()));
        QSignalSpy presses(slider->thumb(2), &SliderThumb::clicked);
        QSignalSpy releases(slider->thumb(2), &SliderThumb::released);
        drag(slider.get(), slider->thumb(2), QPointF(0, SliderGeometry::valueToY(55, 19, 90)));
        QCOMPARE(presses.size(), 1);
        QCOMPARE(releases.size(), 1);
        // The drag lands in whole pixels, and one pixel is 71 / 200 ≈ 0.355 V, hence the 0.6 V
        // tolerance.
        QVERIFY2(near(value(device.get(), 141), 55, 0.6), qPrintable(describe()));
        QVERIFY(value(device.get(), 194) >= value(device.get(), 141) + 0.5 - 0.06);
        // Thumb 1 (register 142) is unaffected by thumb 2 moving upward.
        QCOMPARE(value(device.get(), 142), 30.0);
        verifyConsistent();
    }

    // A read stores the words as they are: a raw value between the display
    // steps is not re-quantised and nothing is left unsaved.
    void validReadLeavesValuesAlone()
    {
        // With the device valid, storeReply writes raw register words as a device read would.
        build({40, 42, 53, 54.6});
        device->setValid(true);
        storeReply(device.get(), {{141, 3580}, {142, 3413}, {194, 4523}, {195, 4659}});
        // Lets queued events run, so any write made after the store would show up in the checks
        // below.
        QCoreApplication::processEvents();
        QCOMPARE(raw(device.get(), 141), 3580);
        QCOMPARE(raw(device.get(), 142), 3413);
        QCOMPARE(raw(device.get(), 194), 4523);
        QCOMPARE(raw(device.get(), 195), 4659);
        QVERIFY(device->getUnsavedValues().isEmpty());
        // Thumb 2 follows register 141's new value.
        QVERIFY(near(slider->thumb(2)->getPosition(), value(device.get(), 141), 1e-9));
    }

    // Values that break a gap are shown as read while the reply is stored and
    // corrected afterwards as unsaved edits.
    void readBreakingAGapIsCorrectedAfterwards()
    {
        build({40, 42, 53, 54.6});
        device->setValid(true);
        // Counts only the value changes made while the reply is being stored. Exactly two means
        // one per stored word, so the slider adds no writes of its own during the store.
        int writesDuringStore = 0;
        for (int a : THUMB_REGISTERS)
            connect(p(device.get(), a), &Parameter::valueChanged, this, [&] {
                if (device->isStoringReply())
                    ++writesDuringStore;
            });
        // 141 at 45 V, 142 at 45.2 V: the end above the start.
        storeReply(device.get(), {{141, 3840}, {142, 3857}});
        QCOMPARE(writesDuringStore, 2);
        verifyConsistent();
        // After the store, only 141 has been edited. Thumb 2 is lifted to 45.2 + 0.5 = 45.7 V,
        // above thumb 1 (register 142), and is left unsaved.
        QVERIFY(device->getUnsavedValues().contains(141));
        QVERIFY(!device->getUnsavedValues().contains(142));
        QVERIFY(near(value(device.get(), 141), 45.7, 0.06));
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestMultiSlider)
#include "tst_multislider.moc"
