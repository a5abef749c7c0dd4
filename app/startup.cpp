#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QPalette>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "consoleoutput.h"
#include "mainwindow.h"
#include "startup.h"

// The one command-line parser of the run; never freed.
QCommandLineParser* parser = nullptr;

QList<QCommandLineOption> programOptions()
{
    return {
        QCommandLineOption({ QStringLiteral("a"), QStringLiteral("addr") }, QStringLiteral("Address of parameter"),
                           QStringLiteral("address"), QString()),
        QCommandLineOption({ QStringLiteral("w"), QStringLiteral("write") }, QStringLiteral("Write value given"),
                           QStringLiteral("value"), QString()),
        QCommandLineOption({ QStringLiteral("s"), QStringLiteral("serial") }, QStringLiteral("Serial port to use"),
                           QStringLiteral("serial"), QString()),
        QCommandLineOption({ QStringLiteral("b"), QStringLiteral("baud") }, QStringLiteral("Baud rate"),
                           QStringLiteral("baud"), QString()),
        QCommandLineOption({ QStringLiteral("r"), QStringLiteral("read") }, QStringLiteral("Read from controller")),
        QCommandLineOption(QStringLiteral("i"), QStringLiteral("Run program in interactive mode")),
        QCommandLineOption({ QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show commandline help")),
    };
}

namespace {

void addOptions(QCommandLineParser& p)
{
    for (const QCommandLineOption& option : programOptions())
        p.addOption(option);
}

bool anyProgramOptionSet(const QCommandLineParser& parsed)
{
    const QList<QCommandLineOption> options = programOptions();
    return std::any_of(options.cbegin(), options.cend(),
                       [&parsed](const QCommandLineOption& option) { return parsed.isSet(option); });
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
// would reach the program's parser), all but the last two with a value.
const char* const X11_OPTIONS[] = { "display", "geometry", "title", "icon",   "name",
                                    "visual",  "ncols",    "cmap",  "nograb", "dograb" };
const char* const X11_FLAG_OPTIONS[] = { "nograb", "dograb" };
// Qt's options that take a value as the next argument.
const char* const QT_VALUE_OPTIONS[] = { "platform",        "platformpluginpath", "platformtheme", "plugin",
                                         "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
                                         "style",           "stylesheet" };

bool listed(const QString& name, const char* const* begin, const char* const* end)
{
    return std::any_of(begin, end, [&name](const char* option) { return name == QLatin1String(option); });
}

// The name of an argument written as an option ("-name" or "--name", as Qt
// takes its own), else an empty text.
QString optionName(const QString& argument)
{
    if (argument.startsWith(QLatin1String("--")))
        return argument.mid(2);
    if (argument.startsWith(QLatin1Char('-')))
        return argument.mid(1);
    return QString();
}

bool isX11Option(const QString& name)
{
    return listed(name, std::begin(X11_OPTIONS), std::end(X11_OPTIONS));
}

bool takesValue(const QString& name)
{
    return listed(name, std::begin(QT_VALUE_OPTIONS), std::end(QT_VALUE_OPTIONS))
           || (isX11Option(name) && !listed(name, std::begin(X11_FLAG_OPTIONS), std::end(X11_FLAG_OPTIONS)));
}

// Qt's own options as the application takes them, also written
// "-name=value" (-style=fusion).
bool isQtOption(const QString& name)
{
    return listed(name.section(QLatin1Char('='), 0, 0), std::begin(QT_OPTIONS), std::end(QT_OPTIONS));
}

// The arguments without the options that belongs() names and their values.
QStringList withoutOptions(const QStringList& arguments, bool (*belongs)(const QString& name))
{
    QStringList kept;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString name = i > 0 ? optionName(arguments.at(i)) : QString();
        if (!name.isEmpty() && belongs(name)) {
            if (takesValue(name))
                ++i;
            continue;
        }
        kept << arguments.at(i);
    }
    return kept;
}

enum class StartKind {
    Windowless,  // certainly no window: the command-line mode, the usage line, a refused command line
    Open,        // the window, also with Qt's own options
};

// Judged before the application object exists, from the raw arguments less
// the X11 platform's options, where Qt's own options are still present: the
// program's parser will see them without those, which the application takes
// out with their values (read with them, -style would be -s with the value
// "tyle"). A command line that parser refuses (an unknown option, a missing
// value) shows no window either.
StartKind rawStartKind(const QStringList& rawArguments)
{
    QCommandLineParser program;
    addOptions(program);
    return !program.parse(withoutOptions(rawArguments, isQtOption)) || anyProgramOptionSet(program)
               ? StartKind::Windowless
               : StartKind::Open;
}

// Qt's style and style sheet options ("-style NAME", "-style=NAME",
// "-stylesheet FILE", with one dash or two).
bool isStyleOption(const QString& name)
{
    const QString option = name.section(QLatin1Char('='), 0, 0);
    return option == QLatin1String("style") || option == QLatin1String("stylesheet");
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

// The program's name as the option parser puts it before its messages.
QString programName(const QStringList& rawArguments)
{
    const QString path = rawArguments.isEmpty() ? QString() : rawArguments.first();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// An argument that is an option of the program (also several of its short
// ones written together, or one with its value attached: "-ri", "-a73") or
// one of Qt's.
bool isKnownOption(const QString& argument)
{
    const QString name = optionName(argument);
    if (name.isEmpty())
        return false;
    if (isQtOption(name) || isX11Option(name))
        return true;
    const bool singleDash = !argument.startsWith(QLatin1String("--"));
    for (const QCommandLineOption& option : programOptions()) {
        for (const QString& optionName : option.names()) {
            // After a single dash the program's parser reads a short
            // option's name from the first letter on.
            if (name == optionName || (singleDash && optionName.size() == 1 && name.startsWith(optionName)))
                return true;
        }
    }
    return false;
}

// One of Qt's options that takes a value, given without one: last, where Qt
// would leave it to the program's parser, which reads "-style" as -s with
// the value "tyle" (or take it away without a word, as "-platform"), or
// followed by an option, which Qt would take as its value ("-style -i" asks
// for the style "-i" and takes -i away from the program).
QString qtOptionWithoutValue(const QStringList& rawArguments)
{
    for (int i = 1; i < rawArguments.size(); ++i) {
        if (!takesValue(optionName(rawArguments.at(i))))
            continue;
        if (i + 1 == rawArguments.size() || isKnownOption(rawArguments.at(i + 1)))
            return rawArguments.at(i);
        ++i;
    }
    return QString();
}

// A short option of the program's written with two dashes ("--a"): the
// option parser would take it as -a, but no usage line names that spelling.
// The first such argument before "--", or an empty text.
QString doubleDashShortOption(const QStringList& arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(QLatin1String("--")))
            continue;
        const QString name = argument.mid(2).section(QLatin1Char('='), 0, 0);
        for (const QCommandLineOption& option : programOptions()) {
            if (name.size() == 1 && option.names().first() == name)
                return argument;
        }
    }
    return QString();
}

// Qt's -stylesheet (or --stylesheet, also written "=FILE"): where it is, and
// the file it names.
struct StyleSheetOption {
    int index = -1;
    bool valueAttached = false;
    QString file;
};

StyleSheetOption styleSheetOption(const QStringList& arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString name = optionName(arguments.at(i));
        if (name == QLatin1String("stylesheet") && i + 1 < arguments.size())
            return { i, false, arguments.at(i + 1) };
        if (name.startsWith(QLatin1String("stylesheet=")))
            return { i, true, name.mid(11) };
        if (takesValue(name))
            ++i;
    }
    return {};
}

// While the application object starts its platform: the platform's
// warnings are held back, and a platform that cannot start (no display, one
// that cannot be reached) ends the program with one line and status 1
// instead of Qt's abort.
struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};
QtMessageHandler outerHandler = nullptr;
QList<HeldMessage>* heldMessages = nullptr;
// What could not be done, after the program's name.
QString failurePrefix;
bool displayNamed = false;

// Why the platform could not start, as far as its warnings tell.
QString platformFailure()
{
    for (const HeldMessage& held : *heldMessages) {
        const QString text = held.text.trimmed();
        const int at = text.indexOf(QLatin1String("could not connect to display "));
        if (at >= 0 && text.size() > at + 29)
            return text.mid(at);
    }
    if (!displayNamed)
        return QStringLiteral("no display is set (DISPLAY or WAYLAND_DISPLAY); the command-line mode (-i) needs "
                              "none");
    for (const HeldMessage& held : *heldMessages) {
        if (!held.text.trimmed().isEmpty())
            return held.text.trimmed().section(QLatin1Char('\n'), 0, 0);
    }
    return QStringLiteral("its Qt platform plugin could not be started");
}

void platformStartHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray category(context.category ? context.category : "");
    if (type == QtFatalMsg) {
        printErrorLine(failurePrefix + platformFailure());
        std::fflush(stdout);
        std::_Exit(1);
    }
    if (category.startsWith("qt.qpa")) {
        heldMessages->append({ type, QByteArray(context.file), context.line, QByteArray(context.function), category,
                               message });
        return;
    }
    if (outerHandler)
        outerHandler(type, context, message);
}

