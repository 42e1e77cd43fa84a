#include "data/store/data_version_watch.h"

namespace ostrelin {

DataVersionWatch::DataVersionWatch(QString path) : path_(std::move(path)) { changed(); }

DataVersionWatch::~DataVersionWatch() = default;

bool DataVersionWatch::open() {
    try {
        connection_ = std::make_unique<sql::Connection>(path_, sql::Connection::Mode::ReadOnly, false);
        return true;
    } catch (const sql::Error&) {
        return false;
    }
}

bool DataVersionWatch::changed() {
    if (connection_ && connection_->hasMoved()) {
        // Another file now: its versions are not comparable with the old one's.
        connection_.reset();
        version_ = -1;
        replaced_ = true;
    }
    if (!connection_ && !open()) return false;
    try {
        auto& stmt = connection_->cached(QStringLiteral("PRAGMA data_version"));
        stmt.step();
        const qint64 version = stmt.integer(0);
        stmt.reset();
        const bool differs = replaced_ || (version_ >= 0 && version != version_);
        version_ = version;
        replaced_ = false;
        return differs;
    } catch (const sql::Error&) {
        return false;  // locked or damaged now: looked at again next time
    }
}

}  // namespace ostrelin
