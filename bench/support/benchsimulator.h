// Set-up shared by the benchmarks that time the program against the
// simulated controller.
#ifndef BENCHSIMULATOR_H
#define BENCHSIMULATOR_H

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include "ksim.h"

// Starts the simulator with the profile on a pty named portName in the
// working folder, and writes the folder's settings file, which is not a
// first run, so the program starts no download. The port's path, or an empty
// string once the reason is printed under the benchmark's name.
inline QString startBenchSimulator(const QTemporaryDir& workDir, ksim::Simulator& sim, const QString& portName,
                                   const char* profile, const char* bench)
{
    std::string error;
    const QString port = workDir.filePath(portName);
    if (!workDir.isValid() || !sim.loadProfile(profile, &error) || !sim.start(port.toStdString(), &error)) {
        std::fprintf(stderr, "%s: cannot start the simulated controller: %s\n", bench, error.c_str());
        return QString();
    }
    QDir(workDir.path()).mkpath(QStringLiteral("resources"));
    QFile settings(workDir.filePath(QStringLiteral("resources/preferences.ini")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write("[General]\nfirstRun=false\n");
    return port;
}

#endif // BENCHSIMULATOR_H
