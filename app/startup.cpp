#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDebug>
#include <QFontDatabase>
#include <QIcon>
#include <QPalette>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "consoleoutput.h"
#include "mainwindow.h"
#include "startup.h"

// The one command-line parser of the run; never freed.
QCommandLineParser* parser = nullptr;

namespace {

void addOptions(QCommandLineParser& p)
{
    p.addOption(QCommandLineOption({ QStringLiteral("a"), QStringLiteral("addr") },
                                   QStringLiteral("Address of parameter"), QStringLiteral("address"), QString()));
    p.addOption(QCommandLineOption({ QStringLiteral("w"), QStringLiteral("write") },
                                   QStringLiteral("Write value given"), QStringLiteral("value"), QString()));
    p.addOption(QCommandLineOption({ QStringLiteral("s"), QStringLiteral("serial") },
                                   QStringLiteral("Serial port to use"), QStringLiteral("serial"), QString()));
    p.addOption(QCommandLineOption({ QStringLiteral("b"), QStringLiteral("baud") }, QStringLiteral("Baud rate"),
                                   QStringLiteral("baud"), QString()));
    p.addOption(QCommandLineOption({ QStringLiteral("r"), QStringLiteral("read") },
                                   QStringLiteral("Read from controller")));
    p.addOption(QCommandLineOption(QStringLiteral("i"), QStringLiteral("Run program in interactive mode")));
    p.addOption(QCommandLineOption({ QStringLiteral("h"), QStringLiteral("help") },
                                   QStringLiteral("Show commandline help")));
}

bool anyProgramOptionSet(const QCommandLineParser& parsed)
{
    for (const char* name : { "i", "h", "a", "w", "s", "b", "r" }) {
        if (parsed.isSet(QString::fromLatin1(name)))
            return true;
    }
    return false;
}

// Only a plain start (no option at all that makes the program print and end,
// and no command-line mode) shows the window.
bool isWindowedStart(const QStringList& arguments)
{
    QCommandLineParser probe;
    addOptions(probe);
    return probe.parse(arguments) && !anyProgramOptionSet(probe);
}

// Qt's own options, which the application object takes out of the arguments
// on every platform ...
const char* const QT_OPTIONS[] = { "platform",     "platformpluginpath", "platformtheme", "plugin",
                                   "qmljsdebugger", "qwindowgeometry",   "qwindowicon",   "qwindowtitle",
                                   "reverse",      "session",            "style",         "stylesheet",
                                   "widgetcount",  "testability",        "qdebug",        "qdevel" };
// ... and those that only the X11 platform takes out (on another one they
// would reach the program's parser).
const char* const X11_OPTIONS[] = { "display", "geometry", "title", "icon",   "name",
                                    "visual",  "ncols",    "cmap",  "nograb", "dograb" };

bool listed(const QString& name, const char* const* begin, const char* const* end)
{
    return std::any_of(begin, end, [&name](const char* option) { return name == QLatin1String(option); });
}

enum class StartKind {
    Windowless,  // certainly no window: the command-line mode, the usage line, a refused command line
    Open,        // a window, perhaps, or what Qt's platform-dependent options make of it
};

// Judged before the application object exists, from the raw arguments, where
// Qt's own options are still present. Read as long options, each of those is
// one unknown name (and its value a stray word); read as the program's parser
// reads them, -style would be -s with the value "tyle".
StartKind rawStartKind(const QStringList& rawArguments)
{
    QCommandLineParser loose;
    addOptions(loose);
    loose.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    loose.parse(rawArguments);
    bool qtOptions = false;
    bool otherUnknown = false;
    for (const QString& name : loose.unknownOptionNames()) {
        if (listed(name, std::begin(X11_OPTIONS), std::end(X11_OPTIONS)))
            return StartKind::Open;
        if (listed(name, std::begin(QT_OPTIONS), std::end(QT_OPTIONS)))
            qtOptions = true;
        else
            otherUnknown = true;
    }
    if (qtOptions) {
        // An option Qt does not know either is refused by the program's
        // parser, or it is several of the program's own written together
        // (-ri): no window either way.
        return otherUnknown || anyProgramOptionSet(loose) ? StartKind::Windowless : StartKind::Open;
    }
    // Without Qt's options the program's parser sees these very arguments: a
    // command line it refuses (an unknown option, a missing value) shows no
    // window either.
    QCommandLineParser strict;
    addOptions(strict);
    return !strict.parse(rawArguments) || anyProgramOptionSet(strict) ? StartKind::Windowless : StartKind::Open;
}

bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void printAndExit(const QString& text, int status)
{
    printLine(text);
    std::exit(status);
}

} // namespace

int runKestrovaineSuite(int argc, char* argv[])
{
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    // A run that shows no window never needs a display: it uses Qt's
    // offscreen platform whatever the environment names (no display, one that
    // cannot be reached, another platform). Otherwise a run that may show no
    // window goes offscreen only where there is no display at all.
    const StartKind startKind = rawStartKind(rawArguments);
    if (startKind == StartKind::Windowless || (!isWindowedStart(rawArguments) && !displayAvailable()))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    // Judged again without Qt's own options (-platform, -style, ...), which
    // the application has taken out: a window started with one of them is
    // still a windowed start.
    const bool windowedStart = isWindowedStart(QCoreApplication::arguments());
    qputenv("QT_QPA_FONTDIR", (QCoreApplication::applicationDirPath() + QStringLiteral("/fonts")).toLocal8Bit());

    QString sansFamily;
    const int sansId = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationSans-Regular.ttf"));
    if (sansId >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(sansId);
        if (!families.isEmpty())
            sansFamily = families.first();
    }

    MainWindow window(nullptr, windowedStart);

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon_windows.ico")));

    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QApplication::setStyle(fusion);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QGuiApplication::styleHints()->setColorScheme(Qt::ColorScheme::Light);
#endif
    QApplication::setPalette(QApplication::style()->standardPalette());

    parser = new QCommandLineParser();
    addOptions(*parser);
    parser->process(app);

    const QString programPath = QString::fromLocal8Bit(argv[0]);
    if (parser->isSet(QStringLiteral("h"))) {
        printAndExit(QStringLiteral("usage: ") + programPath
                         + QStringLiteral(" -i(nteractive) -r(ead) -w(rite) \"value\" -a(ddr) \"address\" "
                                          "-b(aud) \"baudrate\" -s(erial) \" port name\" -h(elp)"),
                     0);
    }

    if (parser->isSet(QStringLiteral("i"))) {
        const int result = window.windowlessRun(parser);
        if (result < 0)
            return result;
        return app.exec();
    }

    for (const char* name : { "a", "w", "s", "r", "b" }) {
        if (parser->isSet(QString::fromLatin1(name))) {
            printAndExit(QStringLiteral("Error: -i(nteractive) argument mandatory for no particularly good reason "
                                        "when running ")
                             + programPath + QStringLiteral(" from the commandline."),
                         1);
        }
    }

    app.setStyleSheet(QStringLiteral("QToolTip { min-width: 600px; padding: 4px }  * { font-family: ")
                      + sansFamily + QStringLiteral(", sans-serif } "));

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const double dpi = screen->logicalDotsPerInch();
        if (dpi > 120)
            qDebug() << "DPI is higher than normal: at 150";
        else if (dpi > 96)
            qDebug() << "DPI is higher than normal: at 120";
        if (dpi > 96)
            window.resize(MainWindow::highDpiWidth(window.width(), dpi), window.height());
    }

    window.initControllerConnectionMonitor();
    window.initDraggableGraphs();
    window.show();
    window.emitResizeEvent();

    return app.exec();
}
