// The indicator lamp: its fixed geometry, its transparent start and the fill
// colour it is given.
#include <QTest>

#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QImage>
#include <QScrollBar>

#include "qled.h"

namespace {

// Returns the lamp's ellipse only when the scene holds exactly one item and that item is an
// ellipse; otherwise it returns null, so a stray extra item or a missing circle fails the caller's
// QVERIFY.
QGraphicsEllipseItem *circleOf(QLed &led)
{
    const QList<QGraphicsItem *> items = led.scene()->items();
    if (items.size() != 1)
        return nullptr;
    return qgraphicsitem_cast<QGraphicsEllipseItem *>(items.first());
}

// Colour of the pixel at (x, y) of the lamp rendered alone on white.
QColor pixelAt(QLed &led, int x, int y)
{
    QImage image(led.size(), QImage::Format_ARGB32);
    // Filling with white first makes every pixel the lamp leaves untouched read back as plain
    // white, which the checks below use to mean "nothing drawn".
    image.fill(Qt::white);
    // The cast picks QWidget::render into a paint device, because QGraphicsView's own render
    // overload, which takes a painter, hides it.
    static_cast<QWidget &>(led).render(&image);
    return image.pixelColor(x, y);
}

} // namespace

class TestQLed : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void uncolouredShowsOnlyRing();
    void colours_data();
    void colours();
    void recolouringReplacesFill();
    void widenedLampKeepsCircleCentred();
};

void TestQLed::construction()
{
    QWidget parent;
    auto *led = new QLed(&parent);
    QCOMPARE(led->parentWidget(), &parent);
    // The limits fix the height at 20 while letting the width stretch up to 500.
    QCOMPARE(led->minimumSize(), QSize(20, 20));
    QCOMPARE(led->maximumSize(), QSize(500, 20));
    QCOMPARE(led->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(led->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(led->styleSheet(), QStringLiteral("background: transparent; border-style: none;"));
    QCOMPARE(led->cacheMode(), QGraphicsView::CacheBackground);
    QCOMPARE(led->viewportUpdateMode(), QGraphicsView::BoundingRectViewportUpdate);
    QCOMPARE(led->transformationAnchor(), QGraphicsView::AnchorUnderMouse);
    QVERIFY(led->renderHints().testFlag(QPainter::Antialiasing));
    QVERIFY(led->transform().isIdentity());

    QGraphicsScene *scene = led->scene();
    QVERIFY(scene);
    QCOMPARE(scene->parent(), led);
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 20, 20));
    QCOMPARE(scene->itemIndexMethod(), QGraphicsScene::NoIndex);

    QGraphicsEllipseItem *circle = circleOf(*led);
    QVERIFY(circle);
    // The circle is inset one pixel on each side, so 1 + 18 + 1 fills the 20 pixel scene and
    // leaves room for the outline inside it.
    QCOMPARE(circle->rect(), QRectF(1, 1, 18, 18));
    QCOMPARE(circle->pen(), QPen());
    QCOMPARE(circle->brush().style(), Qt::SolidPattern);
    QCOMPARE(circle->brush().color(), QColor(Qt::transparent));

    // The scene goes with the lamp.
    QPointer<QGraphicsScene> guard(scene);
    // Because the scene's QObject parent is the lamp, deleting the lamp also deletes the scene,
    // and the guard then reads null.
    delete led;
    QVERIFY(guard.isNull());
}

void TestQLed::uncolouredShowsOnlyRing()
{
    QLed led;
    led.resize(20, 20);
    // Centre: nothing drawn, the white background shows through.
    QCOMPARE(pixelAt(led, 10, 10), QColor(Qt::white));
    // On the ring (left edge of the circle at x = 1, vertically centred): dark.
    const QColor ring = pixelAt(led, 1, 10);
    // A loose lightness bound allows for antialiasing blending the ring with the white background;
    // on failure the message names the colour that was found.
    QVERIFY2(ring.lightness() < 160, qPrintable(ring.name()));
}

void TestQLed::colours_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::newRow("red") << QColor(Qt::red);
    QTest::newRow("green") << QColor(Qt::green);
    QTest::newRow("yellow") << QColor(Qt::yellow);
    QTest::newRow("grey") << QColor(Qt::gray);
    // An arbitrary RGB value checks that the exact colour passes through, not just the named
    // constants.
    QTest::newRow("custom") << QColor(12, 200, 99);
}

void TestQLed::colours()
{
    QFETCH(QColor, colour);
    QLed led;
    led.resize(20, 20);
    led.setColor(colour);
    QGraphicsEllipseItem *circle = circleOf(led);
    QVERIFY(circle);
    QCOMPARE(circle->brush().style(), Qt::SolidPattern);
    QCOMPARE(circle->brush().color(), colour);
    QCOMPARE(circle->pen(), QPen());
    // Every colour in the table is opaque, so the solid fill covers the white background
    // completely and the centre pixel matches exactly.
    QCOMPARE(pixelAt(led, 10, 10), colour);
}

void TestQLed::recolouringReplacesFill()
{
    QLed led;
    led.resize(20, 20);
    led.setColor(Qt::red);
    led.setColor(Qt::green);
    QCOMPARE(pixelAt(led, 10, 10), QColor(Qt::green));
    // A transparent fill brings back the uncoloured look, with white showing through at the
    // centre.
    led.setColor(Qt::transparent);
    QCOMPARE(pixelAt(led, 10, 10), QColor(Qt::white));
    QGraphicsEllipseItem *circle = circleOf(led);
    QVERIFY(circle);
    QCOMPARE(circle->pen().color(), QColor(Qt::black));
    // Recolouring must replace the existing brush rather than add circles, so the scene still
    // holds a single item.
    QCOMPARE(led.scene()->items().size(), 1);
}

void TestQLed::widenedLampKeepsCircleCentred()
{
    QWidget host;
    auto *layout = new QHBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *led = new QLed(&host);
    layout->addWidget(led);
    // The layout gives the lamp the full 120 pixel width, but its maximum height caps it at 20 out
    // of the host's 60.
    host.resize(120, 60);
    host.show();
    // Waiting for exposure lets the layout settle the geometry before the sizes are checked.
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QCOMPARE(led->width(), 120);
    QCOMPARE(led->height(), 20);
    QVERIFY(!led->horizontalScrollBar()->isVisible());
    QVERIFY(!led->verticalScrollBar()->isVisible());

    led->setColor(Qt::blue);
    // The 20 x 20 scene sits in the middle of the 120 pixel wide view.
    QCOMPARE(pixelAt(*led, 60, 10), QColor(Qt::blue));
    QCOMPARE(pixelAt(*led, 10, 10), QColor(Qt::white));
    QCOMPARE(pixelAt(*led, 110, 10), QColor(Qt::white));
}

// QTEST_MAIN supplies main(), and the moc include is needed because the Q_OBJECT class is declared
// in this source file.
QTEST_MAIN(TestQLed)
#include "test_qled.moc"
