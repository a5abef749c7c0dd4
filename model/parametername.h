#ifndef KV_PARAMETERNAME_H
#define KV_PARAMETERNAME_H

#include <QListWidgetItem>
#include <QString>

class QListWidget;

// A list entry standing for one register (bit -1) or one bit of a register.
class ParameterName : public QListWidgetItem
{
public:
    ParameterName(QString text, int address, int bit, QListWidget* list = nullptr);
    ~ParameterName() override;

    int getAddress() const;
    int getBit() const;

private:
    int m_address;
    int m_bit;
};

#endif // KV_PARAMETERNAME_H
