#ifndef ENUMPARAMETERDISPLAY_H
#define ENUMPARAMETERDISPLAY_H

#include <QWidget>

class EnumParameter;
class Ui_EnumParameterDisplay;

// One row of the custom parameter editor for an enumeration register: a combo
// box with one "[key]text" item per defined key.
//
// A value from the parameter is only shown (the box's signals are blocked),
// so it never travels back; a value that is no key leaves the box without a
// current item and stores nothing. A choice the parameter refuses is replaced
// by the value the parameter actually holds.
class EnumParameterDisplay : public QWidget
{
    Q_OBJECT

public:
    EnumParameterDisplay(EnumParameter* parameter, QWidget* parent);
    ~EnumParameterDisplay() override;

public slots:
    // The box's current index changed (the user's choice).
    void setValue(int index);
    // The parameter's display value changed.
    void setDisplay(double value);

private:
    Ui_EnumParameterDisplay* ui;
    EnumParameter* m_parameter;
};

#endif // ENUMPARAMETERDISPLAY_H
