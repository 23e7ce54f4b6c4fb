// Outputs that other apps of the maker have promised elsewhere (an inscription listed in the emporium, a
// picture and its certificate offered in the gallery, an output locked by an open gallery offer), as those
// apps record them in files of the data folder. The engine only reads these files, and reads them afresh
// whenever it asks, since the other apps may rewrite them at any moment.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os/reread_file.h"

// One entry of the emporium's reserve file. Only utxo takes part in a decision.
struct EmporiumReserve {
  std::string utxo;     // NormaliseReserveKey of "utxo"
  std::string origin;
  std::string listing;  // ASCII lower-cased
  int64_t exp = 0;      // read, but an emporium entry reserves whatever its expiry
};

// One entry of the gallery's reserve file. The two outputs and exp take part in decisions.
struct GalleryReserve {
  std::string picUtxo;   // NormaliseReserveKey of "pic_utxo"; never empty in a loaded entry
  std::string certUtxo;  // NormaliseReserveKey of "cert_utxo"
  std::string pic;
  std::string cert;
  int64_t priceSats = -1;
  int64_t exp = 0;       // Unix seconds; 0 < exp < now means expired
  int32_t spot = 0;
};

// DataFolder + "/gallery/offer_locks_" + the offer-lock id + ".json" (the bound wallet id without the bytes
// that are not ASCII letters, digits, '-' or '_'; "none" when nothing is left). Creates the folder.
std::string OfferLocksPath();
// keys := the lower-cased non-empty strings of the offer-lock file's "utxos"; empty on any fault.
void LoadOfferLocks(std::vector<std::string>& keys);
// The txid lower-cased, "_", the vout in decimal: what an offer lock names.
std::string OfferLockKey(const std::string& txid, uint32_t vout);

// Every byte that is not an ASCII letter, digit, '-' or '_' made '_', then cut to 64 bytes.
std::string SanitiseReserveLabel(std::string label);
// DataFolder + "/emporium/reserves_" (or "/gallery/reserves_") + the reserve label of the bound wallet id
// ("none" when no wallet is bound) + ".json". Each creates its folder.
std::string EmporiumReservesPath();
std::string GalleryReservesPath();
// ASCII letters lower-cased and every ':' made '_': files may join txid and vout either way.
std::string NormaliseReserveKey(std::string key);
// out := the entries of the reserve file, as far as they read (a fault keeps the entries before it).
void LoadEmporiumReserves(std::vector<EmporiumReserve>& out);
void LoadGalleryReserves(std::vector<GalleryReserve>& out);
// Whether the file lists the output (the gallery: in an entry that has not expired); each call reads its
// file afresh.
bool IsEmporiumReserved(const std::string& txid, uint32_t vout);
bool IsGalleryReserved(const std::string& txid, uint32_t vout);

// The Unix seconds that gallery expiry is judged against; tests set their own clock, null for the system's.
void SetReserveClockForTest(int64_t (*now)());

// One reserve file as a run of tests sees it (the candidates of one gathering): each test reads the file
// as it stands at that moment, exactly as IsEmporiumReserved and IsGalleryReserved do, so a reservation
// written between two tests counts for the second; only the parse is skipped, when the bytes are the
// ones parsed last time.
class ReserveFileView {
 public:
  enum class Kind { kEmporium, kGallery };
  // Names the file (creating its folder) for the bound wallet as it is now.
  explicit ReserveFileView(Kind kind);
  bool IsReserved(const std::string& txid, uint32_t vout);
  // The same for the output's reserve key (NormaliseReserveKey of txid + "_" + vout), made once by a caller
  // that asks several files.
  bool IsReservedKey(const std::string& reserveKey);

 private:
  // Per reserve key: whether an entry names it for good, and the latest expiry of those that name it with one.
  struct Expiry {
    bool forever = false;
    int64_t latest = 0;
  };
  void Index(const std::string& bytes);

  Kind kind_;
  std::string path_;
  os::RereadFile file_;
  std::unordered_map<std::string, Expiry> reserved_;
};
