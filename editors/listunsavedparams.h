#ifndef LISTUNSAVEDPARAMS_H
#define LISTUNSAVEDPARAMS_H

#include <QDialog>
#include <QString>
#include <QStringList>

class Kestrovaine;
class Parameter;
class Ui_ListUnsavedParams;

// "List of All Unsaved Parameters": a monospaced listing, one line per
// register changed in the program but not yet written to the controller,
// with the value last exchanged with the controller, an arrow and the
// current value. It follows what is unsaved while it is open (a read, a
// loss, another controller read and the edits set aside for the one
// before); it changes nothing.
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
    // The listing made again from what is unsaved now, where the user had
    // scrolled it to.
    void relist();
    // Lists again once the event loop turns: a read stores many registers
    // one after the other.
    void relistSoon();

    Ui_ListUnsavedParams* ui;
    Kestrovaine* m_device;
    bool m_relistPending = false;
    // The lines listed now.
    QStringList m_lines;
    // The monospaced family the listing is shown in.
    QString m_fontFamily;
};

#endif // LISTUNSAVEDPARAMS_H
