// Direct messages: a record whose text parts only the recipient and the sender can read. The report is the
// only one this program sends.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Encrypts the leading non-empty parts (up to 8; parts after an empty one are never sent) under a fresh
// content key K and adds the envelope to record: "pmessage1".. (EncryptBody of each part), "enc_v" 2,
// "enc_pub" (the own encryption key), "wrap_to" and "wrap_me" (EciesEncrypt of K to the recipient's key from
// the key directory and to the own key). The record is changed only once the parts are encrypted; a part that
// fails leaves the parts before it in place. false with "Connect Kivo", the own key pair's texts, "no
// encryption key on file for @<handle>. They need to join a channel once with this version so their key is
// published.", "RNG failed", "failed to wrap direct-message key" or "failed to encrypt direct message".
// UI thread; the caller holds no lock.
bool EncryptDirectMessage(const std::string parts[8], const std::string& myHandle, const std::string& toHandle,
                          nlohmann::json& record, std::string& error);
