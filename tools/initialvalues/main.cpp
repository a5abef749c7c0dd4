// Writes resources/InitialValues.xml from initial_values.txt with the
// program's own exporter.
//
//   kv_initialvalues <table> <output.xml>     write the file
//   kv_initialvalues --check <table> <file>   compare, exit 1 when they differ

#include <QApplication>
#include <QFile>
#include <QTextStream>

#include "initialvaluestable.h"

int main(int argc, char* argv[])
{
    // Chooses the offscreen platform before QApplication is built, unless the caller set one, so
    // the tool runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream err(stderr);

    QStringList args = app.arguments().mid(1);
    const bool checkOnly = !args.isEmpty() && args.first() == QStringLiteral("--check");
    if (checkOnly)
        args.removeFirst();
    if (args.size() != 2) {
        err << "usage: kv_initialvalues [--check] <table> <file.xml>\n";
        return 2;
    }

    QStringList problems;
    const QByteArray bytes = generateInitialValues(args.at(0), &problems);
    for (const QString& problem : problems)
        err << problem << "\n";
    // Any problem fails the run before the file is touched, even when bytes were produced; with
    // --check, nothing is compared then.
    if (!problems.isEmpty() || bytes.isEmpty())
        return 1;

    QFile file(args.at(1));
    if (checkOnly) {
        if (!file.open(QIODevice::ReadOnly)) {
            err << args.at(1) << ": " << file.errorString() << "\n";
            return 1;
        }
        // The comparison is byte for byte, so line ends and spacing count.
        if (file.readAll() != bytes) {
            err << args.at(1) << " does not match the table\n";
            return 1;
        }
        return 0;
    }
    // Flushing is checked as well, so a failure that appears only when buffered data reaches the
    // file is reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.flush()) {
        err << args.at(1) << ": " << file.errorString() << "\n";
        return 1;
    }
    return 0;
}
