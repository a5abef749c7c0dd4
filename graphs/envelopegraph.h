#ifndef ENVELOPEGRAPH_H
#define ENVELOPEGRAPH_H

#include <QVector>

#include <functional>

#include "plotenvelope.h"
#include "qcustomplot.h"

// A live series drawn from its decimated envelope (PlotEnvelope).
//
// While every sample is a bucket of its own the series is the plain line
// through its samples. Once samples share buckets it is drawn as a band: an
// upper line through the highest sample of every bucket and a lower line
// through the lowest, each with at most one point per pixel column. A line
// from each bucket's low to its high would show the same band, but its
// strokes grow as tall as the band itself, and on a long recording of a
// lively value that is the whole plot height for every bucket: the ink of a
// redraw, and with it its cost, then grows with the length of the recording.
// The two edge lines cost about the plot's width however long it runs.
//
// The graph's data container holds the envelope's points (lowest and highest
// sample of every bucket, in time order), so axis rescaling and the value
// range see every peak and dip.
class EnvelopeGraph : public QCPGraph
{
public:
    // Maps a key to the pixel column it is drawn in.
    using Column = std::function<qint64(double key)>;

    EnvelopeGraph(QCPAxis* keyAxis, QCPAxis* valueAxis,
                  int targetBuckets = PlotEnvelope::DEFAULT_TARGET_BUCKETS);

    // Appends a sample; keys must not decrease.
    void addSample(double key, double value);
    // Forgets every sample.
    void clearSamples();
    const PlotEnvelope& envelope() const { return m_envelope; }

    // One edge of the band: the highest (or lowest) sample of every bucket,
    // in time order, keeping per run of neighbours in the same column only
    // the highest (lowest) of them; on a tie the earlier one.
    static QVector<QCPGraphData> columnExtremes(const QVector<PlotEnvelope::Bucket>& buckets,
                                                const Column& column, bool highest);

protected:
    void draw(QCPPainter* painter) override;

private:
    PlotEnvelope m_envelope;
};

#endif // ENVELOPEGRAPH_H
