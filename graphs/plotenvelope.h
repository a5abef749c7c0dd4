#ifndef PLOTENVELOPE_H
#define PLOTENVELOPE_H

#include <QSharedPointer>
#include <QVector>

#include "qcustomplot.h"

// The drawn form of one live series, kept short however long the recording
// grows.
//
// Samples are grouped into buckets of equal sample count; each bucket is drawn
// as its lowest and its highest sample, in time order, so peaks and dips
// survive. While there are fewer than twice the target number of buckets
// every sample is a bucket of its own and the drawing is exact; when the
// buckets reach twice the target, neighbours are merged in pairs and the
// bucket width doubles. A sample costs a constant amount of work (the rare
// merge is paid for by the samples before it), and the graph never holds more
// than four points per target bucket.
//
// The envelope writes into the graph's data container and owns its content:
// nothing else may add to or remove from that container.
class PlotEnvelope
{
public:
    static constexpr int DEFAULT_TARGET_BUCKETS = 160;

    explicit PlotEnvelope(QSharedPointer<QCPGraphDataContainer> target,
                          int targetBuckets = DEFAULT_TARGET_BUCKETS);

    // Appends a sample; keys must not decrease.
    void add(double key, double value);
    // Forgets every sample and empties the graph's data.
    void clear();

    // A run of samples: how many, and the lowest and the highest of them
    // with their keys.
    struct Bucket {
        int count;
        double lowKey;
        double low;
        double highKey;
        double high;
    };

    // The buckets in time order; the last one may still be filling.
    const QVector<Bucket>& bucketList() const { return buckets; }
    // Samples per bucket now (a power of two).
    int bucketWidth() const { return width; }
    int bucketCount() const { return int(buckets.size()); }
    qsizetype sampleCount() const { return samples; }

private:
    static Bucket joined(const Bucket& a, const Bucket& b);
    // The bucket's points in time order: one when its lowest and highest
    // sample are the same sample, else two.
    static int pointsOf(const Bucket& bucket, QCPGraphData* points);
    void mergePairs();
    void rebuild();
    // Rewrites the points of the last bucket at the end of the container.
    void syncOpenBucket();

    QSharedPointer<QCPGraphDataContainer> data;
    QVector<Bucket> buckets;
    int target;
    int width = 1;
    qsizetype samples = 0;
    // Points of the last bucket currently at the end of the container.
    int openPoints = 0;
};

#endif // PLOTENVELOPE_H
