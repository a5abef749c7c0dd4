#ifndef TESTSETTINGSRESTORER_H
#define TESTSETTINGSRESTORER_H

#include <QList>
#include <QMap>
#include <QObject>

#include <functional>
#include <utility>

class Kestrovaine;
class KestrovaineCom;

// Puts back what an autotune test set on the controller for itself when the
// test ends without success. At the test's start it notes, for every register
// of its ranges, the value the controller holds (the value last exchanged with
// it) and the value the device model holds. After a failure, each range in
// which the controller's value has moved since then is written back with the
// noted controller values, one write per range, and the device model then
// gets its own noted values back, so that an edit of the user's that was not
// saved before the test shows as unsaved again. Nothing is committed to flash:
// what the controller keeps after a power cycle never changed.
class TestSettingsRestorer : public QObject
{
    Q_OBJECT

public:
    // ranges: (first register, count), each written as one request.
    // commands: registers the test sets in the device model only to send
    // them (a discovery command); they are never written back, and the model
    // shows again what the controller last showed for them.
    TestSettingsRestorer(QObject* parent, Kestrovaine* device, KestrovaineCom* link,
                         QList<std::pair<int, int> > ranges, QList<int> commands = {});
    ~TestSettingsRestorer() override;

    // Notes the values; a restore still under way is settled first.
    void takeSnapshot();
    // controllerAnswers: false when the controller was lost, then nothing is
    // sent and only the device model gets its noted values back. then runs
    // once the restore has ended (at once when nothing is sent).
    void restore(bool controllerAnswers, std::function<void()> then);
    bool isRestoring() const;

    // Whether the controller answered the request whose failure the link
    // has just reported: it refused it, or it answered and the operation
    // failed on what it said (a commit it did not confirm). A time-out or a
    // port that could not be used means it was lost.
    static bool controllerAnswered(const KestrovaineCom* link);

private slots:
    void writeAnswered();
    void writeFailed();

private:
    void applyValues(const QMap<int, int>& values);
    // The device model's own noted values, and the controller's for the
    // commands.
    void applyModelValues();
    void finish();
    void cutLink();

    Kestrovaine* device;
    KestrovaineCom* link;
    QList<std::pair<int, int> > ranges;
    QList<int> commands;
    QMap<int, int> controllerBefore;
    QMap<int, int> modelBefore;
    bool restoring = false;
    std::function<void()> whenEnded;
};

#endif // TESTSETTINGSRESTORER_H
