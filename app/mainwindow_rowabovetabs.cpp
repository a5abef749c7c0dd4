// The row above the tabs (logo, port box with its label, status line), its
// placement on resize, and the widening for high-density screens.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QDebug>
#include <QFontDatabase>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>

#include "kestrovainecom.h"
#include "pathcombobox.h"

namespace {

const char* const PORT_HELP_TEXT =
    "<p>You must select the communications port that is associated with the cable that is plugged "
    "into the Kestrovaine.</p><p>The software automatically scans for available COM ports, so if you "
    "are not sure you can unplug and then replug your USB->TTL Serial cable to see that a new COM port "
    "shows up in the dropdown menu, and then select this port.</p><p>If you do not see any COM ports "
    "show up, make sure you have the appropriate FTDI VCP drivers installed on your machine (see "
    "<a href='https://ftdichip.com/drivers/vcp-drivers/'>https://ftdichip.com/drivers/vcp-drivers/</a>)</p>";

// The port box grows with its longest port name between these widths; a
// longer name is shown elided in the middle.
constexpr int PORT_BOX_MIN_WIDTH = 100;
constexpr int PORT_BOX_MAX_WIDTH = 260;

} // namespace

void MainWindow::buildRowAboveTabs()
{
    logoLabel = new QLabel(this);
    const QPixmap logoPixmap(QStringLiteral(":/vesk_logo_revised.png"));
    if (logoPixmap.isNull())
        qDebug() << "nullptr logo pixmap! Bad resource?";
    else
        logoLabel->setPixmap(logoPixmap);
    logoLabel->resize(logoLabel->sizeHint());
    logoLabel->show();

    const QString portHelp = QString::fromLatin1(PORT_HELP_TEXT);
    auto* pathBox = new PathComboBox(this);
    pathBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    pathBox->setMinimumWidth(PORT_BOX_MIN_WIDTH);
    pathBox->setMaximumWidth(PORT_BOX_MAX_WIDTH);
    // The tooltip names the whole port before the help.
    pathBox->setHelpToolTip(portHelp);
    // A box that grew or shrank with its ports is placed again.
    connect(pathBox, &PathComboBox::resized, this, &MainWindow::emitResizeEvent);
    portBox = pathBox;
    portBox->show();

    portLabel = new QLabel(tr("Serial Port:"), this);
    portLabel->setToolTip(portHelp);
    portLabel->resize(portLabel->sizeHint());
    portLabel->show();

    const int monoId = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationMono-Regular.ttf"));
    const QStringList monoFamilies = monoId >= 0 ? QFontDatabase::applicationFontFamilies(monoId) : QStringList();
    monoFont = ui->replyText->document()->defaultFont();
    monoFont.setFamily(monoFamilies.isEmpty() ? QString() : monoFamilies.first());

    statusLabel = new StatusLabel(this);
    statusLabel->setFont(QFont(QStringLiteral("Liberation Sans"), 13));
    statusLabel->setText(QStringLiteral("V4 Mirovander Dualport is connected"));
    statusLabel->resize(statusLabel->sizeHint());
    statusLabel->setText(QString());
    // A text wider than the label has room for gets the row placed again,
    // which makes room for it where the window allows; what still does not
    // fit is shown elided, whole in the label's tooltip.
    connect(statusLabel, &StatusLabel::textSet, this, [this]() {
        if (statusLabel->wholeTextWidth() > statusLabel->width())
            emitResizeEvent();
    });
    statusLabel->show();
}

