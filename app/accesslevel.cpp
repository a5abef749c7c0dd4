#include "accesslevel.h"

#include <QAction>

#include "mainwindow.h"
#include "ui_mainwindow.h"

AccessLevel::AccessLevel(MainWindow* window)
    : QObject(window)
    , ui(window->form())
{
    ui->factory_Mode->setChecked(false);
}

bool AccessLevel::isFactoryMode() const
{
    return ui->factory_Mode->isChecked();
}
