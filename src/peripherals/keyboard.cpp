// The external PIN keyboard: each export hands its words to one driver entry
// point, returns the driver's code and writes the text its table gives it.
#include "core/export_vocabulary.h"

using namespace rcw;

namespace {

// Entering a PIN and entering it again.
constexpr CodeTable<4> pin_entry_codes{
    {{0, NO_TEXT}, {-1, MSG_KEYBOARD_UNAVAILABLE}, {-2, MSG_KEY_BUFFER_SMALL}, {-3, MSG_INPUT_TIMEOUT}},
    MSG_UNKNOWN_ERROR};

// The three entries of a PIN change: old, new, new again.
constexpr CodeTable<5> pin_change_codes{{{0, NO_TEXT},
                                         {-1, MSG_KEYBOARD_UNAVAILABLE_OR_TIMEOUT},
                                         {-2, MSG_KEY_BUFFER_SMALL},
                                         {-3, MSG_KEYBOARD_DATA_ERROR},
                                         {-4, MSG_TOO_MANY_CLEARS}},
                                        MSG_UNKNOWN_ERROR};

// Telling the keyboard that the change succeeded.
constexpr CodeTable<1> change_done_codes{{{0, NO_TEXT}}, MSG_KEYBOARD_UNAVAILABLE_ASCII};

// One keyboard step: the driver's code, and the text the table gives it.
template <std::size_t N, class Entry, class... Words>
int keyboard_step(char *msg, const CodeTable<N> &codes, Entry ReaderDriverApi::*entry, Words... words) {
    return report_code(msg, codes, call(entry, words...));
}

}  // namespace

int RCW_STDCALL rcw_KeyBoard_InputKey(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                      char *pszMsg) {
    return keyboard_step(pszMsg, pin_entry_codes, &ReaderDriverApi::EXTDEV_KeyBoard_InputKey, dwArg1, dwArg2, dwArg3,
                         dwArg4);
}

int RCW_STDCALL rcw_KeyBoard_InputKeyAgain(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                           char *pszMsg) {
    return keyboard_step(pszMsg, pin_entry_codes, &ReaderDriverApi::EXTDEV_KeyBoard_InputKeyAgain, dwArg1, dwArg2,
                         dwArg3, dwArg4);
}

int RCW_STDCALL rcw_KeyBoard_InputOldKey(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                         char *pszMsg) {
    return keyboard_step(pszMsg, pin_change_codes, &ReaderDriverApi::EXTDEV_KeyBoard_InputOldKey, dwArg1, dwArg2,
                         dwArg3, dwArg4);
}

int RCW_STDCALL rcw_KeyBoard_InputNewKey(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                         char *pszMsg) {
    return keyboard_step(pszMsg, pin_change_codes, &ReaderDriverApi::EXTDEV_KeyBoard_InputNewKey, dwArg1, dwArg2,
                         dwArg3, dwArg4);
}

int RCW_STDCALL rcw_KeyBoard_InputKeyAgain2(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                            char *pszMsg) {
    return keyboard_step(pszMsg, pin_change_codes, &ReaderDriverApi::EXTDEV_KeyBoard_InputKeyAgain2, dwArg1, dwArg2,
                         dwArg3, dwArg4);
}

int RCW_STDCALL rcw_KeyBoard_ModifySucess(char *pszMsg) {
    return keyboard_step(pszMsg, change_done_codes, &ReaderDriverApi::EXTDEV_KeyBoard_ModifySucess);
}
