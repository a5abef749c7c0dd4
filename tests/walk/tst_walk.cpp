// The random walk through the window (walker.h), one row per seed.
//
// Without settings it walks the seeds the build names (KV_WALK_SEEDS, each
// KV_WALK_CI_STEPS steps); the environment replays or extends a walk:
//   KV_WALK_SEED=S    walk seed S only
//   KV_WALK_STEPS=N   N steps (a finding's report gives the seed and the
//                     number of steps that replay it)
//   KV_WALK_VERBOSE=1 print each step as it starts, and a finding's report
//                     with the requests of the step that failed
//   KV_WALK_DRAW_ONLY=1 list the steps the seed draws, without doing them
//   KV_WALK_SECONDS=T the walk's time (default: 15 s a step and 2 minutes);
//                     past it the walk stops before its next step, saying so
//   KV_WALK_WITHOUT=A,B  leave out the steps that start with A or B (such as
//                     "swap twin"): the walk looks past a finding it keeps
//                     making (the seed then draws other steps)

#include <QApplication>
#include <QTest>

#include <algorithm>

#include "walker.h"

class TstWalk : public QObject
{
    Q_OBJECT

private slots:
    // A walk closes its window and opens another: the first close must not
    // end the application's event loops.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void walk_data();
    void walk();
};

void TstWalk::walk_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    int steps = KV_WALK_CI_STEPS;
    if (qEnvironmentVariableIsSet("KV_WALK_STEPS"))
        steps = qEnvironmentVariableIntValue("KV_WALK_STEPS");
    if (qEnvironmentVariableIsSet("KV_WALK_SEED")) {
        const quint32 seed = qEnvironmentVariable("KV_WALK_SEED").toUInt();
        QTest::addRow("seed%u", seed) << seed << steps;
        return;
    }
    for (const QString& text : QStringLiteral(KV_WALK_SEEDS).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const quint32 seed = text.toUInt();
        QTest::addRow("seed%u", seed) << seed << steps;
    }
}

void TstWalk::walk()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    walk::Walker walker(seed, steps);
    QString error;
    QVERIFY2(walker.setUp(&error), qPrintable(error));
    const bool clean = walker.run();
    const QString report = walker.report();
    qInfo("%s", qPrintable(report));
    QVERIFY2(clean, qPrintable(report));
}

int main(int argc, char** argv)
{
    // QtTest's own limit on a test function (a walk of one seed) comes
    // after the walk's: a walk that outruns its time stops and says why,
    // rather than being ended with a stack trace.
    int longest = KV_WALK_CI_STEPS;
    if (qEnvironmentVariableIsSet("KV_WALK_STEPS"))
        longest = std::max(longest, qEnvironmentVariableIntValue("KV_WALK_STEPS"));
    const qint64 limitMs = walk::Walker::budgetMs(longest) + 2 * walk::Walker::STEP_LIMIT_MS;
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(limitMs));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstWalk test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_walk.moc"
