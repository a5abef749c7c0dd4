#ifndef CUSTOMPARAMETEREDIT_H
#define CUSTOMPARAMETEREDIT_H

#include <QDialog>

class Kestrovaine;

// The custom parameter editor: any register can be edited from here. The main
// window creates it once and only shows it again.
//
// Placeholder: the dialog has no content yet; the full editor replaces this
// file. The interface the main window relies on (constructor, read(),
// write(), finished(int)) is final.
class CustomParameterEdit : public QDialog
{
    Q_OBJECT

public:
    CustomParameterEdit(Kestrovaine* device, QWidget* parent);
    ~CustomParameterEdit() override;

signals:
    void write();
    void read();

private:
    Kestrovaine* m_device;
};

#endif // CUSTOMPARAMETEREDIT_H
