/*
 * Builds a user message from a fixed table looked up by MessageId. The matching entry gives the
 * level and caption, and its template has %File, %ErrorText, %Field and %Message filled in from
 * MessageArgs. A fatal message also gets a closing sentence.
 */
#include "data/core/messages.h"

namespace ostrelin {
namespace {

struct MessageDef {
    MessageId id;
    MessageLevel level;
    const char* caption;
    const char* text;
};

// One entry per MessageId; makeMessage scans the entries in order, so an id with no entry here
// ends at Q_UNREACHABLE.
constexpr MessageDef messageTable[] = {
    {MessageId::FileCreationError, MessageLevel::Fatal, "File Creation Error",
     "Error: (%ErrorText) creating %File."},
    {MessageId::AccessDenied, MessageLevel::Notify, "Access Denied",
     "Could not get write access to %File so trying read-only."},
    {MessageId::InvalidKey, MessageLevel::Notify, "Invalid Key",
     "%File key file is invalid. Key must be rebuilt."},
    {MessageId::KeyNotBuilt, MessageLevel::Fatal, "Key was not built",
     "Error: (%ErrorText) repairing key for %File."},
    {MessageId::FileAccessError, MessageLevel::Fatal, "File Access Error",
     "File %File could not be opened.  Error: %ErrorText."},
    {MessageId::RangeError, MessageLevel::Notify, "Range Error",
     "The value of %Field must be in range %Message."},
    {MessageId::RecordInsertError, MessageLevel::Notify, "Record Insert Error",
     "An error was experienced during the creation of a record.\nFile: %File\nError: %ErrorText."},
    {MessageId::RecordNotDeleted, MessageLevel::Notify, "Record was not deleted",
     "An error (%ErrorText) was experienced when deleting a record from the %File file."},
    {MessageId::FileDamaged, MessageLevel::Notify, "Damaged Task Database",
     "The task database %File is damaged (%ErrorText). Some records cannot be read or saved. "
     "Repair copies every record that can still be read into a new file and keeps the damaged file under another name."},
};

// Appended only to Fatal texts; the two leading spaces separate it from the sentence before it.
const char* const kFatalSuffix = "  Press OK to end this application";

}  // namespace

Message makeMessage(MessageId id, const MessageArgs& args) {
    for (const auto& def : messageTable) {
        if (def.id != id) continue;
        // Fill every placeholder in one pass so a value that itself contains
        // "%File" or similar is never expanded again.
        const QString tmpl = QString::fromLatin1(def.text);
        QString text;
        // Walks the template once: at each position the lambda tries each placeholder name, and a
        // match appends the value and skips past the name; otherwise one character is copied.
        // Example: "creating %File." with file "a.tps" gives "creating a.tps.", and a value
        // holding "%File" is copied as it stands.
        for (int i = 0; i < tmpl.size();) {
            auto take = [&](const char* name, const QString& value) {
                const QString n = QString::fromLatin1(name);
                if (!QStringView(tmpl).mid(i).startsWith(n)) return false;
                text += value;
                i += n.size();
                return true;
            };
            // No name is a prefix of another (%File and %Field differ at the third letter), so the
            // order of these tries does not change the result.
            if (take("%File", args.file) || take("%ErrorText", args.errorText) ||
                take("%Field", args.field) || take("%Message", args.message))
                continue;
            text += tmpl[i++];
        }
        if (def.level == MessageLevel::Fatal) text += QString::fromLatin1(kFatalSuffix);
        // The file name and lockFailure pass through unchanged beside the filled-in text, for a
        // sink that needs them.
        return {id, def.level, QString::fromLatin1(def.caption), text, args.file, args.lockFailure};
    }
    // Reached only for an id with no entry in messageTable.
    Q_UNREACHABLE();
}

}  // namespace ostrelin
