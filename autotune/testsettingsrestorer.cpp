#include "testsettingsrestorer.h"

#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "parameter.h"

TestSettingsRestorer::TestSettingsRestorer(QObject* parent, Kestrovaine* device, KestrovaineCom* link,
                                           QList<std::pair<int, int> > ranges, QList<int> commands)
    : QObject(parent)
    , device(device)
    , link(link)
    , ranges(std::move(ranges))
    , commands(std::move(commands))
{
}

TestSettingsRestorer::~TestSettingsRestorer()
{
    cutLink();
}

bool TestSettingsRestorer::isRestoring() const
{
    return restoring;
}

bool TestSettingsRestorer::controllerAnswered(const KestrovaineCom* link)
{
    const KestrovaineCom::Status status = link->getStatus();
    return link->getExceptionCode() >= 0 || status == KestrovaineCom::StatusSuccess
           || status == KestrovaineCom::StatusNotSaved;
}

void TestSettingsRestorer::takeSnapshot()
{
    if (restoring)
        finish();
    const QMap<int, int> saved = device->getSavedValues();
    controllerBefore.clear();
    modelBefore.clear();
    for (const auto& range : ranges) {
        for (int address = range.first; address < range.first + range.second; ++address) {
            const int held = device->getParameter(address)->getRegisterValue();
            modelBefore.insert(address, held);
            controllerBefore.insert(address, saved.value(address, held));
        }
    }
}

void TestSettingsRestorer::applyValues(const QMap<int, int>& values)
{
    // The device model sets them so that no limit of the set holds another.
    device->applyRegisterValues(values);
}

void TestSettingsRestorer::applyModelValues()
{
    applyValues(modelBefore);
    const QMap<int, int> saved = device->getSavedValues();
    for (int address : commands) {
        const auto it = saved.constFind(address);
        if (it != saved.cend())
            device->getParameter(address)->setRegisterValue(it.value());
    }
}

void TestSettingsRestorer::restore(bool controllerAnswers, std::function<void()> then)
{
    if (restoring)
        finish();
    whenEnded = std::move(then);

    QList<std::pair<int, int> > moved;
    if (controllerAnswers) {
        const QMap<int, int> saved = device->getSavedValues();
        for (const auto& range : ranges) {
            for (int address = range.first; address < range.first + range.second; ++address) {
                if (saved.value(address, modelBefore.value(address)) != controllerBefore.value(address)) {
                    moved.append(range);
                    break;
                }
            }
        }
    }
    if (moved.isEmpty()) {
        finish();
        return;
    }

    // The link writes what the device model holds: the controller's former
    // values go in first, the model's own come back once they are out.
    QMap<int, int> sent;
    for (const auto& range : moved) {
        for (int address = range.first; address < range.first + range.second; ++address)
            sent.insert(address, controllerBefore.value(address));
    }
    applyValues(sent);
    restoring = true;
    connect(link, &KestrovaineCom::comSuccess, this, &TestSettingsRestorer::writeAnswered, Qt::UniqueConnection);
    connect(link, &KestrovaineCom::comError, this, &TestSettingsRestorer::writeFailed, Qt::UniqueConnection);
    for (const auto& range : moved)
        link->oneWriteUncommitted(range.first, range.second);
}

void TestSettingsRestorer::writeAnswered()
{
    // The writes queued together go out as one chain, which ends with one
    // completion.
    if (link->getWriteQueue().isEmpty() && link->getMode() == KestrovaineCom::ModeIdle)
        finish();
}

void TestSettingsRestorer::writeFailed()
{
    // The link has dropped what waited behind the failed write.
    finish();
}

void TestSettingsRestorer::finish()
{
    cutLink();
    restoring = false;
    applyModelValues();
    if (const std::function<void()> then = std::exchange(whenEnded, nullptr))
        then();
}

void TestSettingsRestorer::cutLink()
{
    disconnect(link, &KestrovaineCom::comSuccess, this, &TestSettingsRestorer::writeAnswered);
    disconnect(link, &KestrovaineCom::comError, this, &TestSettingsRestorer::writeFailed);
}
