#ifndef PARAMETERDISPLAY_H
#define PARAMETERDISPLAY_H

#include <QWidget>

class Parameter;
class Ui_ParameterDisplay;

// One row of the custom parameter editor for a numeric register: address,
// name with its marks, and a spin box bound both ways to the parameter.
//
// The row keeps no value of its own. An edit goes into the parameter at
// once; every change of the parameter comes back through displayChanged and
// is only shown (the box's signals are blocked meanwhile), so showing a
// value never writes it. The box's range holds every display value the
// register can take, so a shown value is never clamped.
class ParameterDisplay : public QWidget
{
    Q_OBJECT

public:
    ParameterDisplay(Parameter* parameter, QWidget* parent);
    ~ParameterDisplay() override;

private:
    Ui_ParameterDisplay* ui;
};

#endif // PARAMETERDISPLAY_H
