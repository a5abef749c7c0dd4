#ifndef LISTUNSAVEDPARAMS_H
#define LISTUNSAVEDPARAMS_H

#include <QDialog>

class Kestrovaine;
class Parameter;
class Ui_ListUnsavedParams;

// "List of All Unsaved Parameters": a monospaced listing, one line per
// register changed in the program but not yet written to the controller,
// with the value last exchanged with the controller, an arrow and the
// current value. A snapshot taken when the dialog is built; it changes
// nothing.
class ListUnsavedParams : public QDialog
{
    Q_OBJECT

public:
    ListUnsavedParams(Kestrovaine* device, QWidget* parent);
    ~ListUnsavedParams() override;

    // One line of the listing: address (with "³" for level 3) in 6 columns,
    // name in 35 columns (48 for a name of 35 characters or more), the saved
    // value in 6, "  --->  ", the current value in 6, then the units. Each
    // value is shown in the scale it was set in: the controller's value in
    // the scale that the controller's own values give it, the current value
    // in the current scale.
    static QString unsavedLine(const Kestrovaine* device, int address);

private:
    Ui_ListUnsavedParams* ui;
    Kestrovaine* m_device;
};

#endif // LISTUNSAVEDPARAMS_H
