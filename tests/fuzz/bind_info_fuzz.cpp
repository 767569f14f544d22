// Binding information over any enciphered areas the card service leaves: any
// bytes, any length, fields that fill their area without a terminator. The
// stand-in DesAlgo turns each block into its bytes XOR 0x20, so the texts are
// known; they must be exactly the blocks the length rule gives, delivered up
// to the first zero byte, and nothing may land past 49 and 33 bytes.
#include "fuzz_host.h"

namespace {

// The plain text of a field decrypted as the library does: floor(n / 9) + 1
// blocks of its zero-filled area, n measured within the area.
std::string plain_text(const std::string &written, std::size_t area_size, std::size_t *blocks) {
    std::string area = written + std::string(area_size - written.size(), '\0');
    std::size_t n = area.find('\0');
    if (n == std::string::npos) n = area_size;
    *blocks = n / 9 + 1;
    std::string plain;
    for (std::size_t i = 0; i < *blocks * 8; ++i) plain += static_cast<char>(area[i] ^ 0x20);
    return plain.substr(0, plain.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    int result = static_cast<std::int8_t>(in.byte()) % 3;  // mostly 0
    std::string value = in.take(4);
    value.resize(4, '\0');
    std::string field1 = in.take(in.byte() % 49);
    std::string field2 = in.rest(32);

    fake::reset();
    fake::script("HNQ_GetEnvInf", {result, {{2, field1}, {4, field2}, {5, value}}, {}});
    fuzz::Buffer text1(49), text2(33), bound_value(sizeof(int));
    int code = RCW_EXPORT_OF(rcw_GetBindInfo)(text1.data(), text2.data(),
                                              reinterpret_cast<int *>(bound_value.data()), 0);
    if (result != 0) {
        fuzz::check(code == -1, "a failed query gives -1");
        fuzz::check(text1.holds("") && text2.holds("") && bound_value.holds(""), "nothing written");
        fuzz::check(fake::calls_to("TrippleDES").empty(), "nothing deciphered");
        return 0;
    }
    std::size_t blocks1 = 0, blocks2 = 0;
    std::string plain1 = plain_text(field1, 48, &blocks1), plain2 = plain_text(field2, 32, &blocks2);
    fuzz::check(code == 0, "a successful query gives 0");
    fuzz::check(text1.holds(plain1 + '\0'), "the first text");
    fuzz::check(text2.holds(plain2 + '\0'), "the second text");
    fuzz::check(bound_value.holds(value), "the value");
    fuzz::check(fake::calls_to("TrippleDES").size() == blocks1 + blocks2, "one decryption per block");
    return 0;
}
