/*
 * Draws a QCustomPlot graph whose samples pass through a PlotEnvelope kept over the graph's own
 * data container, with a target bucket count. While the envelope's bucket width is 1, the graph
 * draws as an ordinary line. Otherwise, draw() outlines the band between the bucket highs and lows
 * as two polylines, merging buckets whose points fall in the same pixel column.
 */
#include "envelopegraph.h"

#include <cmath>

EnvelopeGraph::EnvelopeGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, int targetBuckets)
    : QCPGraph(keyAxis, valueAxis)
    , m_envelope(data(), targetBuckets)
{
}

void EnvelopeGraph::addSample(double key, double value)
{
    m_envelope.add(key, value);
    // Smoothing the edges of a band shows nothing more and would cost a
    // good part of the redraw; the exact line keeps it.
    setAntialiased(m_envelope.bucketWidth() == 1);
}

void EnvelopeGraph::clearSamples()
{
    m_envelope.clear();
    // Smoothing is turned back on here; addSample sets it again on each call.
    setAntialiased(true);
}

QVector<QCPGraphData> EnvelopeGraph::columnExtremes(const QVector<PlotEnvelope::Bucket>& buckets, const Column& column,
                                                    bool highest)
{
    QVector<QCPGraphData> points;
    points.reserve(buckets.size());
    // Only adjacent buckets merge: high points in columns 10, 10 and 11 with values 3, 5 and 4
    // give two points, 5 in column 10 and 4 in column 11. The starting value of lastColumn is
    // never compared, because the first point is always appended.
    qint64 lastColumn = 0;
    for (const PlotEnvelope::Bucket& bucket : buckets) {
        const QCPGraphData point = highest ? QCPGraphData(bucket.highKey, bucket.high)
                                           : QCPGraphData(bucket.lowKey, bucket.low);
        const qint64 pointColumn = column(point.key);
        if (!points.isEmpty() && pointColumn == lastColumn) {
            QCPGraphData& kept = points.last();
            if (highest ? point.value > kept.value : point.value < kept.value)
                kept = point;
            continue;
        }
        points.append(point);
        lastColumn = pointColumn;
    }
    return points;
}

void EnvelopeGraph::draw(QCPPainter* painter)
{
    if (m_envelope.bucketWidth() == 1) {
        QCPGraph::draw(painter);
        return;
    }
    QCPAxis* keys = keyAxis();
    // Nothing is drawn without both axes, with an empty or inverted key range, or before any
    // bucket exists.
    if (!keys || !valueAxis() || keys->range().size() <= 0 || m_envelope.bucketList().isEmpty())
        return;

    // Floored, so that keys falling within the same pixel share a column.
    const Column column = [keys](double key) { return qint64(std::floor(keys->coordToPixel(key))); };
    applyDefaultAntialiasingHint(painter);
    QVector<QPointF> line;
    // The first pass draws the top outline and the second the bottom, each with the graph's pen
    // and no fill.
    for (const bool highest : { true, false }) {
        const QVector<QCPGraphData> points = columnExtremes(m_envelope.bucketList(), column, highest);
        line.resize(points.size());
        for (qsizetype i = 0; i < points.size(); ++i)
            line[i] = coordsToPixels(points.at(i).key, points.at(i).value);
        painter->setPen(pen());
        painter->setBrush(Qt::NoBrush);
        drawPolyline(painter, line);
    }
}
