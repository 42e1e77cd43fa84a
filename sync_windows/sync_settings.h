#pragma once
// File > Sync Settings: the task collection on a CalDAV server the database
// syncs with. The address may be the collection's own or the server's
// (Find lists the user's collections that hold tasks); a new collection can
// be made at the address given. OK asks the server before binding, beside
// the window, which stays usable meanwhile; the password goes into the
// keyring (or is kept for this session when there is none). Stop Syncing
// ends the binding.
#include "data/core/background_job.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrelin {

class SyncSettings : public QDialog {
    Q_OBJECT
public:
    SyncSettings(QString databaseFile, QWidget* parent = nullptr);
    ~SyncSettings() override;

    // Set when the binding changed (bound anew, or ended).
    bool changed() const { return changed_; }
    // Cancel stops a look at the server under way (nothing is bound then).
    void reject() override;

private:
    void find();
    void bindNow();
    void stopSyncing();
    void busy(const QString& text);
    void idle(const QString& text);

    QString databaseFile_;
    QLineEdit* address_;
    QLineEdit* user_;
    QLineEdit* password_;
    QComboBox* collection_;
    QCheckBox* makeNew_;
    QLabel* status_;
    QPushButton* find_;
    QPushButton* ok_;
    QPushButton* stop_;
    std::unique_ptr<BackgroundJob> job_;
    bool changed_ = false;
};

}  // namespace ostrelin
