#pragma once

#include <QDialog>
#include <QString>

// The Load Defaults dialog. Not built yet: it says so and closes.
//
// The dialog applies nothing itself: it asks for a parameter file to be
// applied with importFile(path) and reports new default files with
// dataDownloaded(); the main window connects both (to XMLTranslator's
// importFromXML(QString) and to the pedal-sensor preset list).
class DefaultImporter : public QDialog
{
    Q_OBJECT
public:
    explicit DefaultImporter(QWidget *parent);

signals:
    void importFile(const QString &path);
    void dataDownloaded();
};
