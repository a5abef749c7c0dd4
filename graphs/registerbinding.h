#ifndef REGISTERBINDING_H
#define REGISTERBINDING_H

#include <QObject>

#include <functional>

class Kestrovaine;
class Parameter;

// Keeps the items of a curve editor or slider and the registers they show in
// step, by one rule:
//
// - Showing a value never changes it. While the link stores the words of a
//   read reply (Kestrovaine::isStoringReply()), register-to-item slots only
//   place their items and nothing is written: write() and writeBack() refuse.
// - Once the reply has been stored (Kestrovaine::replyStored()), the owner's
//   correction step runs: it runs its register slots once more with writing
//   allowed, so a value that the editor cannot show (outside the plot, a pair
//   closer than its minimum gap) is corrected as an ordinary edit, which the
//   device model records as unsaved until the user saves it. While the device
//   model is not valid (the first read-all of a connection is still running)
//   an edit would not be recorded as unsaved, so the correction step waits
//   for the model to be validated and then runs once, after the read-all has
//   been finished. It waits the same way while a controller found after
//   another one (or after a loss) is not yet identified: the values shown
//   may mix its words with edits made for another controller (a scale
//   among them), and are corrected once the read-all has identified it.
// - A write-back (register -> item -> register) only happens when the item's
//   value differs from the register's display value (sameValue()), so a value
//   the item can show is never re-quantised.
class RegisterBinding : public QObject
{
    Q_OBJECT

public:
    explicit RegisterBinding(QObject* parent);

    // Binds to the device model; corrections is the owner's correction step.
    void attach(Kestrovaine* device, std::function<void()> corrections);
    Kestrovaine* device() const;

    // True while the link stores a read reply into the device model.
    bool isStoringReply() const;

    // The fuzzy equality of the binding: qFuzzyCompare(1 + a, 1 + b), so that
    // values near zero compare by a tiny absolute difference.
    static bool sameValue(double a, double b);

    // An item's value into its register (Parameter::setValue). Refused, with
    // false, while a read reply is being stored or for a null parameter.
    bool write(Parameter* parameter, double value) const;

    // A correction of a register from its item: written only when value and
    // the register's display value differ and no reply is being stored.
    // Returns whether it wrote.
    bool writeBack(Parameter* parameter, double value) const;

    // Runs the owner's correction step now unless a reply is being stored
    // (used by tests and by owners that need it after their own set-up).
    void runCorrections();

private slots:
    void onReplyStored();
    void onValidated(bool valid);
    void runPendingCorrections();

private:
    Kestrovaine* m_device = nullptr;
    std::function<void()> m_corrections;
    bool m_pending = false;
    bool m_running = false;
};

#endif // REGISTERBINDING_H
