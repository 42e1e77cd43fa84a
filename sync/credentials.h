#pragma once
// The password of a binding. It lives in the desktop's keyring (the secret
// service, through QtKeychain: service "io.ostrelin.Ostrelin", key
// "user@collection"); without a keyring, in this process's memory for the
// session only. Never in the settings file nor the task database, which
// are copied and mailed around.
// The keyring is spoken to from the application's main thread only (its
// jobs run there): the asynchronous calls deliver their answer from its
// event loop; the waiting ones, for the command line, run a local loop.
#include "data/core/status.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace ostrelin::sync {

// This session's copy, without asking the keyring.
std::optional<QString> sessionPassword(const QString& collection, const QString& user);

// The keyring's: `done` gets it, or nothing (none kept, or no keyring),
// unless `receiver` is gone by then.
void readKeptPassword(const QString& collection, const QString& user, QObject* receiver,
                      std::function<void(std::optional<QString>)> done);
// Keeps it for this session at once, and in the keyring: `done` (when
// given) gets ok, or Refused when there is no keyring to keep it in.
void keepPassword(const QString& collection, const QString& user, const QString& password, QObject* receiver = nullptr,
                  std::function<void(Status)> done = {});
// Forgets it for this session at once, and in the keyring.
void forgetPassword(const QString& collection, const QString& user);

// The same, waiting for the keyring (the command line).
std::optional<QString> keptPasswordWaiting(const QString& collection, const QString& user);
Status keepPasswordWaiting(const QString& collection, const QString& user, const QString& password);

}  // namespace ostrelin::sync
