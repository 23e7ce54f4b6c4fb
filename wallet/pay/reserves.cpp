#include "wallet/pay/reserves.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/os/os.h"
#include "wallet/crypto/ascii.h"
#include "wallet/store/json_parse.h"
#include "wallet/store/wallet_store.h"

using nlohmann::json;

namespace {

const size_t kReserveLabelMax = 64;

int64_t (*g_reserveClock)() = nullptr;

int64_t ReserveNow() { return g_reserveClock ? g_reserveClock() : os::UnixTimeSeconds(); }

bool IsLabelByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string OfferLockId() {
  std::string id;
  for (char c : g_boundWalletId)
    if (IsLabelByte(c)) id += c;
  return id.empty() ? "none" : id;
}

std::string ReserveLabel() { return SanitiseReserveLabel(g_boundWalletId.empty() ? "none" : g_boundWalletId); }

// DataFolder + "/" + folder, created when missing (a failure shows only as a file that cannot be read).
std::string ReserveFolder(const char* folder) {
  std::string path = DataFolder() + "/" + folder;
  os::MakeDirectories(path);
  return path;
}

std::string ReserveKey(const std::string& txid, uint32_t vout) {
  return NormaliseReserveKey(txid + "_" + std::to_string(vout));
}

// The file's first JSON value when the file reads and parses; false otherwise.
bool ReadFileJson(const std::string& path, json& doc) {
  os::RereadFile file;
  return file.Read(path) && ParseFirstJsonValue(file.Bytes(), doc);
}

// A field of an entry: the default stays when the key is missing; false when it is present with a type
// that cannot be read as the field's (null included), which ends the reading of the file.
bool ReadText(const json& entry, const char* key, std::string& value) {
  const auto it = entry.find(key);
  if (it == entry.end()) return true;
  if (!it->is_string()) return false;
  value = it->get<std::string>();
  return true;
}

// A number as a whole number: a fraction dropped, a value beyond the type's range taken as its bound.
template <typename Int>
bool ReadWhole(const json& entry, const char* key, Int& value) {
  const auto it = entry.find(key);
  if (it == entry.end()) return true;
  constexpr Int kMin = std::numeric_limits<Int>::min(), kMax = std::numeric_limits<Int>::max();
  if (it->is_number_unsigned()) {
    const auto v = it->get<json::number_unsigned_t>();
    value = v > static_cast<json::number_unsigned_t>(kMax) ? kMax : static_cast<Int>(v);
  } else if (it->is_number_integer()) {
    value = static_cast<Int>(std::clamp<json::number_integer_t>(it->get<json::number_integer_t>(), kMin, kMax));
  } else if (it->is_number_float()) {
    const double v = std::trunc(it->get<double>());
    // The bounds as doubles: kMax itself may round up to one past the range, so >= catches it.
    value = v <= static_cast<double>(kMin) ? kMin : v >= static_cast<double>(kMax) ? kMax : static_cast<Int>(v);
  } else {
    return false;
  }
  return true;
}

// The "reserves" array of a reserve file's text (parsed into doc), or null when the text is not such a file.
const json* ReservesArray(const std::string& text, json& doc) {
  if (!ParseFirstJsonValue(text, doc) || !doc.is_object()) return nullptr;
  const auto it = doc.find("reserves");
  if (it == doc.end() || !it->is_array()) return nullptr;
  return &*it;
}

void ParseEmporiumReserves(const std::string& text, std::vector<EmporiumReserve>& out) {
  out.clear();
  json doc;
  const json* reserves = ReservesArray(text, doc);
  if (!reserves) return;
  for (const json& item : *reserves) {
    if (!item.is_object()) continue;
    EmporiumReserve entry;
    if (!ReadText(item, "utxo", entry.utxo) || !ReadText(item, "origin", entry.origin) ||
        !ReadText(item, "listing", entry.listing) || !ReadWhole(item, "exp", entry.exp))
      return;
    entry.utxo = NormaliseReserveKey(entry.utxo);
    entry.listing = LowerAscii(entry.listing);
    if (!entry.utxo.empty()) out.push_back(std::move(entry));
  }
}

void ParseGalleryReserves(const std::string& text, std::vector<GalleryReserve>& out) {
  out.clear();
  json doc;
  const json* reserves = ReservesArray(text, doc);
  if (!reserves) return;
  for (const json& item : *reserves) {
    if (!item.is_object()) return;
    GalleryReserve entry;
    if (!ReadText(item, "pic_utxo", entry.picUtxo) || !ReadText(item, "cert_utxo", entry.certUtxo) ||
        !ReadText(item, "pic", entry.pic) || !ReadText(item, "cert", entry.cert) ||
        !ReadWhole(item, "price_sats", entry.priceSats) || !ReadWhole(item, "exp", entry.exp) ||
        !ReadWhole(item, "spot", entry.spot))
      return;
    entry.picUtxo = NormaliseReserveKey(entry.picUtxo);
    entry.certUtxo = NormaliseReserveKey(entry.certUtxo);
    if (!entry.picUtxo.empty()) out.push_back(std::move(entry));
  }
}

// The file's text as it is now, or "" when it does not read (which parses as no entries).
std::string FileText(const std::string& path) {
  os::RereadFile file;
  return file.Read(path) ? file.Bytes() : std::string();
}

}  // namespace