void MainWindow::format_baud_label(bool standard)
{
    if (standard) {
        baudAlert = false;
        portLabel->setToolTip(QString::fromLatin1(PORT_HELP_TEXT));
        portLabel->setStyleSheet(QStringLiteral("QLabel {color: black;}"));
    } else {
        baudAlert = true;
        portLabel->setToolTip(
            QStringLiteral("<p>The software is currently configured to use a non-standard (")
            + QString::number(link->getBaud())
            + QStringLiteral(" bits/s) baudrate on the serial port.</p><p>If this was done deliberately to "
                             "communicate with a controller that has been set to a different baudrate then "
                             "that is no problem.</p><p>Otherwise it it should be set back to the default of "
                             "115200 bit/s from File->Preferences->Communication Speed in order to communicate "
                             "with stock controllers.</p>"));
        portLabel->setStyleSheet(QStringLiteral("QLabel {color: red;}"));
    }
    emitResizeEvent();
    emitResizeEvent();
}

double MainWindow::highDpiWidthFactor(double dpi)
{
    if (dpi > 120)
        return 1.5;
    if (dpi > 96)
        return 1.3;
    return 1.0;
}

int MainWindow::highDpiWidth(int width, double dpi)
{
    return static_cast<int>(highDpiWidthFactor(dpi) * width);
}

void MainWindow::emitResizeEvent()
{
    resizeEvent(nullptr);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    if (event)
        QMainWindow::resizeEvent(event);
    if (!ui || !portBox || !portLabel || !logoLabel || !statusLabel)
        return;

    // The room the status texts need: the widest text seen so far, and at
    // least the label's width at start.
    static int maxCommMessageWidth = 0;
    maxCommMessageWidth = qMax(maxCommMessageWidth, qMax(statusLabel->width(), statusLabel->wholeTextWidth()));

    const QRect tabBarGeometry = ui->tabWidget->tabBar()->geometry();
    const int needed = tabBarGeometry.width() + maxCommMessageWidth + 25 + portBox->width() + portLabel->width()
                       + logoLabel->width();

    const QRect tabGeometry = ui->tabWidget->geometry();
    const int boxWidth = portBox->geometry().width();
    const int boxHeight = portBox->geometry().height();
    const QRect menuGeometry = menuBar()->geometry();
    const int top = menuGeometry.y() + menuGeometry.height() - 1 + 4;
    const int labelWidth = portLabel->geometry().width();
    const int logoWidth = logoLabel->geometry().width();

    // Too narrow for the tab bar, the status text and the port box in one
    // row: the tabs move down and the status text goes left of the port label.
    const bool ownRow = centralWidget()->geometry().width() < needed;
    const int spacerHeight = ownRow ? boxHeight + 1 : 0;

    const int right = tabGeometry.x() + tabGeometry.width();
    logoLabel->move(right - logoWidth, top);
    portBox->move(right - boxWidth - logoWidth, top);

    const int labelX = right - boxWidth - logoWidth - labelWidth - 5;
    if (baudAlert && !isConnected) {
        portLabel->setText(QStringLiteral("Serial Port:\nAlert: ") + QString::number(link->getBaud())
                           + QStringLiteral(" baud"));
        portLabel->resize(portLabel->sizeHint());
        portLabel->move(labelX, top + boxHeight / 4 - 5);
    } else {
        portLabel->setText(tr("Serial Port:"));
        portLabel->resize(portLabel->sizeHint());
        portLabel->move(labelX, top + boxHeight / 4);
    }

    ui->spacer_aboveTabs->changeSize(0, spacerHeight, QSizePolicy::Minimum, QSizePolicy::Minimum);
    ui->layout_aboveTabs->invalidate();

    // Placed from the port label's position set just above, never from where
    // it stood before this pass. In its own row the label ends 5 pixels left
    // of the port label and starts no further left than the window's edge.
    const int portLabelLeft = portLabel->geometry().left();
    const int statusWidth = ownRow ? qMin(maxCommMessageWidth, qMax(0, portLabelLeft - 5)) : maxCommMessageWidth;
    const int statusX = ownRow ? qMax(0, portLabelLeft - statusWidth - 5) : tabBarGeometry.width() + 20;
    statusLabel->resize(statusWidth, statusLabel->height());
    statusLabel->move(statusX, top + boxHeight / 4);
}