void startPlatformWatch(const QStringList& rawArguments, bool windowless)
{
    // A run without a window reaches this only on a platform that -platform
    // names.
    failurePrefix = programName(rawArguments)
                    + (windowless ? QStringLiteral(": Cannot start the platform: ")
                                  : QStringLiteral(": Cannot show the window: "));
    displayNamed = displayAvailable();
    for (const char* option : { "-display", "--display", "-platform", "--platform" })
        displayNamed = displayNamed || rawArguments.contains(QLatin1String(option));
    heldMessages = new QList<HeldMessage>();
    outerHandler = qInstallMessageHandler(platformStartHandler);
}

// The platform started: its warnings go out as they would have.
void endPlatformWatch()
{
    qInstallMessageHandler(outerHandler);
    for (const HeldMessage& held : *heldMessages) {
        const QMessageLogContext context(held.file.isEmpty() ? nullptr : held.file.constData(), held.line,
                                         held.function.isEmpty() ? nullptr : held.function.constData(),
                                         held.category.constData());
        qt_message_output(held.type, context, held.text);
    }
    delete heldMessages;
    heldMessages = nullptr;
}

// The command-line mode prints one line. Qt's notice that XDG_RUNTIME_DIR
// is not set (given as the platform starts, before anything of the program's,
// and again later) says nothing about the request: it is left out there.
QtMessageHandler handlerBeforeQuietRuntimeNotice = nullptr;

void quietRuntimeNoticeHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    // Qt gives its default handler when none was installed before.
    if (handlerBeforeQuietRuntimeNotice)
        handlerBeforeQuietRuntimeNotice(type, context, message);
}

} // namespace

int runKestrovaineSuite(int argc, char* argv[])
{
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    const QString valueless = qtOptionWithoutValue(rawArguments);
    if (!valueless.isEmpty()) {
        printErrorLine(programName(rawArguments) + QStringLiteral(": Missing value after '") + valueless
                       + QStringLiteral("'."));
        return 1;
    }
    // A run that shows no window never needs a display: it uses Qt's
    // offscreen platform whatever the environment names (no display, one that
    // cannot be reached, another platform), and the X11 platform's options
    // given to it are left out, as that platform would take them out. Any
    // other run shows the window, with or without Qt's own options (-style,
    // -reverse, -qdebug, ...): on the platform the environment names, never
    // offscreen, where it would be invisible and run until killed; without a
    // display the start ends at once with one line.
    const QStringList withoutX11 = withoutOptions(rawArguments, isX11Option);
    const StartKind startKind = rawStartKind(withoutX11);
    int appArgc = argc;
    char** appArgv = argv;
    std::vector<QByteArray> keptBytes;
    std::vector<char*> keptArgv;
    QStringList kept = rawArguments;
    // A style sheet file the window start cannot read: Qt would say so twice
    // as the window is polished. It is left out of Qt's arguments, and the
    // program says so in one line once the window can be shown. (Whatever
    // it names, the program's own style sheet replaces it.)
    QString unreadableStyleSheet;
    if (startKind == StartKind::Windowless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // No window, no style to show it in: a style or a style sheet asked
        // for (that the program would replace by its own anyway) is left
        // out, so that Qt's warnings about it (a style sheet file it cannot
        // read) come before no line of the program's.
        qunsetenv("QT_STYLE_OVERRIDE");
        kept = withoutOptions(withoutX11, isStyleOption);
    } else if (const StyleSheetOption sheet = styleSheetOption(rawArguments); sheet.index > 0) {
        QFile file(sheet.file);
        if (!file.open(QIODevice::ReadOnly)) {
            unreadableStyleSheet = programName(rawArguments) + QStringLiteral(": Cannot read the style sheet \"")
                                   + sheet.file + QStringLiteral("\" given with -stylesheet (")
                                   + file.errorString() + QStringLiteral("): it is not used");
            kept.remove(sheet.index, sheet.valueAttached ? 1 : 2);
        }
    }
    if (kept.size() != rawArguments.size()) {
        for (const QString& argument : std::as_const(kept))
            keptBytes.push_back(argument.toLocal8Bit());
        for (QByteArray& bytes : keptBytes)
            keptArgv.push_back(bytes.data());
        keptArgv.push_back(nullptr);
        appArgc = static_cast<int>(keptBytes.size());
        appArgv = keptArgv.data();
    }

    if (startKind == StartKind::Windowless)
        handlerBeforeQuietRuntimeNotice = qInstallMessageHandler(quietRuntimeNoticeHandler);
    startPlatformWatch(rawArguments, startKind == StartKind::Windowless);
    QApplication app(appArgc, appArgv);
    endPlatformWatch();
    if (!unreadableStyleSheet.isEmpty())
        printErrorLine(unreadableStyleSheet);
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
    // "-help" is the single-dash spelling of --help, not -h with the
    // unknown options e, l and p written together.
    QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-help"))
            arguments[i] = QStringLiteral("--help");
    }
    // Refused as the parser refuses an option it does not know, before
    // anything else is judged.
    const QString doubleDash = doubleDashShortOption(arguments);
    if (!doubleDash.isEmpty()) {
        printErrorLine(programName(rawArguments) + QStringLiteral(": Unknown option '") + doubleDash
                       + QStringLiteral("' (a one-letter option takes one dash: -") + doubleDash.mid(2, 1)
                       + QStringLiteral(")."));
        return 1;
    }
    parser->process(arguments);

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

    // Every option but -i and -h (handled above) asks for the command-line
    // mode.
    for (const QCommandLineOption& option : programOptions()) {
        if (parser->isSet(option)) {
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
