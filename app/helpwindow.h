#pragma once

#include <QDialog>

// The Help window. Its text is not written yet: it says so.
class HelpWindow : public QDialog
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);
};
