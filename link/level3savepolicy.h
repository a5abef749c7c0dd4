#ifndef LEVEL3SAVEPOLICY_H
#define LEVEL3SAVEPOLICY_H

#include <QByteArray>
#include <QList>

#include <optional>

class Kestrovaine;

// Which of Save's edits wait for access level 3.
//
// The controller takes writes to its protected (access-level-3) registers
// only while its register 509 holds an access code. While the level is
// closed such a write would only be refused: Save (KestrovaineCom::writeAll)
// leaves those edits out, unsaved, and names them
// (KestrovaineCom::level3EditsHeld). The level counts as open for Save's
// writes as the last write of 509 that goes out ahead of them leaves it (the
// frame in flight or a write queued before Save's: a tick of the access box,
// or its untick, answered or not yet); with no such write, when the
// controller's working memory holds a code in 509.
class Level3SavePolicy
{
public:
    // A write that goes out ahead of Save's: its first address and the
    // words it carries.
    struct WriteAhead {
        int address = 0;
        QList<int> words;
    };

    // The device model whose registers and working memory are judged.
    explicit Level3SavePolicy(const Kestrovaine* device);

    // The write of registers a frame carries (function 0x10, words taken
    // unsigned); none for a frame of any other function.
    static std::optional<WriteAhead> writeOf(const QByteArray& frame);

    // Access level 3 is open for writes that go out after writesAhead.
    bool isOpenAfter(const QList<WriteAhead>& writesAhead) const;

    // Of the unsaved addresses, those Save leaves out, in the order given:
    // writeable level-3 registers of the dictionary (command registers and
    // registers it cannot show excepted) while level 3 is not open after
    // writesAhead.
    QList<int> heldEdits(const QList<int>& unsaved, const QList<WriteAhead>& writesAhead) const;

private:
    // The register that holds the access code while level 3 is open.
    static constexpr int ACCESS_CODE_ADDR = 509;

    const Kestrovaine* device;
};

#endif // LEVEL3SAVEPOLICY_H