std::string OfferLocksPath() { return ReserveFolder("gallery") + "/offer_locks_" + OfferLockId() + ".json"; }

void LoadOfferLocks(std::vector<std::string>& keys) {
  keys.clear();
  json doc;
  if (!ReadFileJson(OfferLocksPath(), doc) || !doc.is_object()) return;
  const auto utxos = doc.find("utxos");
  if (utxos == doc.end() || !utxos->is_array()) return;
  for (const json& item : *utxos)
    if (item.is_string() && !item.get_ref<const std::string&>().empty()) keys.push_back(LowerAscii(item.get<std::string>()));
}

std::string OfferLockKey(const std::string& txid, uint32_t vout) { return LowerAscii(txid) + "_" + std::to_string(vout); }

std::string SanitiseReserveLabel(std::string label) {
  for (char& c : label)
    if (!IsLabelByte(c)) c = '_';
  if (label.size() > kReserveLabelMax) label.resize(kReserveLabelMax);
  return label;
}

std::string EmporiumReservesPath() { return ReserveFolder("emporium") + "/reserves_" + ReserveLabel() + ".json"; }

std::string GalleryReservesPath() { return ReserveFolder("gallery") + "/reserves_" + ReserveLabel() + ".json"; }

std::string NormaliseReserveKey(std::string key) {
  key = LowerAscii(std::move(key));
  std::replace(key.begin(), key.end(), ':', '_');
  return key;
}

void LoadEmporiumReserves(std::vector<EmporiumReserve>& out) { ParseEmporiumReserves(FileText(EmporiumReservesPath()), out); }

void LoadGalleryReserves(std::vector<GalleryReserve>& out) { ParseGalleryReserves(FileText(GalleryReservesPath()), out); }

bool IsEmporiumReserved(const std::string& txid, uint32_t vout) {
  const std::string key = ReserveKey(txid, vout);
  std::vector<EmporiumReserve> entries;
  LoadEmporiumReserves(entries);
  return std::any_of(entries.begin(), entries.end(), [&](const EmporiumReserve& e) { return e.utxo == key; });
}

bool IsGalleryReserved(const std::string& txid, uint32_t vout) {
  const std::string key = ReserveKey(txid, vout);
  const int64_t now = ReserveNow();
  std::vector<GalleryReserve> entries;
  LoadGalleryReserves(entries);
  for (const GalleryReserve& e : entries) {
    if (e.exp > 0 && e.exp < now) continue;
    if (e.picUtxo == key || e.certUtxo == key) return true;
  }
  return false;
}

void SetReserveClockForTest(int64_t (*now)()) { g_reserveClock = now; }

ReserveFileView::ReserveFileView(Kind kind)
    : kind_(kind), path_(kind == Kind::kEmporium ? EmporiumReservesPath() : GalleryReservesPath()) {}

bool ReserveFileView::IsReserved(const std::string& txid, uint32_t vout) { return IsReservedKey(ReserveKey(txid, vout)); }

bool ReserveFileView::IsReservedKey(const std::string& reserveKey) {
  bool changed = false;
  const bool readable = file_.Read(path_, &changed);
  if (changed) Index(readable ? file_.Bytes() : std::string());
  if (reserved_.empty()) return false;
  const auto it = reserved_.find(reserveKey);
  if (it == reserved_.end()) return false;
  return it->second.forever || it->second.latest >= ReserveNow();
}

// The same entries as the loaders take, keyed for lookup: an emporium entry reserves for good, a gallery
// entry until its expiry when it has one (exp above 0).
void ReserveFileView::Index(const std::string& bytes) {
  reserved_.clear();
  auto add = [this](const std::string& key, int64_t exp) {
    if (key.empty()) return;
    Expiry& e = reserved_[key];
    if (exp <= 0) {
      e.forever = true;
    } else {
      e.latest = std::max(e.latest, exp);
    }
  };
  if (kind_ == Kind::kEmporium) {
    std::vector<EmporiumReserve> entries;
    ParseEmporiumReserves(bytes, entries);
    for (const EmporiumReserve& e : entries) add(e.utxo, 0);
  } else {
    std::vector<GalleryReserve> entries;
    ParseGalleryReserves(bytes, entries);
    for (const GalleryReserve& e : entries) {
      add(e.picUtxo, e.exp);
      add(e.certUtxo, e.exp);
    }
  }
}
