#ifndef BITPARAMETERDISPLAY_H
#define BITPARAMETERDISPLAY_H

#include <QWidget>

class BitVector;
class Ui_BitParameterDisplay;

// One row of the custom parameter editor for one bit of a bit-vector
// register: a check box that sets or clears the bit. Every row of the same
// register follows every change of it; a shown state never travels back.
class BitParameterDisplay : public QWidget
{
    Q_OBJECT

public:
    BitParameterDisplay(BitVector* parameter, int bit, QWidget* parent);
    ~BitParameterDisplay() override;

public slots:
    // The check box's state changed (Qt::CheckState as int).
    void setValue(int state);
    // The register changed; the argument is not used.
    void setDisplay(double value);

private:
    Ui_BitParameterDisplay* ui;
    BitVector* m_parameter;
    int m_bit;
};

#endif // BITPARAMETERDISPLAY_H
