#include "dashboardtab.h"

#include <QPushButton>
#include <QTabWidget>

#include "dashboardplot.h"
#include "halltable.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

DashboardTab::DashboardTab(MainWindow* window)
    : QObject(window)
    , window(window)
    , ui(window->form())
{
    dashboardPlot = new DashboardPlot(window, window->linkEngine(), window->device(), ui->dashboardPlot);
    connect(ui->clearGraphsButton, &QPushButton::clicked, dashboardPlot, &DashboardPlot::clearGraphData);
    connect(ui->dashboardStartStopButton, &QPushButton::clicked, this, &DashboardTab::onGraphStartStopClicked);
    connect(ui->dashboardExportPlot, &QPushButton::clicked, dashboardPlot, &DashboardPlot::exportDashboardGraphData);
    connect(dashboardPlot, &DashboardPlot::startStopButtonText, this, &DashboardTab::setStartStopText);
    ui->dashboardStartStopButton->setText(MainWindow::tr("Start Graph"));
}

void DashboardTab::createHallTable()
{
    hallTable = new HallTable(window, ui->hallTableWidget, window->device());
}

bool DashboardTab::isCurrent() const
{
    return ui->tabWidget->currentIndex() == window->tabIndices().dashboard;
}

void DashboardTab::onGraphStartStopClicked()
{
    dashboardPlot->onGraphStartStopClicked();
}

void DashboardTab::setStartStopText(QString text)
{
    ui->dashboardStartStopButton->setText(text);
}
