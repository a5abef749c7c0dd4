#include "plotenvelope.h"

#include <algorithm>

PlotEnvelope::PlotEnvelope(QSharedPointer<QCPGraphDataContainer> target, int targetBuckets)
    : data(std::move(target))
    , target(std::max(1, targetBuckets))
{
    buckets.reserve(2 * this->target);
}

void PlotEnvelope::add(double key, double value)
{
    ++samples;
    if (!buckets.isEmpty() && buckets.last().count < width) {
        Bucket& open = buckets.last();
        ++open.count;
        // Ties keep the earlier sample, so equal values stay one point.
        if (value < open.low) {
            open.low = value;
            open.lowKey = key;
        }
        if (value > open.high) {
            open.high = value;
            open.highKey = key;
        }
        syncOpenBucket();
        return;
    }
    if (buckets.size() >= 2 * target) {
        // Every bucket is full here, so the pairs merge evenly and the
        // merged buckets are full too.
        mergePairs();
        rebuild();
    }
    buckets.append(Bucket{ 1, key, value, key, value });
    openPoints = 0;
    syncOpenBucket();
}

void PlotEnvelope::clear()
{
    buckets.clear();
    width = 1;
    samples = 0;
    openPoints = 0;
    data->clear();
}

PlotEnvelope::Bucket PlotEnvelope::joined(const Bucket& a, const Bucket& b)
{
    Bucket j = a;
    j.count = a.count + b.count;
    if (b.low < a.low) {
        j.low = b.low;
        j.lowKey = b.lowKey;
    }
    if (b.high > a.high) {
        j.high = b.high;
        j.highKey = b.highKey;
    }
    return j;
}

int PlotEnvelope::pointsOf(const Bucket& bucket, QCPGraphData* points)
{
    if (bucket.lowKey == bucket.highKey && bucket.low == bucket.high) {
        points[0] = QCPGraphData(bucket.lowKey, bucket.low);
        return 1;
    }
    if (bucket.lowKey <= bucket.highKey) {
        points[0] = QCPGraphData(bucket.lowKey, bucket.low);
        points[1] = QCPGraphData(bucket.highKey, bucket.high);
    } else {
        points[0] = QCPGraphData(bucket.highKey, bucket.high);
        points[1] = QCPGraphData(bucket.lowKey, bucket.low);
    }
    return 2;
}

void PlotEnvelope::mergePairs()
{
    const int n = int(buckets.size());
    int out = 0;
    for (int i = 0; i + 1 < n; i += 2)
        buckets[out++] = joined(buckets.at(i), buckets.at(i + 1));
    if (n % 2 != 0)
        buckets[out++] = buckets.at(n - 1);
    buckets.resize(out);
    width *= 2;
}

void PlotEnvelope::rebuild()
{
    QVector<QCPGraphData> points;
    points.reserve(2 * buckets.size());
    QCPGraphData pair[2];
    for (const Bucket& bucket : std::as_const(buckets)) {
        const int n = pointsOf(bucket, pair);
        for (int i = 0; i < n; ++i)
            points.append(pair[i]);
    }
    data->set(points, true);
    openPoints = buckets.isEmpty() ? 0 : pointsOf(buckets.last(), pair);
}

void PlotEnvelope::syncOpenBucket()
{
    QCPGraphData points[2];
    const int n = pointsOf(buckets.last(), points);
    // A bucket's point count only grows (one to two); the new point goes at
    // the end, where the newest key keeps the container sorted, and then the
    // bucket's points are rewritten in place, in time order.
    for (int i = openPoints; i < n; ++i)
        data->add(points[n - 1]);
    openPoints = std::max(openPoints, n);
    QCPGraphDataContainer::iterator it = data->end() - openPoints;
    for (int i = 0; i < openPoints; ++i, ++it)
        *it = points[std::min(i, n - 1)];
}
