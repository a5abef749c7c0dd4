// Shared set-up of the PAS Setup and Temperature tab tests: a working folder
// and application-data folder of their own, a closer for unexpected boxes,
// and a main window connected to a simulated controller.
#ifndef TABSTESTSUPPORT_H
#define TABSTESTSUPPORT_H

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <memory>

#include "kestrovaine.h"
#include "ksim.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

namespace TabsTest {

// Closes every modal box that opens while it lives and keeps its title, so
// that an unexpected box fails the test instead of hanging it.
class ModalCloser
{
public:
    ModalCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this]() {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                titles << modal->windowTitle();
                modal->close();
            }
        });
        m_timer.start(50);
    }

    QStringList titles;

private:
    QTimer m_timer;
};

// A temporary working folder (the settings file lives below it) and
// application-data folder for one test function.
class Sandbox
{
public:
    Sandbox()
    {
        m_previous = QDir::currentPath();
        if (m_dir.isValid())
            QDir::setCurrent(m_dir.path());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("share")).toLocal8Bit());
        qputenv("KESTROVAINE_EXTRA_PORTS", QByteArray());
    }
    ~Sandbox() { QDir::setCurrent(m_previous); }

    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Starts the simulator on a pty below the sandbox with the default image.
inline bool startSimulator(ksim::Simulator& sim, const Sandbox& box, QString* port)
{
    *port = box.filePath(QStringLiteral("ttyKV"));
    std::string error;
    if (!sim.start(port->toStdString(), &error)) {
        qWarning("%s", error.c_str());
        return false;
    }
    const QString profile = qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tools/ksim/profiles/default.txt");
    if (!sim.loadProfile(profile.toStdString(), &error)) {
        qWarning("%s", error.c_str());
        return false;
    }
    qputenv("KESTROVAINE_EXTRA_PORTS", port->toLocal8Bit());
    return true;
}

// Chooses the simulator's port and starts the connection monitor; true once
// the first read-all has validated the model and its follow-up steps ran.
inline bool connectWindow(MainWindow& window, const QString& port)
{
    const int index = window.portSelector()->findText(port);
    if (index <= 0)
        return false;
    window.portSelector()->setCurrentIndex(index);
    window.initControllerConnectionMonitor();
    if (!QTest::qWaitFor([&] { return window.device()->isValid(); }, 30000))
        return false;
    if (!QTest::qWaitFor([&] { return window.form()->saveParamsBasic->isEnabled(); }, 10000))
        return false;
    // Corrections of a first read-all run once it has ended.
    QCoreApplication::processEvents();
    return true;
}

} // namespace TabsTest

#endif // TABSTESTSUPPORT_H
