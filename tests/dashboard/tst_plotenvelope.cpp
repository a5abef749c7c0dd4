// The decimated drawing of a live series: exact while short, bounded when
// long, and never losing a peak or a dip.

#include <QTest>

#include "plotenvelope.h"
#include "qcustomplot.h"

namespace {

QVector<QCPGraphData> points(const QSharedPointer<QCPGraphDataContainer>& data)
{
    QVector<QCPGraphData> all;
    for (auto it = data->constBegin(); it != data->constEnd(); ++it)
        all.append(*it);
    return all;
}

bool sorted(const QVector<QCPGraphData>& all)
{
    for (int i = 1; i < all.size(); ++i) {
        if (all.at(i).key < all.at(i - 1).key)
            return false;
    }
    return true;
}

} // namespace

class TstPlotEnvelope : public QObject
{
    Q_OBJECT

private slots:
    void exactWhileShort();
    void boundedAndKeepsExtremes_data();
    void boundedAndKeepsExtremes();
    void bucketPointsInTimeOrder();
    void clear();
};

void TstPlotEnvelope::exactWhileShort()
{
    auto data = QSharedPointer<QCPGraphDataContainer>::create();
    PlotEnvelope envelope(data, 8);
    for (int i = 0; i < 16; ++i)
        envelope.add(0.2 * i, i % 3);
    QCOMPARE(envelope.bucketWidth(), 1);
    const QVector<QCPGraphData> all = points(data);
    QCOMPARE(all.size(), 16);
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(all.at(i).key, 0.2 * i);
        QCOMPARE(all.at(i).value, double(i % 3));
    }
}

void TstPlotEnvelope::boundedAndKeepsExtremes_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("samples");
    QTest::newRow("one merge") << 8 << 17;
    QTest::newRow("many merges") << 8 << 1000;
    QTest::newRow("a day at the default size") << PlotEnvelope::DEFAULT_TARGET_BUCKETS << 432000;
}

void TstPlotEnvelope::boundedAndKeepsExtremes()
{
    QFETCH(int, target);
    QFETCH(int, samples);

    auto data = QSharedPointer<QCPGraphDataContainer>::create();
    PlotEnvelope envelope(data, target);
    // A saw tooth with one spike and one dip in the middle of the run.
    double low = 0;
    double high = 0;
    for (int i = 0; i < samples; ++i) {
        double v = (i % 50) * 0.5;
        if (i == samples / 2)
            v = 1000;
        if (i == samples / 2 + 3)
            v = -1000;
        low = i == 0 ? v : qMin(low, v);
        high = i == 0 ? v : qMax(high, v);
        envelope.add(0.2 * i, v);
    }
    QCOMPARE(envelope.sampleCount(), qsizetype(samples));
    QVERIFY(envelope.bucketCount() <= 2 * target);
    QVERIFY(data->size() <= 4 * target);
    const QVector<QCPGraphData> all = points(data);
    QVERIFY(sorted(all));
    bool found = false;
    const QCPRange range = data->valueRange(found);
    QVERIFY(found);
    QCOMPARE(range.lower, low);
    QCOMPARE(range.upper, high);
    // The first sample always starts the drawing; the spike sits at its time.
    QCOMPARE(all.first().key, 0.0);
    bool spikeAtItsTime = false;
    for (const QCPGraphData& p : all)
        spikeAtItsTime |= (p.value == 1000 && qFuzzyCompare(p.key, 0.2 * (samples / 2)));
    QVERIFY(spikeAtItsTime);
}

// Within a bucket the higher and the lower sample are drawn in the order
// they came, whichever came first.
void TstPlotEnvelope::bucketPointsInTimeOrder()
{
    auto data = QSharedPointer<QCPGraphDataContainer>::create();
    PlotEnvelope envelope(data, 2);
    // Four single-sample buckets, then a merge into pairs.
    const double values[] = { 5, 1, 2, 9, 4 };
    for (int i = 0; i < 5; ++i)
        envelope.add(i, values[i]);
    QCOMPARE(envelope.bucketWidth(), 2);
    const QVector<QCPGraphData> all = points(data);
    // Buckets (5, 1): high first; (2, 9): low first; then the open (4).
    QCOMPARE(all.size(), 5);
    const double keys[] = { 0, 1, 2, 3, 4 };
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(all.at(i).key, keys[i]);
        QCOMPARE(all.at(i).value, values[i]);
    }
    // Equal values stay one point per bucket.
    envelope.add(5, 4);
    QCOMPARE(data->size(), 5);
    envelope.add(6, 4);
    envelope.add(7, 4);
    QCOMPARE(data->size(), 6);
}

void TstPlotEnvelope::clear()
{
    auto data = QSharedPointer<QCPGraphDataContainer>::create();
    PlotEnvelope envelope(data, 4);
    for (int i = 0; i < 100; ++i)
        envelope.add(i, i);
    envelope.clear();
    QCOMPARE(data->size(), 0);
    QCOMPARE(envelope.sampleCount(), qsizetype(0));
    QCOMPARE(envelope.bucketWidth(), 1);
    envelope.add(1000, 3);
    QCOMPARE(points(data).size(), 1);
    QCOMPARE(points(data).first().key, 1000.0);
}

QTEST_MAIN(TstPlotEnvelope)
#include "tst_plotenvelope.moc"
