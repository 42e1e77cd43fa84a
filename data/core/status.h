#pragma once
// What an operation that can fail returns: ok, or a kind and a text for the
// user ("No space left on device"). The text is written to follow "because"
// or a colon: it starts in lower case unless it is a name.
#include <QString>

namespace ostrelin {

class Status {
public:
    enum class Kind {
        Ok,
        Cancelled,         // the user stopped it; nothing was changed
        Refused,           // not attempted: the target or input is not acceptable
        Invalid,           // a value the store cannot hold (a field out of range)
        NotFound,          // the record is no longer stored (deleted elsewhere)
        ChangedElsewhere,  // the record changed since the caller read it; nothing written
        ReadOnly,          // the file is open for reading only
        Locked,            // another program holds the file past the wait
        Io,                // the system refused a read or write
        Damaged,           // the file's content cannot be trusted
    };

    Status() = default;
    static Status cancelled() { return Status(Kind::Cancelled, QStringLiteral("canceled")); }
    static Status refused(const QString& text) { return Status(Kind::Refused, text); }
    static Status invalid(const QString& text) { return Status(Kind::Invalid, text); }
    static Status notFound(const QString& text) { return Status(Kind::NotFound, text); }
    static Status changedElsewhere(const QString& text) { return Status(Kind::ChangedElsewhere, text); }
    static Status readOnly(const QString& text) { return Status(Kind::ReadOnly, text); }
    static Status locked(const QString& text) { return Status(Kind::Locked, text); }
    static Status io(const QString& text) { return Status(Kind::Io, text); }
    static Status damaged(const QString& text) { return Status(Kind::Damaged, text); }

    // The same kind with another text (a failure explained in its context).
    Status withText(QString text) const { return Status(kind_, std::move(text)); }

    bool ok() const { return kind_ == Kind::Ok; }
    explicit operator bool() const { return ok(); }
    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }

private:
    Status(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_ = Kind::Ok;
    QString text_;
};

}  // namespace ostrelin
