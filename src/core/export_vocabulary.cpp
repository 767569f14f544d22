#include "core/export_vocabulary.h"

#include <cstring>

namespace rcw {
namespace {

constexpr char BLANK = ' ';

// The driver-text scratch: the driver's text for one call, read as at most 499
// bytes whatever the driver wrote.
struct DriverText {
    char bytes[500] = {};
    DriverText() {
        call(&ReaderDriverApi::IC_GetErrorMessage, bytes);
        bytes[sizeof bytes - 1] = '\0';
    }
};

}  // namespace

void copy_text(char *buffer, Message id) {
    if (buffer == nullptr || id == NO_TEXT) return;
    std::memcpy(buffer, text(id).bytes, text(id).size);
}

int reject(char *msg, Message id) {
    copy_text(msg, id);
    return -1;
}

std::size_t byte_length(const char *text) { return text == nullptr ? 0 : std::strlen(text); }

void driver_text_direct(char *buffer) {
    if (buffer != nullptr) call(&ReaderDriverApi::IC_GetErrorMessage, buffer);
}

void driver_text_or(char *buffer, Message fallback, Fallback when) {
    if (buffer == nullptr) return;
    driver_text_direct(buffer);
    if (buffer[0] == '\0' || (when == Fallback::WhenEmptyOrBlankLed && buffer[0] == BLANK))
        copy_text(buffer, fallback);
}

void driver_text_appending(char *msg) {
    if (msg == nullptr) return;
    DriverText driver;
    if (msg[0] == BLANK)
        std::strcpy(msg, driver.bytes);
    else
        std::strcat(msg, driver.bytes);
}

void driver_text_replacing(char *msg) {
    if (msg == nullptr) return;
    DriverText driver;
    if (msg[0] == BLANK) std::strcpy(msg, driver.bytes);
}

}  // namespace rcw
