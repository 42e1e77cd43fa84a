#pragma once
// Whether a printer's queue takes jobs, as the print system says, and the
// words that tell the user when it does not. A queue can refuse jobs while
// the printer stays installed (its administrator rejects them, or the print
// system does while the printer is out of order); the toolkit hands a job to
// such a queue without a word when it is refused, so the program asks itself.
#include <QString>

namespace ostrelin {

struct PrinterQueueState {
    bool known = false;     // the print system answered for the queue
    bool accepting = true;  // printer-is-accepting-jobs
    QString reasons;        // printer-state-reasons, e.g. "paused" or "none"
    QString message;        // printer-state-message, e.g. "Out of paper"; may be empty
};

// Asks the print system about a queue ("name" or "name/instance"). Not known
// when it cannot be asked or has no such queue: the toolkit's own handling
// of the job then decides.
PrinterQueueState printerQueueState(const QString& printerName);

// Why the queue takes no jobs, as the end of a sentence that names the
// printer: "it is not accepting jobs (Out of paper)". Empty when it takes
// them, and when its state is not known.
QString printerRefusal(const PrinterQueueState& state);

// After the toolkit handed a job to the print system (QPainter::end() on the
// printer): why it was refused, empty when it was taken. It reads the print
// system's answer to the last request of this thread, which is the job's
// only when the job went to a queue: call it only when the printer prints to
// a queue (no output file), and ask printerQueueState() before the job so
// that no older answer stands. The reason comes from the queue's state when
// the queue refuses jobs now, else from the answer itself.
QString printJobRefusal(const QString& printerName);

}  // namespace ostrelin
