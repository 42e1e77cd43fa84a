#pragma once
// The numbered messages of the record store, and where they are shown.
#include <QString>
#include <functional>
#include <vector>

namespace ostrelin {

enum class MessageLevel { Notify, Ask, Fatal };

enum class MessageId {
    FileCreationError,
    AccessDenied,
    InvalidKey,
    KeyNotBuilt,
    FileAccessError,
    RangeError,
    RecordInsertError,
    RecordNotDeleted,
    FileDamaged,
};

struct MessageArgs {
    QString file;
    QString errorText;
    QString field;
    QString message;
    bool lockFailure = false;  // the file was locked by another program
};

struct Message {
    MessageId id;
    MessageLevel level;
    QString caption;
    QString text;  // placeholders filled in; a fatal text carries the closing sentence
    QString file;  // the table file name the message concerns, if any
    bool lockFailure = false;  // the failure was a lock held elsewhere: it may pass
};

Message makeMessage(MessageId id, const MessageArgs& args);

// What to do about a task database another program keeps locked past the wait.
enum class LockAnswer { GiveUp, Retry, ReadOnly };

// Receives the store's messages. The program shows them in message boxes and
// ends after a fatal one; tests record them.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void show(const Message& message) = 0;
    // Asked when the database that the table address `file` names stays locked
    // by another program past the wait; `readOnlyOffered`: reading it is still
    // possible. Unless asked otherwise, the file is read when it can be, and
    // giving up leads to the open-failure message.
    virtual LockAnswer askAboutLock(const QString& file, bool readOnlyOffered) {
        Q_UNUSED(file);
        return readOnlyOffered ? LockAnswer::ReadOnly : LockAnswer::GiveUp;
    }
};

// Collects messages without showing them (tests and batch tools).
class RecordingSink : public MessageSink {
public:
    void show(const Message& message) override { messages.push_back(message); }
    LockAnswer askAboutLock(const QString& file, bool readOnlyOffered) override {
        return lockAnswer ? lockAnswer(file, readOnlyOffered) : MessageSink::askAboutLock(file, readOnlyOffered);
    }
    std::vector<Message> messages;
    std::function<LockAnswer(const QString& file, bool readOnlyOffered)> lockAnswer;  // unset: as any sink
};

}  // namespace ostrelin
