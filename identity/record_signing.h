// Signed records ("arcade_score", "report"): completing and signing the player's own records, and the check
// that a record read back is genuine: its fields, its signature, and its key being the one the service
// publishes for its actor.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "identity/identity_keys.h"

// The protocol tag the game writes into its records, and the older tag that a check also accepts.
constexpr const char* RECORD_PROTOCOL = "ZPX-Notes";
constexpr const char* RECORD_PROTOCOL_OLD = "ZU-Vuv";

// Adds "actor" (the wallet's alias), "paymail" (when known), "ts" (the current Unix seconds unless it already
// holds a JSON number), "pubkey" and "sig" (the identity signature over the record's signing string), then
// checks the result with VerifyRecord. On false, error is "Connect Kivo", an IdentitySign error, or
// "identity signature did not verify against " SERVICE_DOMAIN " PKI"; the record may keep added fields.
// Called without locks held; may wait for one identity lookup.
bool SignRecord(nlohmann::json& record, std::string& error);

// The checks of a record that need no network: an object with a known protocol tag, non-empty type, channel
// (else location), handle, actor, pubkey (else publicKey) and sig (else signature), a ts of at least 1, and a
// signature that verifies over its signing string. The signer's key in compressed form (66 lower-case hex
// digits), or "" when any check fails. A record never changes, so its answer can be kept.
std::string RecordSignerKey(const nlohmann::json& record);

// True when the record is an object with a known protocol tag, non-empty type, channel (else location),
// handle, actor, pubkey (else publicKey) and sig (else signature), a ts of at least 1, a signature that
// verifies over its signing string, and a key equal to the one the service publishes for its actor. Never
// throws; may make one identity lookup on the calling thread. That is RecordSignerKey, then the key the service
// publishes for the actor.
bool VerifyRecord(const nlohmann::json& record);
// VerifyRecord with the lookup's rules given.
bool VerifyRecordWith(const nlohmann::json& record, const IdentityLookupRules& rules);
