// The weekly board's rows: the chain's score records of this week, in board order.
#pragma once

#include <cstdint>
#include <string>

// One row of the board, and also the form of the best score ever. A plain value.
struct BoardEntry {
  std::string pubkey;     // the signer's identity key as the record gives it
  std::string handle;     // the player's name as the record gives it
  std::string paymail;
  std::string pay_addr;   // where a payout would go
  std::string game;       // the record's game word
  std::string entry;      // txid of the run's entry payment
  std::string txid;       // txid of the score record ("" for a local run not yet recorded)
  int64_t score = 0;
  int64_t ts = 0;         // Unix seconds at which the record was made
};
