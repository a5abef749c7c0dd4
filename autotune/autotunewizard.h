#pragma once

#include <QDialog>

class Kestrovaine;
class KestrovaineCom;

// The motor autotune wizard. Not built yet: it says so and closes.
class AutotuneWizard : public QDialog
{
    Q_OBJECT
public:
    AutotuneWizard(Kestrovaine *device, KestrovaineCom *link, QWidget *parent = nullptr);

private:
    Kestrovaine *device;
    KestrovaineCom *link;
};
