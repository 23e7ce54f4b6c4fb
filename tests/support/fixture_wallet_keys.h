// Keys of the fixture wallet "abandon ... about" along the wallet's paths, computed apart from the
// engine (BIP39 seed by PBKDF2, BIP32 by hand with plain big-integer secp256k1 arithmetic).
#pragma once

namespace fixture {

// Fixed strings that tie one mnemonic to the key pairs and addresses at eight of its derivation
// paths. Nothing is computed here, so a test can derive from the phrase and compare its result
// with these literals. The entries depend on this exact phrase: changing a word of it makes all of
// them stale.
constexpr const char* kMnemonic =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// One key pair in text form: priv is 64 hex digits (32 bytes), pub is the 66-digit compressed
// point starting with 02 or 03, and address is Base58. The hex is lower case, which matters when
// strings are compared directly.
struct Key {
  const char* priv;
  const char* pub;
  const char* address;
};

// m/44'/236'/1'/0/i for i = 0..3
constexpr Key kReceive[4] = {
    {"f55396199026d5ce4254e139f9eb4165f52f24eb634372fac7bdff8c075bba12",
     "02b57f7dd17dba181abc49d158f3921a66ea5a4ca8d106114cb51583549c12ef41", "18pBoqRpHUYf9udsab5G9LT3vQUPxEyMFf"},
    {"3f11b6a38e3f0e21d7d35e099bf295d33a8b073c90d88b6abd30167793213608",
     "021de894f46561b87714529656c72939e6e7713a88476bb78a3086853f708b0435", "15QVfsvs8n6eoZgjH4e48A9BxLS7EMeWq6"},
    {"6d8c589e8bf48ae2f2c6f2523a26c454765c01385338ac3a5972080355d9c035",
     "0328c06f63a8a5b9f40cec797dbd1b1b93a64fe84090e7097f0ad8c17a8f6958da", "1MAsTYXd74TdXZYB1smQBAc6C4q5a3QsAa"},
    {"727188f332929c2749a905ec8bd4600725e64b1459604a614331287308511d16",
     "02b5c5142feb8ab0a8b1019e4fc586bd3bcfed94fe94e66604e89ab8823af7e669", "1CPzotU6B8bjPrx3idw7MRkTXJMZvnruUo"},
};
// m/44'/236'/5'/0/0 and m/44'/236'/5'/0/2 (ordinals)
constexpr Key kOrdinals0 = {"80e683ef9d4a5363cc9514ccc7abc846447a3aafd62e0b93a146e818cf1776d4",
                            "034d9510294a56f5413ae0cd639a873f618478e1c9a9ab65ae8990840351b46acb",
                            "1Hyoxs2Lp5dKW95bFyKh2JCtwsuS8PqML8"};
// This address has 33 characters where the others here have 34. Base58 length varies with the
// encoded value, so code that expects a fixed length would fail on this entry.
constexpr Key kOrdinals2 = {"83dfc9081ac385d00b3bab6ad56090e69bde16d3dd97905d3123135b7738ac49",
                            "021f8a3f64014a8e13f54be62ab5016e08092e70dbc98fac837e48e391a497b995",
                            "1yv4mJ8oie7ZMPgJsJJQfUdeu9Apoz6kN"};
// m/44'/236'/100'/0/0 (identity)
constexpr Key kIdentity = {"d9845ee2e9e92ddf65f4b9ff067a27f420d6f51664e4143ff6e5961919dbc6a6",
                           "02ded4e1e697bc768d79dd3f5c95cd56f332fdcf483c2a36933ba6c81d29bcf8b4",
                           "1Hg7Jm7G3DUetk4vxbAdjSf49qq3zbp8g6"};
// m/44'/236'/101'/0/0 (message encryption)
constexpr Key kEncryption = {"a90296c62fa6d7cc8a8813d3d18e4c4ea82c9f9420bdad446b26de813c9c1b13",
                             "0343bdc4700d96c8084bff1ac971ecfd505e2c606e56b158e92b232a2af92b56ad",
                             "17QGtSCrX8xWgEqYdHFBw3RdurZQfvNSHR"};

}  // namespace fixture
