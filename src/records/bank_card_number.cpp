#include "records/bank_card_number.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace rcw {
namespace {

constexpr char SEPARATOR = '=';
constexpr char START_SENTINEL = ';';

// The text of a track buffer, its last byte taken as the terminator.
template <std::size_t N> std::string_view track_text(const char (&buffer)[N]) {
    const char *end = static_cast<const char *>(std::memchr(buffer, '\0', N - 1));
    return std::string_view(buffer, end != nullptr ? end - buffer : N - 1);
}

void store(std::string_view digits, BankCardNumber &number) {
    digits.copy(number.text, sizeof number.text - 1);
    number.text[std::min(digits.size(), sizeof number.text - 1)] = '\0';
}

// Track 2: the text before the separator, without the start sentinel.
StripeNumber from_track2(std::string_view track, BankCardNumber &number) {
    std::size_t separator = track.find(SEPARATOR);
    if (separator == std::string_view::npos) return StripeNumber::Track2NotBankCard;
    std::string_view digits = track.substr(0, separator);
    if (!digits.empty() && digits.front() == START_SENTINEL) digits.remove_prefix(1);
    store(digits, number);
    return StripeNumber::Found;
}

// Track 3: a bank card shows "9" second, or "9" both first and third. The
// number follows the first two characters, or the sentinel and two more, and
// ends at the separator; a separator before that start does not end it.
StripeNumber from_track3(std::string_view track, BankCardNumber &number) {
    std::size_t separator = track.find(SEPARATOR);
    if (separator == std::string_view::npos) return StripeNumber::Track3NotBankCard;
    auto at = [&](std::size_t i) { return i < track.size() ? track[i] : '\0'; };
    bool bank_card = at(1) == '9' || (at(0) == '9' && at(2) == '9');
    if (!bank_card) return StripeNumber::Track3NotBankCard;
    std::size_t start = std::min<std::size_t>(at(0) == START_SENTINEL ? 3 : 2, track.size());
    std::size_t end = separator >= start ? separator : track.size();
    store(track.substr(start, end - start), number);
    return StripeNumber::Found;
}

}  // namespace

StripeNumber bank_card_number(const StripeTracks &tracks, BankCardNumber &number) {
    std::string_view track2 = track_text(tracks.track2);
    std::string_view track3 = track_text(tracks.track3);
    if (!track2.empty()) return from_track2(track2, number);
    if (!track3.empty()) return from_track3(track3, number);
    return StripeNumber::NoTrackData;
}

}  // namespace rcw
