#ifndef COMMANDWORDS_H
#define COMMANDWORDS_H

#include <QList>
#include <QMap>

#include <utility>

class Kestrovaine;

// The words of the command registers (508 fault clear, 511 save to flash)
// for their next write. A command is never an edit: change tracking is not
// told, so it never counts as unsaved. A write of it that is refused leaves
// nothing behind: the register shows what the controller holds again, or
// else the word it showed before.
class CommandWords
{
public:
    explicit CommandWords(Kestrovaine& device);

    // The register shows raw, the word its next write sends.
    void set(int address, int raw);
    // A write of the register was answered: the word it showed before is
    // forgotten.
    void answered(int address) { before.remove(address); }
    // Command registers of these requests (count, first address) show the
    // word the controller holds again, or the one they showed before set().
    void restore(const QList<std::pair<int, int> >& requests);

private:
    Kestrovaine& device;
    // The word a command register showed before set(), until its write is
    // answered or refused.
    QMap<int, int> before;
};

#endif // COMMANDWORDS_H
