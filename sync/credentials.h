#pragma once
// The password of a binding. It lives in the desktop's keyring (the secret
// service, through QtKeychain: service "io.ostrelin.Ostrelin", key
// "user@collection"); without a keyring, in this process's memory for the
// session only. Never in the settings file nor the task database, which
// are copied and mailed around. The calls wait for the keyring in a local
// event loop: call them off the window's thread, or where a short wait is
// acceptable.
#include "data/core/status.h"

#include <QString>
#include <optional>

namespace ostrelin::sync {

// The password kept for `user` at `collection`, from the keyring or this
// session; nothing when none is kept (`keyringMissing` says whether there
// is no keyring to ask at all).
std::optional<QString> keptPassword(const QString& collection, const QString& user, bool* keyringMissing = nullptr);
// Keeps the password: in the keyring when there is one (ok), else for this
// session only (Refused, saying so); in memory in both cases.
Status keepPassword(const QString& collection, const QString& user, const QString& password);
// Forgets it everywhere (a binding removed or changed).
void forgetPassword(const QString& collection, const QString& user);

}  // namespace ostrelin::sync
