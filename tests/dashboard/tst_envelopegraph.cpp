// The live series drawn from its envelope: once decimated, an upper and a
// lower edge with at most one point per pixel column, keeping every peak and
// dip where it happened.

#include <QTest>

#include <cmath>

#include "envelopegraph.h"
#include "qcustomplot.h"

namespace {

using Buckets = QVector<PlotEnvelope::Bucket>;
using Points = QVector<QPointF>;

Points asPoints(const QVector<QCPGraphData>& data)
{
    Points points;
    for (const QCPGraphData& d : data)
        points.append(QPointF(d.key, d.value));
    return points;
}

// Pixels drawn in exactly this colour (the band's edges are not smoothed).
bool inkAt(const QImage& image, int x, int y, QRgb colour)
{
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() && image.pixel(x, y) == colour;
}

bool inkNear(const QImage& image, QPointF at, QRgb colour)
{
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (inkAt(image, qRound(at.x()) + dx, qRound(at.y()) + dy, colour))
                return true;
        }
    }
    return false;
}

} // namespace

class TstEnvelopeGraph : public QObject
{
    Q_OBJECT

private slots:
    void columnExtremes_data();
    void columnExtremes();
    void longRunBoundedByColumns();
    void drawsBandEdges();
};

void TstEnvelopeGraph::columnExtremes_data()
{
    QTest::addColumn<Buckets>("buckets");
    QTest::addColumn<double>("columnWidth");
    QTest::addColumn<Points>("upper");
    QTest::addColumn<Points>("lower");

    // Bucket: count, low key, low, high key, high.
    const Buckets three = { { 2, 0, 1, 1, 5 }, { 2, 3, -2, 2, 4 }, { 2, 4, 0, 5, 9 } };
    QTest::newRow("a column per bucket keeps every bucket")
        << three << 1.0 << Points{ { 1, 5 }, { 2, 4 }, { 5, 9 } } << Points{ { 0, 1 }, { 3, -2 }, { 4, 0 } };
    QTest::newRow("one column keeps the extremes of all")
        << three << 100.0 << Points{ { 5, 9 } } << Points{ { 3, -2 } };
    // Columns of width 3: keys 0..2 are column 0, keys 3..5 column 1.
    QTest::newRow("neighbours in a column merge, each edge by its own keys")
        << three << 3.0 << Points{ { 1, 5 }, { 5, 9 } } << Points{ { 0, 1 }, { 3, -2 } };
    const Buckets ties = { { 1, 0, 7, 0, 7 }, { 1, 1, 7, 1, 7 }, { 1, 2, 3, 2, 3 } };
    QTest::newRow("a tie keeps the earlier sample")
        << ties << 10.0 << Points{ { 0, 7 } } << Points{ { 2, 3 } };
    QTest::newRow("no buckets") << Buckets() << 1.0 << Points() << Points();
}

void TstEnvelopeGraph::columnExtremes()
{
    QFETCH(Buckets, buckets);
    QFETCH(double, columnWidth);
    QFETCH(Points, upper);
    QFETCH(Points, lower);

    const EnvelopeGraph::Column column = [columnWidth](double key) { return qint64(std::floor(key / columnWidth)); };
    QCOMPARE(asPoints(EnvelopeGraph::columnExtremes(buckets, column, true)), upper);
    QCOMPARE(asPoints(EnvelopeGraph::columnExtremes(buckets, column, false)), lower);
}

// A day of samples on a narrow plot: each edge has at most a point per
// column, in time order, and the day's highest and lowest sample are on the
// edges at their own times.
void TstEnvelopeGraph::longRunBoundedByColumns()
{
    QCustomPlot plot;
    auto* graph = new EnvelopeGraph(plot.xAxis, plot.yAxis);
    const int samples = 432000;
    const int spike = 123457;
    const int dip = 300001;
    for (int i = 0; i < samples; ++i) {
        double v = std::sin(i * 0.01) * 50 + (i % 2 ? 5 : -5);
        if (i == spike)
            v = 1000;
        if (i == dip)
            v = -1000;
        graph->addSample(0.2 * i, v);
    }
    QVERIFY(graph->envelope().bucketWidth() > 1);

    const int columns = 90;
    const double span = 0.2 * samples;
    const EnvelopeGraph::Column column = [&](double key) { return qint64(std::floor(key / span * columns)); };
    for (const bool highest : { true, false }) {
        const QVector<QCPGraphData> edge = EnvelopeGraph::columnExtremes(graph->envelope().bucketList(), column, highest);
        QVERIFY(!edge.isEmpty());
        QVERIFY2(edge.size() <= columns + 1, qPrintable(QString::number(edge.size())));
        for (qsizetype i = 1; i < edge.size(); ++i)
            QVERIFY(column(edge.at(i).key) > column(edge.at(i - 1).key));
        const QCPGraphData extreme = highest ? QCPGraphData(0.2 * spike, 1000) : QCPGraphData(0.2 * dip, -1000);
        bool found = false;
        for (const QCPGraphData& p : edge)
            found |= p.value == extreme.value && qFuzzyCompare(p.key, extreme.key);
        QVERIFY2(found, highest ? "spike lost" : "dip lost");
    }
}

// Drawn, a decimated series that jumps between -10 and 10 on every sample is
// a band whose two edges are drawn and whose inside stays empty, with its
// one spike and one dip reaching their values at their times.
void TstEnvelopeGraph::drawsBandEdges()
{
    QCustomPlot plot;
    plot.resize(400, 300);
    auto* graph = new EnvelopeGraph(plot.xAxis, plot.yAxis, 16);
    graph->setPen(QPen(Qt::red, 1));
    const int samples = 1000;
    const int spike = 250;
    const int dip = 700;
    for (int i = 0; i < samples; ++i) {
        double v = i % 2 ? 10 : -10;
        if (i == spike)
            v = 100;
        if (i == dip)
            v = -100;
        graph->addSample(i, v);
    }
    QVERIFY(graph->envelope().bucketWidth() > 1);
    QVERIFY(!graph->antialiased());
    plot.xAxis->setRange(0, samples);
    plot.yAxis->setRange(-120, 120);
    plot.replot();

    const QImage image = plot.toPixmap(400, 300).toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb red = QColor(Qt::red).rgb();
    auto pixel = [&](double key, double value) { return graph->coordsToPixels(key, value); };

    QVERIFY(inkNear(image, pixel(spike, 100), red));
    QVERIFY(inkNear(image, pixel(dip, -100), red));
    // Nothing is drawn beyond them.
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == red) {
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    QVERIFY(qAbs(top - pixel(spike, 100).y()) <= 1);
    QVERIFY(qAbs(bottom - pixel(dip, -100).y()) <= 1);

    // Away from the spike and the dip: both edges, nothing between them.
    const double key = 500;
    QVERIFY(inkNear(image, pixel(key, 10), red));
    QVERIFY(inkNear(image, pixel(key, -10), red));
    const int x = qRound(pixel(key, 0).x());
    for (int y = qRound(pixel(key, 10).y()) + 2; y <= qRound(pixel(key, -10).y()) - 2; ++y)
        QVERIFY2(!inkAt(image, x, y, red), qPrintable(QStringLiteral("ink inside the band at y=%1").arg(y)));
}

QTEST_MAIN(TstEnvelopeGraph)
#include "tst_envelopegraph.moc"
