#pragma once

#include <QDialog>

// The About window: program name, release channel and version.
class AboutProgramWindow : public QDialog
{
    Q_OBJECT
public:
    explicit AboutProgramWindow(QWidget *parent = nullptr);
};
