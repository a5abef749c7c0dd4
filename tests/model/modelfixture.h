#ifndef KV_TESTS_MODELFIXTURE_H
#define KV_TESTS_MODELFIXTURE_H

// Small helpers for the parameter model tests: a dictionary written from JSON
// text, the parameters built from it as the device model builds them, a
// recorder of parameter signals, and captures of standard output and of the
// debug log.

#include <cstdio>
#include <memory>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTemporaryFile>
#include <QtGlobal>

#include "bitvector.h"
#include "enumparameter.h"
#include "formulaparser.h"
#include "parameter.h"
#include "parameterdefinition.h"
#include "parameterlibrary.h"

// One register entry of a fixture dictionary: readable, saved, writeable
// unless told otherwise, named "R<address>", with the extra members given.
inline QByteArray reg(int address, const QByteArray& extra, bool writeable = true)
{
    const QByteArray a = QByteArray::number(address);
    QByteArray e = "\"" + a + "\": {\"name\": \"R" + a + "\", \"read\": true, \"write\": "
        + (writeable ? "true" : "false") + ", \"saved\": true";
    if (!extra.isEmpty())
        e += ", " + extra;
    return e + "}";
}

// Everything written to standard output (file descriptor 1) while it lives.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_file.open();
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }

    QString text()
    {
        restore();
        QFile in(m_file.fileName());
        in.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(in.readAll());
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// Every qDebug line while it lives.
class DebugCapture
{
public:
    DebugCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&DebugCapture::handler);
    }
    ~DebugCapture() { qInstallMessageHandler(m_previous); }

    QStringList lines() const { return s_lines; }
    QString text() const { return s_lines.join(QLatin1Char('\n')); }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        s_lines.append(message);
    }

    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// The dictionary of a JSON text and its parameters, with formulas parsed.
class ModelFixture
{
public:
    explicit ModelFixture(const QByteArray& json, bool parse = true)
    {
        m_file.open();
        m_file.write(json);
        m_file.flush();
        library = std::make_unique<ParameterLibrary>(m_file.fileName());
        const QMap<int, ParameterDefinition*> definitions = library->getAllDefinitions();
        for (auto it = definitions.constBegin(); it != definitions.constEnd(); ++it) {
            Parameter* p = nullptr;
            switch (it.value()->getType()) {
            case ParameterDefinition::TypeEnum:
                p = new EnumParameter(it.value());
                break;
            case ParameterDefinition::TypeBitVector:
                p = new BitVector(it.value());
                break;
            default:
                p = new Parameter(it.value());
                break;
            }
            parameters.insert(it.key(), p);
        }
        if (parse)
            parseAll();
    }

    ~ModelFixture() { qDeleteAll(parameters); }

    bool parseAll()
    {
        FormulaParser parser(parameters);
        return parser.parseAllFormulas();
    }

    Parameter* operator[](int address) const { return parameters.value(address); }

    std::unique_ptr<ParameterLibrary> library;
    QMap<int, Parameter*> parameters;

private:
    QTemporaryFile m_file;
};

// Records the signals of one parameter in the order they come.
class SignalRecorder
{
public:
    explicit SignalRecorder(Parameter* p)
    {
        m_connections << QObject::connect(p, &Parameter::valueSet, [this] {
            events << QStringLiteral("valueSet");
        });
        m_connections << QObject::connect(p, &Parameter::valueChanged, [this] {
            events << QStringLiteral("valueChanged");
        });
        m_connections << QObject::connect(p, &Parameter::displayChanged, [this](double v) {
            events << QStringLiteral("displayChanged(%1)").arg(v);
        });
    }
    ~SignalRecorder()
    {
        for (const auto& c : m_connections)
            QObject::disconnect(c);
    }

    QStringList events;

private:
    QList<QMetaObject::Connection> m_connections;
};

#endif // KV_TESTS_MODELFIXTURE_H
