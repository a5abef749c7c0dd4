#include "registerbinding.h"

#include <QtGlobal>

#include <cmath>

#include "kestrovaine.h"
#include "parameter.h"

RegisterBinding::RegisterBinding(QObject* parent)
    : QObject(parent)
{
}

void RegisterBinding::attach(Kestrovaine* device, std::function<void()> corrections)
{
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = device;
    m_corrections = std::move(corrections);
    m_pending = false;
    if (!m_device)
        return;
    connect(m_device, &Kestrovaine::replyStored, this, &RegisterBinding::onReplyStored);
    connect(m_device, &Kestrovaine::validated, this, &RegisterBinding::onValidated);
    connect(m_device, &QObject::destroyed, this, [this] { m_device = nullptr; });
}

Kestrovaine* RegisterBinding::device() const
{
    return m_device;
}

bool RegisterBinding::isStoringReply() const
{
    return m_device && m_device->isStoringReply();
}

bool RegisterBinding::sameValue(double a, double b)
{
    return qFuzzyCompare(1.0 + a, 1.0 + b);
}

bool RegisterBinding::write(Parameter* parameter, double value) const
{
    if (!parameter || isStoringReply() || !std::isfinite(value))
        return false;
    parameter->setValue(value);
    return true;
}

bool RegisterBinding::writeBack(Parameter* parameter, double value) const
{
    if (!parameter || sameValue(value, parameter->getValue()))
        return false;
    return write(parameter, value);
}

void RegisterBinding::runCorrections()
{
    // A correction step writes registers, whose change signals run the
    // owner's slots; it is never entered a second time from inside itself.
    if (!m_corrections || m_running || isStoringReply())
        return;
    m_running = true;
    m_corrections();
    m_running = false;
}

void RegisterBinding::onReplyStored()
{
    if (!m_device)
        return;
    // Until the controller read is identified, the values shown may mix its
    // words with edits made for another controller (its scales included):
    // they are corrected once it is identified.
    if (!m_device->isValid() || m_device->awaitsIdentification()) {
        m_pending = true;
        return;
    }
    m_pending = false;
    // Postponed from the replies stored before the model was valid: what it
    // writes is the program's correction of them, not the user's edit.
    const Kestrovaine::ProgramsCorrection correcting(m_device);
    runCorrections();
}

void RegisterBinding::onValidated(bool valid)
{
    // Queued: the read-all that validated the model first finishes (its
    // first-read snapshot holds what the controller sent, not our edits).
    if (valid && m_pending)
        QMetaObject::invokeMethod(this, &RegisterBinding::runPendingCorrections, Qt::QueuedConnection);
}

void RegisterBinding::runPendingCorrections()
{
    if (!m_pending || !m_device || !m_device->isValid() || m_device->awaitsIdentification())
        return;
    m_pending = false;
    runCorrections();
}
