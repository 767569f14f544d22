// The bank-card number on a magnetic stripe, from the text of track 2 or,
// when track 2 is empty, of track 3.
#pragma once

namespace rcw {

// The two text buffers of a stripe read, as the card service fills them.
struct StripeTracks {
    char track2[100] = {};
    char track3[128] = {};
};

// A bank-card number and its terminator; always shorter than a track-3 text.
struct BankCardNumber {
    char text[128] = {};
};

enum class StripeNumber { Found, NoTrackData, Track2NotBankCard, Track3NotBankCard };

// Reads at most 99 bytes of track 2 and 127 of track 3, terminated or not, so
// the last byte of each buffer counts as its terminator whatever it holds.
// number is written only when the result is Found.
StripeNumber bank_card_number(const StripeTracks &tracks, BankCardNumber &number);

}  // namespace rcw
