#pragma once
// Writing a file the user names (a report PDF, an export) or the program
// keeps (the settings file) so that nothing is lost on the way:
//  - a target that must not be written over is refused before anything is
//    written (the task database in use under any of its names, any other task
//    database, anything that is not a regular file);
//  - the content goes to a temporary file beside the target, every write is
//    checked, and only a complete file is renamed over the old one, so a
//    failure or Cancel leaves the target as it was;
//  - a failure says why in the system's own words ("No space left on device").
#include "data/core/status.h"

#include <QIODevice>
#include <functional>

namespace ostrelin {

// Refused when `path` (links followed) is the task database `database`, is
// any other task database (our application id: an archive file, a copy), or
// is not a regular file (a folder, a named pipe, a device, a socket: a rename
// would replace it, a write could block). A missing file may be written.
// `database` may be empty when no database is in use.
Status checkOutputTarget(const QString& path, const QString& database);

// Writes `path` whole or not at all. `fill` writes the content into the
// device it is given and returns ok, or the status that abandons the file
// (Cancelled, or the error that stopped it). Returns ok only when every byte
// reached the file and it took the place of `path`. Does not check the
// target against the task database: call checkOutputTarget first for that;
// a target that is not a regular file is refused here too.
Status writeFileWhole(const QString& path, const std::function<Status(QIODevice&)>& fill);

// checkOutputTarget, then writeFileWhole.
Status writeOutputFile(const QString& path, const QString& database, const std::function<Status(QIODevice&)>& fill);

// Passes writes on to another device, in pieces of 64 KiB, and remembers the
// first one that did not go through whole, with the device's own reason. For
// writers whose tools do not look at what a write returns (the PDF engine).
// What is still held goes on at finish(), not at destruction.
class CheckedDevice : public QIODevice {
public:
    explicit CheckedDevice(QIODevice& target);
    bool isSequential() const override { return true; }
    // Passes on what is held; then status() tells whether everything went through.
    void finish() { pass(); }
    bool failed() const { return failed_; }
    // Ok, or Io with the first failed write's reason.
    Status status() const;
    // How many bytes were written through this device.
    qint64 total() const { return total_; }
    // Bytes [offset, offset + size) of what was written through this device
    // (fewer at its end), read back from the target after passing on what is
    // held: for a writer that looks at its own output before the file takes
    // its place (a PDF's outline is added after reading the finished PDF).
    // Works over a file, even one open for writing only such as
    // writeFileWhole's temporary file, over a buffer, and over another
    // CheckedDevice over one of these; empty when the target cannot be read
    // back, a read fails or a write failed.
    QByteArray readBack(qint64 offset, qint64 size);

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    void pass();
    QIODevice& target_;
    QByteArray held_;
    qint64 total_ = 0;
    qint64 base_ = -1;  // where this device's first byte lies in the target; -1 unknown
    bool failed_ = false;
    QString reason_;
};

}  // namespace ostrelin
