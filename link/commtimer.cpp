#include "commtimer.h"

CommTimer::CommTimer()
    : QObject(nullptr)
{
    timer.setInterval(currentTimeout);
    timer.setSingleShot(true);
    // PreciseTimer: the reply window is short (tens of ms) and judged only at
    // the expiry, so a coarse timer would cut or stretch it noticeably.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &CommTimer::handleTimeout);
}

int CommTimer::getTimeoutTime() const
{
    return currentTimeout;
}

int CommTimer::getBaseTime() const
{
    return baseTimeout;
}

int CommTimer::getMaxTime() const
{
    return maxTimeout;
}

void CommTimer::setTimeoutTime(int ms, bool setBase)
{
    if (ms < 1)
        return;
    if (setBase) {
        baseTimeout = ms;
        maxTimeout = 8 * ms;
    }
    currentTimeout = ms;
    timer.setInterval(ms);
}

void CommTimer::resetTime()
{
    setTimeoutTime(baseTimeout, false);
}

bool CommTimer::exceedsMaxTime() const
{
    return currentTimeout > maxTimeout;
}

void CommTimer::startTimer()
{
    timer.setSingleShot(true);
    timer.start(currentTimeout);
}

void CommTimer::stopTimer()
{
    timer.stop();
}

bool CommTimer::isActive() const
{
    return timer.isActive();
}

void CommTimer::setLastMsg(const QByteArray &msg)
{
    lastMsg = msg;
}

QByteArray CommTimer::getLastMsg() const
{
    return lastMsg;
}

void CommTimer::handleTimeout()
{
    emit notifyTimeout();
}
