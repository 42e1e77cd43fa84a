#pragma once
// A private-profile settings file: "[Section]" lines followed by "Key=Value"
// lines. Sections and keys compare without regard to case; values are kept
// exactly as written (no quoting, no escaping). Every write changes one line
// in place, keeps all other lines, and saves the file at once.
#include <QString>
#include <QStringList>

namespace ostrelin {

class PrivateProfile {
public:
    explicit PrivateProfile(QString path);

    QString path() const { return path_; }
    // A missing file, section or key reads as an empty value.
    QString value(const QString& section, const QString& key) const;
    // Returns false when the file could not be saved (callers may ignore it).
    bool setValue(const QString& section, const QString& key, const QString& value);

    static constexpr int kMaxNameLength = 64;
    static constexpr int kMaxValueLength = 1024;

private:
    struct Location {
        qsizetype sectionLine = -1;  // index of the "[Section]" line
        qsizetype keyLine = -1;      // index of the "Key=" line
        qsizetype lastLine = -1;     // last line belonging to the section
    };
    void load();
    Location find(const QString& section, const QString& key) const;
    bool save() const;

    QString path_;
    QStringList lines_;
    bool endsWithNewline_ = true;
};

// The program's settings file once start-up has found it (nullptr before):
// the windows keep their places in it.
PrivateProfile* programSettings();
void setProgramSettings(PrivateProfile* settings);

}  // namespace ostrelin
