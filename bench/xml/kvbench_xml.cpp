// Times the import and export of a full technician parameter file (every
// register, access level 3 included: the compiled-in initial values).
//
//   kvbench_xml [rounds]     (default 50)

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

#include "kestrovaine.h"
#include "parameterfile.h"

namespace {

struct Figures
{
    double median = 0;
    double best = 0;
    double worst = 0;
};

Figures measure(int rounds, const std::function<void()>& work)
{
    std::vector<double> times;
    times.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

void report(QTextStream& out, const char* what, const Figures& f)
{
    out << qSetFieldWidth(44) << Qt::left << what << qSetFieldWidth(0)
        << QStringLiteral("median %1 ms   best %2 ms   worst %3 ms\n")
               .arg(f.median, 0, 'f', 3)
               .arg(f.best, 0, 'f', 3)
               .arg(f.worst, 0, 'f', 3);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 50;

    Kestrovaine device;
    ParameterFileReader reader(&device);
    ParameterFileWriter writer(&device);
    bool quiet = true;
    const auto importResource = [&] {
        QFile resource(QStringLiteral(":/InitialValues.xml"));
        if (!resource.open(QIODevice::ReadOnly | QIODevice::Text) || !reader.read(&resource, true))
            quiet = false;
    };
    importResource();

    QByteArray file;
    const Figures exportFigures = measure(rounds, [&] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        writer.write(&buffer, true, ParameterFile::ExportAll);
        file = buffer.data();
    });
    const int items = file.count("<SerializableParameter>");

    const Figures importFigures = measure(rounds, [&] {
        QBuffer buffer(&file);
        buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        if (!reader.read(&buffer, true))
            quiet = false;
    });
    const Figures resourceFigures = measure(rounds, importResource);
    const Figures checkFigures = measure(rounds, [&] {
        QBuffer buffer(&file);
        buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        ParameterFile::check(&buffer, nullptr);
    });

    out << "kvbench_xml: technician file of " << items << " registers, " << file.size() << " bytes, "
        << rounds << " rounds\n";
    report(out, "export (all registers, level 3)", exportFigures);
    report(out, "import (check + one application, from memory)", importFigures);
    report(out, "import \":/InitialValues.xml\" by path", resourceFigures);
    report(out, "of which: well-formedness check", checkFigures);
    if (!quiet) {
        out << "an import reported an error\n";
        return 1;
    }
    return 0;
}
