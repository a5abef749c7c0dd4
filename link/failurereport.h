#ifndef FAILUREREPORT_H
#define FAILUREREPORT_H

#include <QString>

// The words of a failed operation of the link: the box's message and the
// line of the reply text and test log, from why it failed and what the link
// knew of the port and the controller's answer at that moment.
namespace FailureReport {

// Why an operation failed, as the report tells it.
enum class Cause {
    Refused,          // the controller answered with an exception
    CommitRefused,    // every write answered, the commit's request refused
    CommitUnanswered, // every write answered, no usable answer to the commit's request
    NotCommitted,     // every request answered, the save to flash not confirmed
    Port,             // the port could not be used or was lost
    PortChanged,      // the port selection changed while the chain ran
    PortGone,         // the chosen port left the system's listing while the chain ran
    NoAnswer          // no answer that could be used
};

// What the report tells besides its cause.
struct Facts {
    // The action that failed, as the message names it ("read", "write", "save").
    QString what;
    // The exception code of the controller's answer (a refusal).
    int exceptionCode = -1;
    // The port chosen, and the port's own error of the failure (0 and empty:
    // none).
    QString portName;
    int portErrorCode = 0;
    QString portErrorText;
    // The port that left the listing under the chain (PortGone).
    QString portGone;
    // The commit's save request was the request in flight (else its
    // read-back), or the identity read before it, for the commit's causes.
    bool saveRequestInFlight = false;
    bool commitIdentityReadInFlight = false;
    // The refusal's line (Refused, CommitRefused) and the word register 511
    // read back (NotCommitted), for the reply line.
    QString refusalLine;
    int savedWordRead = 0;
};

// The text of the box that reports the failure.
QString message(Cause cause, const Facts& facts);
// The line of the reply text and test log that tells the failure.
QString replyLine(Cause cause, const Facts& facts);
// Which request of the commit went unanswered, as one clause.
QString unansweredCommitText(const Facts& facts);
// The account of the port when none is chosen.
QString noPortText();

} // namespace FailureReport

#endif // FAILUREREPORT_H
