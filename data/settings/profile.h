#pragma once
// A private-profile settings file: "[Section]" lines followed by "Key=Value"
// lines. Sections and keys compare without regard to case; blanks around
// the equals sign belong to neither key nor value; values are otherwise kept
// exactly as written (no quoting, no escaping).
//
// Read and written one value at a time: every read and every write reads the
// file afresh, so changes other programs (or another copy of this one) made
// meanwhile are kept. A write changes one line, leaves every other line byte
// for byte as it was (line ends included: LF, CR LF or CR, as found), and
// replaces the file through a temporary file.
#include "data/core/status.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace ostrelin {

class PrivateProfile {
public:
    // `defaults`, when given, is read for keys that the file itself lacks
    // (the settings shipped beside an installed copy); it is never written.
    explicit PrivateProfile(QString path, QString defaults = {});

    QString path() const { return path_; }
    // A missing file, section or key reads as an empty value.
    QString value(const QString& section, const QString& key) const;
    // Saves the file whole (data/output_file.h); not ok, with the reason, when
    // it could not be saved and is left as it was (callers may ignore it).
    Status setValue(const QString& section, const QString& key, const QString& value);

    static constexpr int kMaxNameLength = 64;
    static constexpr int kMaxValueLength = 1024;

private:
    struct Line {
        QByteArray text;
        QByteArray end;  // "\n", "\r\n", "\r", or empty for a last line without one
    };
    struct Location {
        qsizetype sectionLine = -1;  // index of the "[Section]" line
        qsizetype keyLine = -1;      // index of the "Key=" line
        qsizetype lastLine = -1;     // last non-blank line belonging to the section
    };
    static std::vector<Line> read(const QString& path);
    static Location find(const std::vector<Line>& lines, const QString& section, const QString& key);
    static bool lookUp(const QString& path, const QString& section, const QString& key, QString& value);

    QString path_;
    QString defaults_;
};

// The program's settings file once start-up has found it (nullptr before):
// the windows keep their places in it.
PrivateProfile* programSettings();
void setProgramSettings(PrivateProfile* settings);

}  // namespace ostrelin
