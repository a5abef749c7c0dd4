#ifndef SELECTPARAMETERS_H
#define SELECTPARAMETERS_H

#include <QDialog>
#include <QList>

#include <utility>

class Kestrovaine;
class QListWidgetItem;
class Ui_SelectParameters;

// The "Select Parameters" picker of the custom parameter editor: one line per
// register of the dictionary and per defined bit of every bit-vector
// register, sorted by name or by address and filtered by typing. Add or a
// double-click hands the choice back through selectedParameters and closes;
// the picker deletes itself when it closes in any way.
class SelectParameters : public QDialog
{
    Q_OBJECT

public:
    SelectParameters(Kestrovaine* device, QWidget* parent);
    ~SelectParameters() override;

    // Line texts: "<marks><name>, Addr: <address>" in name order,
    // "<address><marks>\t<name>" in address order.
    static QString nameOrderText(const QString& marks, const QString& name, int address);
    static QString addressOrderText(const QString& marks, const QString& name, int address);

    bool isSortedByName() const { return m_sortedByName; }

signals:
    // The chosen (address, bit) pairs, bit -1 for a whole register.
    void selectedParameters(QList<std::pair<int, int> > parameters);

public slots:
    void signalParametersAndClose();
    void parameterDoubleClicked(QListWidgetItem* item);
    void sort_by_address();
    void sort_by_name();
    // A text of two characters or more shows only the lines that contain it,
    // whatever the case; a shorter one shows every line.
    void searchParameters(const QString& text);

private:
    void fillByName();
    void fillByAddress();
    QString marksOf(int address) const;

    Ui_SelectParameters* ui;
    Kestrovaine* m_device;
    bool m_sortedByName = true;
};

#endif // SELECTPARAMETERS_H
