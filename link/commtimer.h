#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

// The link engine's reply timer: one single-shot timer whose expiry ends every
// transaction, with a base timeout, a current timeout (raised while a silent
// controller is asked again) and a maximum of eight times the base. It also
// keeps a copy of the last frame written so that the frame can be sent again.
class CommTimer : public QObject
{
    Q_OBJECT

public:
    CommTimer();
    ~CommTimer() override = default;

    int getTimeoutTime() const;
    int getBaseTime() const;
    int getMaxTime() const;

    // Ignored for ms below 1. With setBase the base becomes ms and the
    // maximum 8 * ms; the current timeout always becomes ms.
    void setTimeoutTime(int ms, bool setBase);
    // The current timeout returns to the base.
    void resetTime();
    bool exceedsMaxTime() const;

    void startTimer();
    void stopTimer();
    bool isActive() const;

    void setLastMsg(const QByteArray &msg);
    QByteArray getLastMsg() const;

signals:
    void notifyTimeout();

private slots:
    void handleTimeout();

private:
    int currentTimeout = 100;
    int baseTimeout = 100;
    int maxTimeout = 800;
    QByteArray lastMsg;
    QTimer timer;
};
