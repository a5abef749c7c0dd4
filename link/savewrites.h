#ifndef SAVEWRITES_H
#define SAVEWRITES_H

#include <QList>

#include <utility>

class Kestrovaine;

// What Save writes: the requests of the write chain that Save queues.
namespace SaveWrites {

// The writes (count, first address) of the unsaved registers given, in
// address order: runs of neighbours of at most
// KestrovaineCom::MAX_WRITE_REGISTERS, without the registers that are not
// written (not writeable, a command register, which only the action that
// asks for it sends) and the held ones.
QList<std::pair<int, int> > runs(const Kestrovaine& device, const QList<int>& unsaved, const QList<int>& held);

} // namespace SaveWrites

#endif // SAVEWRITES_H
