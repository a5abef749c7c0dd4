// Measures how long the device model takes to load both compiled-in register
// dictionaries (":/BOD.json" and ":/BOD_v6.json"), build every parameter and
// parse every formula. Usage: kvbench_devicemodel [runs]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "kestrovaine.h"
#include "parameter.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 20;
    if (argc > 1)
        runs = std::max(1, QByteArray(argv[1]).toInt());

    for (const char* path : {":/BOD.json", ":/BOD_v6.json"}) {
        if (!QFile::exists(QLatin1String(path)))
            std::printf("warning: %s is not compiled in; its part of the load is not measured\n", path);
    }

    std::vector<double> ms;
    int parameters = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        Kestrovaine model;
        const qint64 ns = timer.nsecsElapsed();
        parameters = model.getAllParameters().size();
        ms.push_back(ns / 1.0e6);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("device model construction, %d runs, %d active parameters\n", runs, parameters);
    std::printf("  min %.2f ms   median %.2f ms   max %.2f ms\n", ms.front(), median, ms.back());
    return 0;
}
