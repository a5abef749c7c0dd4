#pragma once

#include <QDialog>

class PasDeviceLoader;
class XMLTranslator;

// The Load Defaults dialog. Not built yet: it says so and closes.
class DefaultImporter : public QDialog
{
    Q_OBJECT
public:
    DefaultImporter(QWidget *parent, XMLTranslator *translator, PasDeviceLoader *pasDevices);

private:
    XMLTranslator *translator;
    PasDeviceLoader *pasDevices;
};
