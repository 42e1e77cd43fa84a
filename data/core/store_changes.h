#pragma once
// The announcement that a database file changed: every transaction that
// commits through this program's connections says so here, after COMMIT,
// from whatever thread ran it. Windows listen to refresh what they show;
// what other programs commit is seen through DataVersionWatch.
#include <QObject>
#include <QString>

namespace ostrelin {

class StoreChanges : public QObject {
    Q_OBJECT
public:
    static StoreChanges& instance();
    // Called after a commit on a connection to `path`; cheap when nobody listens.
    void announce(const QString& path) { emit committed(path); }

signals:
    // Queued to listeners of other threads; `path` as the connection opened it.
    void committed(const QString& path);
};

}  // namespace ostrelin
