// The bank-card number over whatever the stripe reader leaves in the two
// track buffers: any bytes, and texts that fill their buffer to the last byte
// without a terminator. The number must be the piece of one track's text
// that the stripe rules give, and nothing may be written past the number and
// its terminator or past the message text.
#include "fuzz_host.h"

namespace {

// A track's text as far as the library may read it: up to its first zero
// byte, and never the buffer's last byte.
std::string text_in(const std::string &written, std::size_t buffer) {
    std::string text = written.substr(0, buffer - 1);
    return text.substr(0, text.find('\0'));
}

struct Outcome {
    int code;
    std::string number;
    const char *message;
};

Outcome expected_outcome(bool read, const std::string &track2, const std::string &track3) {
    if (!read) return {-1, "", "MSG_STRIPE_READ_FAILED"};
    if (track2.empty() && track3.empty()) return {-2, "", "MSG_STRIPE_NO_DATA"};
    if (!track2.empty()) {
        std::size_t separator = track2.find('=');
        if (separator == std::string::npos) return {-3, "", "MSG_TRACK2_NOT_BANK_CARD"};
        std::string number = track2.substr(0, separator);
        return {0, number[0] == ';' ? number.substr(1) : number, nullptr};
    }
    std::size_t separator = track3.find('=');
    std::string buffer = track3 + std::string(128 - track3.size(), '\0');
    if (separator == std::string::npos || !(buffer[1] == '9' || (buffer[0] == '9' && buffer[2] == '9')))
        return {-3, "", "MSG_TRACK3_NOT_BANK_CARD"};
    buffer[separator] = '\0';
    return {0, buffer.c_str() + (buffer[0] == ';' ? 3 : 2), nullptr};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    bool read = in.byte() % 4 != 0;
    std::string track2 = in.take(in.byte() % 101);
    std::string track3 = in.rest(128);

    fake::reset();
    fake::script("SSSE_MagcardRead", {read ? 1 : 0, {{2, track2}, {4, track3}}, {}});
    fuzz::Buffer number(128), msg(46);
    int code = RCW_EXPORT_OF(rcw_MagicBankCard_ReadNo)(20, number.data(), msg.data());

    Outcome want = expected_outcome(read, text_in(track2, 100), text_in(track3, 128));
    fuzz::check(code == want.code, "the result code");
    fuzz::check(number.holds(want.code == 0 ? want.number + '\0' : ""), "the number buffer");
    fuzz::check(msg.holds(want.message != nullptr ? fuzz::expected(want.message) : ""), "the message buffer");
    return 0;
}
