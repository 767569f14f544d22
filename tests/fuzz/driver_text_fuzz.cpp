// The ways the reader driver's error text reaches the caller, over any
// message-buffer contents and any driver text up to the full 500-byte scratch
// (unterminated included). Each buffer is exactly as large as the most the
// form may write into it, so a sanitizer catches a byte too far; its contents
// must be what the form gives.
#include "fuzz_host.h"

namespace {

enum Form { DIRECT, APPENDING, REPLACING, FALLBACK_PIN, FALLBACK_OPEN, FALLBACK_PSAM, FORMS };

// The driver text as the library reads it from its scratch.
std::string scratch_text(const std::string &written) {
    std::string text = written.substr(0, 499);
    return text.substr(0, text.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    Form form = static_cast<Form>(in.byte() % FORMS);
    std::string start = in.take(in.byte());
    start = start.substr(0, start.find('\0'));  // the host's text is terminated
    std::string driver = in.rest(500);

    // Room for the most the form may write: the start text and its
    // terminator, the driver's bytes or its text from the scratch with a
    // terminator, the start text with that text appended, a catalogue text.
    const std::string text = scratch_text(driver);
    std::size_t room = std::max<std::size_t>({start.size() + 1, driver.size(), text.size() + 1, 64});
    if (form == APPENDING) room = std::max(room, start.size() + text.size() + 1);
    fuzz::Buffer msg(room);
    std::memcpy(msg.data(), start.c_str(), start.size() + 1);
    std::vector<char> want = msg.bytes();

    fake::reset();
    fake::script("IC_GetErrorMessage", {0, {{1, driver}}, {}});
    int code = 0, want_code = -1;
    auto written_directly = [&] { std::copy(driver.begin(), driver.end(), want.begin()); };
    auto fallback = [&](const char *id, bool blank_too) {
        written_directly();
        if (want[0] == '\0' || (blank_too && want[0] == ' ')) {
            std::string t = fuzz::expected(id);
            std::copy(t.begin(), t.end(), want.begin());
        }
    };
    switch (form) {
    case DIRECT:
        fake::script("IC_Write_4428", {0, {}, {}});
        code = RCW_EXPORT_OF(rcw_writeopencard4428_local)(1, 2, 3, 4, msg.data());
        written_directly();
        break;
    case APPENDING: {
        fake::script("SSSE_GetRCWCardnoExtend", {7, {}, {}});
        code = RCW_EXPORT_OF(rcw_readopencardno_local)("3501", "0101", 3, 4, 5, 6, msg.data());
        std::size_t at = want[0] == ' ' ? 0 : start.size();
        std::copy(text.begin(), text.end(), want.begin() + at);
        want[at + text.size()] = '\0';
        want_code = 7;
        break;
    }
    case REPLACING:
        fake::script("SSSE_ICGetInfo", {-9, {}, {}});
        code = RCW_EXPORT_OF(RCW_ICGetInfo)(1, 2, 3, 4, msg.data());
        if (want[0] == ' ') {
            std::copy(text.begin(), text.end(), want.begin());
            want[text.size()] = '\0';
        }
        want_code = -9;
        break;
    case FALLBACK_PIN:
        fake::script("SSSE_PinpadRead", {0, {}, {}});
        code = RCW_EXPORT_OF(rcw_readopenpinpad_local)(1, 2, 3, 4, 5, 6, msg.data());
        fallback("MSG_PIN_TIMEOUT_OR_LENGTH", false);
        break;
    case FALLBACK_OPEN:
        fake::script("IC_InitICCard", {0, {}, {}});
        code = RCW_EXPORT_OF(rcw_opendevice)(0, 1, 1, "3501", 0, msg.data());
        fallback("MSG_READER_INIT_FAILED", true);
        break;
    case FALLBACK_PSAM:
        fake::script("stGetPSAMID", {3, {}, {}});
        code = RCW_EXPORT_OF(rcw_getpsamid)(1, 2, 3, msg.data());
        fallback("MSG_PSAM_READ_FAILED", false);
        break;
    case FORMS:
        break;
    }
    fuzz::check(code == want_code, "the result code");
    fuzz::check(msg.bytes() == want, "the message buffer");
    fuzz::check(fake::calls_to("IC_GetErrorMessage").size() == 1, "one driver text asked for");
    return 0;
}
