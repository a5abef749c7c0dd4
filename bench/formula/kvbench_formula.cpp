// Measures how long the formula parser takes for long texts: chains of
// "1+" terms, nested parentheses, and a chain past the depth limit (refused).
// Target: time linear in the text's length, so the time per character stays
// about the same from the shortest text of a kind to the longest.
// Usage: kvbench_formula [runs]
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "formulaparser.h"

namespace {

struct Case
{
    const char* kind;
    int size;
    QString text;
};

QString chain(int terms)
{
    return QString(QStringLiteral("1+")).repeated(terms - 1) + QLatin1Char('1');
}

QString nested(int depth)
{
    return QString(QLatin1Char('(')).repeated(depth) + QStringLiteral("1+2") + QString(QLatin1Char(')')).repeated(depth);
}

// Median milliseconds of one parse: the text to its node tree, and the
// tree deleted again (wiring the tree into a Formula is not the parser's
// part and is left out).
double medianMillis(const QString& text, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        FormulaParser parser({});
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<FormulaNode> tree(parser.parseOneFormulaString(text));
        tree.reset();
        ms.push_back(timer.nsecsElapsed() / 1.0e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    if (argc > 1)
        runs = std::max(1, QByteArray(argv[1]).toInt());
    // The refusals of over-deep texts would flood the output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    const int limit = FormulaParser::MAX_FORMULA_DEPTH;
    const std::vector<Case> cases = {
        {"terms of 1+", 2000, chain(2000)},
        {"terms of 1+", 8000, chain(8000)},
        {"terms of 1+", limit, chain(limit)},
        {"nested parentheses", 16000, nested(16000)},
        {"nested parentheses", 160000, nested(160000)},
        {"terms past the depth limit (refused)", 100000, chain(100000)},
    };

    std::printf("formula parsing, median of %d runs; target: linear in length "
                "(ns per character about flat within a kind)\n", runs);
    const char* lastKind = "";
    double firstPerChar = 0.0;
    for (const Case& c : cases) {
        FormulaParser probe({});
        std::unique_ptr<FormulaNode> tree(probe.parseOneFormulaString(c.text));
        const bool accepted = static_cast<bool>(tree);
        tree.reset();
        const double ms = medianMillis(c.text, runs);
        const double perChar = ms * 1.0e6 / c.text.size();
        if (std::strcmp(c.kind, lastKind) != 0) {
            lastKind = c.kind;
            firstPerChar = perChar;
        }
        std::printf("  %-38s %7d: %9.3f ms  %7.1f ns/char  x%.2f of the shortest  %s\n", c.kind, c.size, ms,
                    perChar, perChar / firstPerChar, accepted ? "parsed" : "refused");
    }
    return 0;
}
