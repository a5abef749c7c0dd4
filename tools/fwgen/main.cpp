// kv_fwgen: writes firmware containers for tests (see fwgen.h).

#include "fwgen.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    QString set;
    QString out;
    for (int i = 0; i < args.size(); ++i) {
        // An option with no following value falls to the unknown-argument branch. A repeated
        // option keeps its last value.
        if (args.at(i) == QLatin1String("--set") && i + 1 < args.size()) {
            set = args.at(++i);
        } else if (args.at(i) == QLatin1String("--out") && i + 1 < args.size()) {
            out = args.at(++i);
        } else if (args.at(i) == QLatin1String("--help")) {
            // Help prints and returns at once, before any later arguments are read.
            QTextStream(stdout) << "Usage: kv_fwgen --set SET --out FOLDER\n"
                                   "Writes firmware containers of synthetic test images (not firmware of any\n"
                                   "controller). Sets: "
                                << fwgen::setNames().join(QStringLiteral(", ")) << "\n";
            return 0;
        } else {
            err << "kv_fwgen: unknown argument \"" << args.at(i) << "\" (try --help)\n";
            return 2;
        }
    }
    // Exits with 2 for usage errors, 1 when writing fails and 0 otherwise.
    if (set.isEmpty() || out.isEmpty()) {
        err << "kv_fwgen: --set and --out are needed (try --help)\n";
        return 2;
    }
    QString error;
    // writeSet fills error with the reason, such as an unknown set name.
    if (!fwgen::writeSet(set, out, &error)) {
        err << "kv_fwgen: " << error << "\n";
        return 1;
    }
    return 0;
}
