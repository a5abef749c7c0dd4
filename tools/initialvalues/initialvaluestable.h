#ifndef KV_INITIALVALUESTABLE_H
#define KV_INITIALVALUESTABLE_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class Kestrovaine;

// The readable table behind ":/InitialValues.xml" (initial_values.txt):
// one row per register, its display value and its dictionary name.
struct InitialValueRow
{
    int line = 0;
    int address = 0;
    QString valueText;   // as written: a number, or 0x... for a raw word
    QString name;
};

class InitialValueTable
{
public:
    // Reads the table; problems go to errors (with their line numbers).
    bool load(const QString& path, QStringList* errors);

    QList<InitialValueRow> rows() const { return m_rows; }

    // Stores every row into the device model through the parameters' own
    // setters, twice, so that limits that follow later rows hold.
    void apply(Kestrovaine* device) const;

    // After apply(): every row shows its value (nothing held to a limit),
    // enumerations are on defined keys, bit vectors set defined bits only,
    // names match, and the rows cover exactly the registers that a technician
    // export writes.
    QStringList check(Kestrovaine* device) const;

private:
    QList<InitialValueRow> m_rows;
};

// The technician export (all registers, level 3 included) of a device model,
// as the program writes it.
QByteArray exportTechnicianFile(Kestrovaine* device);

// Builds the file from the table: apply, check, export; then imports the
// result into a fresh device model and exports again, which must give the
// same bytes. Problems are listed; the bytes are returned in any case.
QByteArray generateInitialValues(const QString& tablePath, QStringList* problems);

#endif // KV_INITIALVALUESTABLE_H
