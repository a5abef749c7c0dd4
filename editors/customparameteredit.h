#ifndef CUSTOMPARAMETEREDIT_H
#define CUSTOMPARAMETEREDIT_H

#include <QDialog>
#include <QList>

#include <functional>
#include <utility>

class DraggableTooltipManager;
class Kestrovaine;
class Parameter;
class Ui_CustomParameterEdit;

// The "Custom Parameter Edit" dialog: any register, or any bit of a bit-vector
// register, picked from the dictionary with "+" is edited here as one row,
// whatever tab it belongs to. Save and Read ask the main window for a
// write-all of every unsaved value and a read-all; the editor itself sends
// nothing to the controller.
//
// The main window makes it once; hiding and showing keep its rows, legend and
// Save button state.
class CustomParameterEdit : public QDialog
{
    Q_OBJECT

public:
    CustomParameterEdit(Kestrovaine* device, QWidget* parent);
    ~CustomParameterEdit() override;

    void addParameter(Parameter* parameter);
    void addEnumParameter(Parameter* parameter);
    void addBitParameter(Parameter* parameter, int bit);
    // Shows the legend labels of the level-3 and dependent marks exactly
    // while some row carries them.
    void check_for_level_3_and_dependent();

    // Keys of the rows, in the order they were added.
    QList<int> numericRows() const { return m_numeric; }
    QList<int> enumRows() const { return m_enums; }
    QList<std::pair<int, int> > bitRows() const { return m_bits; }
    DraggableTooltipManager* tooltipManager() const { return m_tooltips; }

signals:
    // Save: write every unsaved value. Read: read everything back.
    void read();
    void write();

public slots:
    // Done: hides the dialog with result 1, as accepting does.
    void closeEditor();
    // "+": opens a new parameter picker.
    void showParameters();
    void addSelectedParameters(QList<std::pair<int, int> > parameters);
    void removeParameter(int address);
    void removeEnumParameter(int address);
    void removeBitParameter(int address, int bit);

private:
    // Puts the row with its remove button above the trailing spacer.
    void insertRow(QWidget* row, const std::function<void()>& remove);

    Ui_CustomParameterEdit* ui;
    Kestrovaine* m_device;
    QList<int> m_numeric;
    QList<int> m_enums;
    QList<std::pair<int, int> > m_bits;
    DraggableTooltipManager* m_tooltips;
};

#endif // CUSTOMPARAMETEREDIT_H
