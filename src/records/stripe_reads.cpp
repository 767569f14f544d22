// Magnetic-stripe and PIN-pad reads through the card service, and the
// bank-card number taken from the stripe.
#include <cstring>

#include "core/export_vocabulary.h"
#include "records/bank_card_number.h"

using namespace rcw;

namespace {

constexpr int DEFAULT_TIME_OUT = 20;

// Raw stripe reads accept time-outs of 1 to 99.
rcw_word raw_read_time_out(int time_out) {
    return time_out >= 1 && time_out <= 99 ? time_out : DEFAULT_TIME_OUT;
}

// The bank-card read replaces only 0 and values of 100 or more; negative
// time-outs reach the service as they came.
rcw_word bank_card_time_out(int time_out) {
    return time_out == 0 || time_out >= 100 ? DEFAULT_TIME_OUT : time_out;
}

struct Outcome {
    int code;
    Message text;
};

Outcome outcome_of(StripeNumber found) {
    switch (found) {
    case StripeNumber::Found: return {0, NO_TEXT};
    case StripeNumber::NoTrackData: return {-2, MSG_STRIPE_NO_DATA};
    case StripeNumber::Track2NotBankCard: return {-3, MSG_TRACK2_NOT_BANK_CARD};
    case StripeNumber::Track3NotBankCard: break;
    }
    return {-3, MSG_TRACK3_NOT_BANK_CARD};
}

}  // namespace

int RCW_STDCALL rcw_readmagicopencard_local(rcw_word, rcw_word, rcw_word, int iTimeOut, rcw_word dwArg5,
                                            rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8, rcw_word,
                                            char *pszMsg) {
    return yes_or_no(pszMsg, &CardServiceApi::SSSE_MagcardRead, raw_read_time_out(iTimeOut), dwArg5, dwArg6, dwArg7,
                    dwArg8);
}

int RCW_STDCALL rcw_readmagicextendopencard_local(rcw_word, rcw_word, rcw_word, int iTimeOut, rcw_word dwArg5,
                                                  rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8,
                                                  rcw_word dwArg9, rcw_word dwArg10, rcw_word, char *pszMsg) {
    return yes_or_no(pszMsg, &CardServiceApi::SSSE_MagcardReadExtend, raw_read_time_out(iTimeOut), dwArg5, dwArg6,
                    dwArg7, dwArg8, dwArg9, dwArg10);
}

int RCW_STDCALL rcw_readopenpinpad_local(rcw_word, rcw_word, rcw_word, rcw_word dwArg4, rcw_word dwArg5, rcw_word,
                                         char *pszMsg) {
    if (!bound_or_report(pszMsg)) return -1;
    if (call(&CardServiceApi::SSSE_PinpadRead, dwArg4, dwArg5) != 0) return 0;
    driver_text_or(pszMsg, MSG_PIN_TIMEOUT_OR_LENGTH);
    return -1;
}

// No bound-state test: an unbound library answers as a failed read.
int RCW_STDCALL rcw_MagicBankCard_ReadNo(int iTimeOut, char *pszBankCardNo, char *pszMsg) {
    StripeTracks tracks;
    char track2_value = 0, track3_value = 0;
    int read = call_or(0, &CardServiceApi::SSSE_MagcardRead, bank_card_time_out(iTimeOut), word(tracks.track2),
                       word(&track2_value), word(tracks.track3), word(&track3_value));
    if (read == 0) return reject(pszMsg, MSG_STRIPE_READ_FAILED);

    BankCardNumber number;
    Outcome outcome = outcome_of(bank_card_number(tracks, number));
    if (outcome.code == 0 && pszBankCardNo != nullptr)
        std::memcpy(pszBankCardNo, number.text, std::strlen(number.text) + 1);
    copy_text(pszMsg, outcome.text);
    return outcome.code;
}
