// The simulated card service: the PSAM, the regional card's records, the
// stripe and PIN pad, the financial application, authorisation and binding.
//
// Entry points whose result 0 means success fail with these codes: 1 the
// reader is not connected or not open, 2 no card (or no PSAM), 3 a bad
// argument or a buffer too small, 4 not known to the service (region,
// branch, card number, authorisation, bank card), 5 wrong PIN, 6 balance too
// low, 7 no financial application on the card, 9 the scenario is broken.
#include <cstdio>
#include <ctime>

#include "entry.h"

using namespace sim;

namespace {

constexpr int NOT_OPEN = 1, NO_CARD = 2, BAD_ARGUMENT = 3, UNKNOWN = 4, WRONG_PIN = 5, LOW_BALANCE = 6,
              NO_APPLICATION = 7, BROKEN = 9;

// An output field: a buffer of `size` bytes; a null buffer is not wanted.
struct Field {
    const char *label;
    rcw_word buffer, size;
    Text text;
};

// Writes every wanted field, or none of them when one does not fit.
int put_fields(Call &c, std::initializer_list<Field> fields) {
    for (const Field &f : fields)
        if (pointer<char>(f.buffer) != nullptr && integer(f.size) < static_cast<int>(f.text.size() + 1))
            return c.fail(BAD_ARGUMENT, too_small(f.label, f.text.size() + 1));
    for (const Field &f : fields) put_text(pointer<char>(f.buffer), integer(f.size), f.text);
    return 0;
}

// The reader open with the regional card in it: 0, or the failure.
int card_problem(Call &c) {
    Desk &d = c.desk();
    if (const char *problem = reader_problem(d)) return c.fail(NOT_OPEN, problem);
    if (!d.scenario.card) return c.fail(NO_CARD, "读卡器中没有卡，请插卡");
    return 0;
}

// PSAM queries: an open reader with a PSAM in it.
int psam_problem(Call &c) {
    if (const char *problem = reader_problem(c.desk())) return c.fail(NOT_OPEN, problem);
    if (c.scenario().psam_id.empty()) return c.fail(NO_CARD, "读卡器中没有PSAM卡");
    return 0;
}

// Record queries: the card, the region the reader was opened for and, when
// given, a branch the service knows.
int record_problem(Call &c, rcw_word region_code, const std::string *branch) {
    if (int problem = card_problem(c)) return problem;
    Desk &d = c.desk();
    if (text_at(region_code) != d.region) return c.fail(UNKNOWN, "地区编码与打开读卡器时的地区编码不一致");
    if (branch != nullptr) {
        bool known = false;
        for (const Text &b : d.scenario.branches) known = known || b == *branch;
        if (!known) return c.fail(UNKNOWN, "网点编码未登记：" + *branch);
    }
    return 0;
}

// The holder's name with every character after the first shown as "*".
Text masked(const Text &name) {
    Text out;
    for (std::size_t i = 0; i < name.size();) {
        // GB18030: one byte, two, or four when a digit follows the lead byte.
        bool lead = static_cast<unsigned char>(name[i]) >= 0x81, digit = i + 1 < name.size() && name[i + 1] >= '0' && name[i + 1] <= '9';
        std::size_t n = !lead ? 1 : digit ? 4 : 2;
        out += i == 0 ? name.substr(0, n) : "*";
        i += n;
    }
    return out;
}

const RegionalCard &card(Call &c) { return *c.scenario().card; }

// --- the financial application -----------------------------------------------

Finance *finance_for(Call &c, int &failed) {
    if ((failed = card_problem(c)) != 0) return nullptr;
    if (!c.scenario().finance) return failed = c.fail(NO_APPLICATION, "卡片没有金融应用"), nullptr;
    return &*c.scenario().finance;
}

std::string now_text() {
    std::time_t now = std::time(nullptr);
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", std::localtime(&now));
    return text;
}

std::string line_of(const LogEntry &e) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%06d", e.serial);
    return std::string(serial) + "|" + e.time + "|" + e.type + "|" + std::to_string(e.amount) + "|" +
           std::to_string(e.balance) + "|" + e.terminal + "\n";
}

// A check value of the transaction: 8 hex digits.
std::string check_value(const std::string &line) {
    std::uint32_t h = 2166136261u;
    for (unsigned char ch : line) h = (h ^ ch) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(h));
    return text;
}

int purchase(const char *entry, const char *type, rcw_word amount, rcw_word terminal, rcw_word time, rcw_word pin,
             rcw_word balance_after, rcw_word serial, rcw_word serial_size, rcw_word tac, rcw_word tac_size,
             rcw_word msg) {
    return serve(entry, {BROKEN, pointer<char>(msg), true}, [&](Call &c) {
        int failed = 0;
        Finance *f = finance_for(c, failed);
        if (f == nullptr) return failed;
        int cents = integer(amount);
        if (cents <= 0) return c.fail(BAD_ARGUMENT, "消费金额应大于0（单位：分）");
        std::string when = text_at(time);
        if (when.empty()) when = now_text();
        if (when.size() != 14 || when.find_first_not_of("0123456789") != std::string::npos)
            return c.fail(BAD_ARGUMENT, "交易时间应为14位数字：年月日时分秒");
        if (!f->pin.empty() && text_at(pin) != f->pin) return c.fail(WRONG_PIN, "交易密码错误");
        if (cents > f->balance) return c.fail(LOW_BALANCE, "余额不足");
        LogEntry e{static_cast<int>(f->log.size() + 1), when, type, clip(text_at(terminal), 16), cents,
                   f->balance - cents};
        char serial_text[16];
        std::snprintf(serial_text, sizeof serial_text, "%06d", e.serial);
        if (int problem = put_fields(c, {{"交易流水号", serial, serial_size, serial_text},
                                         {"交易验证码", tac, tac_size, check_value(line_of(e))}}))
            return problem;
        f->balance = e.balance;
        f->log.push_back(e);
        put_int(balance_after, f->balance);
        return 0;
    });
}

}  // namespace

// --- the PSAM ---------------------------------------------------------------------

SIM_ENTRY stGetPSAMID(rcw_word buffer, rcw_word size) {
    SIM_WORDS(buffer, size);
    return serve("stGetPSAMID", {BROKEN}, [&](Call &c) {
        if (int problem = psam_problem(c)) return problem;
        return put_fields(c, {{"PSAM卡号", buffer, size, c.scenario().psam_id}});
    });
}

SIM_ENTRY SSSE_GetPSAMVersion(rcw_word buffer, rcw_word size) {
    SIM_WORDS(buffer, size);
    return serve("SSSE_GetPSAMVersion", {BROKEN}, [&](Call &c) {
        if (int problem = psam_problem(c)) return problem;
        return put_fields(c, {{"PSAM版本", buffer, size, c.scenario().psam_version}});
    });
}

// --- card records --------------------------------------------------------------------

SIM_ENTRY SSSE_GetRCWCardnoExtend(rcw_word region, rcw_word branch, rcw_word number, rcw_word number_size,
                                  rcw_word card_region, rcw_word card_region_size, rcw_word msg) {
    SIM_WORDS(region, branch, number, number_size, card_region, card_region_size, msg);
    return serve("SSSE_GetRCWCardnoExtend", {BROKEN, pointer<char>(msg)}, [&](Call &c) {
        std::string b = text_at(branch);
        if (int problem = record_problem(c, region, &b)) return problem;
        return put_fields(c, {{"卡号", number, number_size, card(c).number},
                              {"发卡地区", card_region, card_region_size, card(c).region}});
    });
}

SIM_ENTRY SSSE_GetRCWCardIdentifierExtend(rcw_word region, rcw_word branch, rcw_word identifier,
                                          rcw_word identifier_size, rcw_word number, rcw_word number_size,
                                          rcw_word status, rcw_word msg) {
    SIM_WORDS(region, branch, identifier, identifier_size, number, number_size, status, msg);
    return serve("SSSE_GetRCWCardIdentifierExtend", {BROKEN, pointer<char>(msg)}, [&](Call &c) {
        std::string b = text_at(branch);
        if (int problem = record_problem(c, region, &b)) return problem;
        if (int problem = put_fields(c, {{"卡识别码", identifier, identifier_size, card(c).identifier},
                                         {"卡号", number, number_size, card(c).number}}))
            return problem;
        put_int(status, card(c).status);
        return 0;
    });
}

SIM_ENTRY SSSE_GetRCWCardInfoExtend(rcw_word region, rcw_word branch, rcw_word name, rcw_word name_size,
                                    rcw_word sex, rcw_word sex_size, rcw_word nation, rcw_word nation_size,
                                    rcw_word birth_date, rcw_word birth_date_size, rcw_word id_number,
                                    rcw_word id_number_size, rcw_word address, rcw_word address_size,
                                    rcw_word phone, rcw_word phone_size, rcw_word msg) {
    SIM_WORDS(region, branch, name, name_size, sex, sex_size, nation, nation_size, birth_date, birth_date_size, id_number, id_number_size, address, address_size, phone, phone_size, msg);
    return serve("SSSE_GetRCWCardInfoExtend", {BROKEN, pointer<char>(msg)}, [&](Call &c) {
        std::string b = text_at(branch);
        if (int problem = record_problem(c, region, &b)) return problem;
        const Holder &h = card(c).holder;
        return put_fields(c, {{"姓名", name, name_size, h.name},
                              {"性别", sex, sex_size, h.sex},
                              {"民族", nation, nation_size, h.nation},
                              {"出生日期", birth_date, birth_date_size, h.birth_date},
                              {"身份证号", id_number, id_number_size, h.id_number},
                              {"地址", address, address_size, h.address},
                              {"电话", phone, phone_size, h.phone}});
    });
}

SIM_ENTRY SSSE_GetCardBasInfo(rcw_word region, rcw_word number, rcw_word number_size, rcw_word identifier,
                              rcw_word identifier_size, rcw_word name, rcw_word name_size, rcw_word sex,
                              rcw_word sex_size, rcw_word id_number, rcw_word id_number_size, rcw_word issue_date,
                              rcw_word issue_date_size, rcw_word valid_until, rcw_word valid_until_size,
                              rcw_word version, rcw_word version_size, rcw_word msg) {
    SIM_WORDS(region, number, number_size, identifier, identifier_size, name, name_size, sex, sex_size, id_number, id_number_size, issue_date, issue_date_size, valid_until, valid_until_size, version, version_size, msg);
    return serve("SSSE_GetCardBasInfo", {BROKEN, pointer<char>(msg)}, [&](Call &c) {
        if (int problem = record_problem(c, region, nullptr)) return problem;
        const RegionalCard &k = card(c);
        return put_fields(c, {{"卡号", number, number_size, k.number},
                              {"卡识别码", identifier, identifier_size, k.identifier},
                              {"姓名", name, name_size, k.holder.name},
                              {"性别", sex, sex_size, k.holder.sex},
                              {"身份证号", id_number, id_number_size, k.holder.id_number},
                              {"发卡日期", issue_date, issue_date_size, k.issue_date},
                              {"有效期", valid_until, valid_until_size, k.valid_until},
                              {"卡版本", version, version_size, k.version}});
    });
}

SIM_ENTRY SSSE_GetRCWCardObscureName(rcw_word region, rcw_word name, rcw_word name_size, rcw_word msg) {
    SIM_WORDS(region, name, name_size, msg);
    return serve("SSSE_GetRCWCardObscureName", {BROKEN, pointer<char>(msg)}, [&](Call &c) {
        if (int problem = record_problem(c, region, nullptr)) return problem;
        return put_fields(c, {{"姓名", name, name_size, masked(card(c).holder.name)}});
    });
}

SIM_ENTRY SSSE_ReadCardBas(rcw_word region, rcw_word number, rcw_word number_size, rcw_word identifier,
                           rcw_word identifier_size, rcw_word name, rcw_word name_size, rcw_word sex,
                           rcw_word sex_size, rcw_word nation, rcw_word nation_size, rcw_word birth_date,
                           rcw_word birth_date_size, rcw_word id_number, rcw_word id_number_size,
                           rcw_word valid_until, rcw_word valid_until_size) {
    SIM_WORDS(region, number, number_size, identifier, identifier_size, name, name_size, sex, sex_size, nation, nation_size, birth_date, birth_date_size, id_number, id_number_size, valid_until, valid_until_size);
    return serve("SSSE_ReadCardBas", {BROKEN}, [&](Call &c) {
        if (int problem = record_problem(c, region, nullptr)) return problem;
        const RegionalCard &k = card(c);
        return put_fields(c, {{"卡号", number, number_size, k.number},
                              {"卡识别码", identifier, identifier_size, k.identifier},
                              {"姓名", name, name_size, k.holder.name},
                              {"性别", sex, sex_size, k.holder.sex},
                              {"民族", nation, nation_size, k.holder.nation},
                              {"出生日期", birth_date, birth_date_size, k.holder.birth_date},
                              {"身份证号", id_number, id_number_size, k.holder.id_number},
                              {"有效期", valid_until, valid_until_size, k.valid_until}});
    });
}

// --- stripe and PIN pad ----------------------------------------------------------------

// Track 2 into 100 bytes and track 3 into 128, each length into its byte.
SIM_ENTRY SSSE_MagcardRead(rcw_word, rcw_word track2, rcw_word length2, rcw_word track3, rcw_word length3) {
    SIM_WORDS(0, track2, length2, track3, length3);
    return serve("SSSE_MagcardRead", {0}, [&](Call &c) {
        if (const char *problem = reader_problem(c.desk())) return c.fail(0, problem);
        const std::optional<Stripe> &stripe = c.scenario().stripe;
        if (!stripe) return c.fail(0, "刷卡超时，没有读到磁条");
        put_fixed(track2, 100, stripe->track2);
        put_fixed(track3, 128, stripe->track3);
        if (auto *n = pointer<unsigned char>(length2)) *n = static_cast<unsigned char>(stripe->track2.size());
        if (auto *n = pointer<unsigned char>(length3)) *n = static_cast<unsigned char>(stripe->track3.size());
        return 1;
    });
}

SIM_ENTRY SSSE_MagcardReadExtend(rcw_word, rcw_word track1, rcw_word size1, rcw_word track2, rcw_word size2,
                                 rcw_word track3, rcw_word size3) {
    SIM_WORDS(0, track1, size1, track2, size2, track3, size3);
    return serve("SSSE_MagcardReadExtend", {0}, [&](Call &c) {
        if (const char *problem = reader_problem(c.desk())) return c.fail(0, problem);
        const std::optional<Stripe> &stripe = c.scenario().stripe;
        if (!stripe) return c.fail(0, "刷卡超时，没有读到磁条");
        int failed = put_fields(c, {{"一磁道", track1, size1, stripe->track1},
                                    {"二磁道", track2, size2, stripe->track2},
                                    {"三磁道", track3, size3, stripe->track3}});
        return failed == 0 ? 1 : 0;
    });
}

// The PIN keyed on the pad: `digits` of them (1 to 12) into a buffer of at
// least digits + 1 bytes.
SIM_ENTRY SSSE_PinpadRead(rcw_word digits, rcw_word buffer) {
    SIM_WORDS(digits, buffer);
    return serve("SSSE_PinpadRead", {0}, [&](Call &c) {
        if (const char *problem = reader_problem(c.desk())) return c.fail(0, problem);
        int wanted = integer(digits);
        if (wanted < 1 || wanted > 12) return c.fail(0, "密码位数应为1到12");
        const std::optional<Text> &pin = c.scenario().pinpad_pin;
        if (!pin) return c.fail(0, "密码键盘输入超时");
        if (static_cast<int>(pin->size()) != wanted)
            return c.fail(0, "输入的密码位数不正确，应为" + std::to_string(wanted) + "位");
        if (!put_text(pointer<char>(buffer), wanted + 1, *pin)) return c.fail(0, "密码缓冲区为空");
        return 1;
    });
}

// --- the financial application -------------------------------------------------------------

SIM_ENTRY SSSE_ICGetInfo(rcw_word account, rcw_word account_size, rcw_word balance, rcw_word log_count,
                         rcw_word msg) {
    SIM_WORDS(account, account_size, balance, log_count, msg);
    return serve("SSSE_ICGetInfo", {BROKEN, pointer<char>(msg), true}, [&](Call &c) {
        int failed = 0;
        Finance *f = finance_for(c, failed);
        if (f == nullptr) return failed;
        if (int problem = put_fields(c, {{"账号", account, account_size, f->account}})) return problem;
        put_int(balance, f->balance);
        put_int(log_count, static_cast<int>(f->log.size()));
        return 0;
    });
}

SIM_ENTRY SSSE_ICPurchase(rcw_word amount, rcw_word terminal, rcw_word time, rcw_word pin, rcw_word balance,
                          rcw_word serial, rcw_word serial_size, rcw_word tac, rcw_word tac_size, rcw_word, rcw_word,
                          rcw_word msg) {
    SIM_WORDS(amount, terminal, time, pin, balance, serial, serial_size, tac, tac_size, 0, 0, msg);
    return purchase("SSSE_ICPurchase", "06", amount, terminal, time, pin, balance, serial, serial_size, tac,
                    tac_size, msg);
}

SIM_ENTRY SSSE_ICPurchaseCS(rcw_word amount, rcw_word terminal, rcw_word time, rcw_word pin, rcw_word balance,
                            rcw_word serial, rcw_word serial_size, rcw_word tac, rcw_word tac_size, rcw_word,
                            rcw_word, rcw_word msg) {
    SIM_WORDS(amount, terminal, time, pin, balance, serial, serial_size, tac, tac_size, 0, 0, msg);
    return purchase("SSSE_ICPurchaseCS", "09", amount, terminal, time, pin, balance, serial, serial_size, tac,
                    tac_size, msg);
}

// One line per entry, oldest first: serial|time|type|amount|balance|terminal.
SIM_ENTRY SSSE_ICTransLog(rcw_word buffer, rcw_word size, rcw_word count, rcw_word msg) {
    SIM_WORDS(buffer, size, count, msg);
    return serve("SSSE_ICTransLog", {BROKEN, pointer<char>(msg), true}, [&](Call &c) {
        int failed = 0;
        Finance *f = finance_for(c, failed);
        if (f == nullptr) return failed;
        std::string log;
        for (const LogEntry &e : f->log) log += line_of(e);
        if (pointer<char>(buffer) == nullptr) return c.fail(BAD_ARGUMENT, "交易日志缓冲区为空");
        if (int problem = put_fields(c, {{"交易日志", buffer, size, log}})) return problem;
        put_int(count, static_cast<int>(f->log.size()));
        return 0;
    });
}

// --- authorisation ----------------------------------------------------------------------------

namespace {

int authorisation(Call &c, rcw_word packed_branch, rcw_word code, rcw_word code_size, rcw_word expires) {
    auto found = c.scenario().authorisations.find(text_at(packed_branch));
    if (found == c.scenario().authorisations.end())
        return c.fail(UNKNOWN, "网点未获授权：" + text_at(packed_branch));
    if (int problem = put_fields(c, {{"授权码", code, code_size, found->second.code}})) return problem;
    put_int(expires, found->second.expires);
    return 0;
}

}  // namespace

SIM_ENTRY stGetAuthInfo(rcw_word packed_branch, rcw_word code, rcw_word code_size, rcw_word expires,
                        rcw_word msg) {
    SIM_WORDS(packed_branch, code, code_size, expires, msg);
    return serve("stGetAuthInfo", {BROKEN, pointer<char>(msg), true}, [&](Call &c) {
        if (int problem = card_problem(c)) return problem;
        return authorisation(c, packed_branch, code, code_size, expires);
    });
}

SIM_ENTRY stGetCardNoAuthInfo(rcw_word packed_branch, rcw_word card_number, rcw_word code, rcw_word code_size,
                              rcw_word expires, rcw_word, rcw_word msg) {
    SIM_WORDS(packed_branch, card_number, code, code_size, expires, 0, msg);
    return serve("stGetCardNoAuthInfo", {BROKEN, pointer<char>(msg), true}, [&](Call &c) {
        if (const char *problem = reader_problem(c.desk())) return c.fail(NOT_OPEN, problem);
        if (!c.scenario().card || text_at(card_number) != c.scenario().card->number)
            return c.fail(UNKNOWN, "卡号不存在：" + text_at(card_number));
        return authorisation(c, packed_branch, code, code_size, expires);
    });
}

// --- binding and pass-through queries ---------------------------------------------------------

// Areas of 32, 48, 32 and 32 bytes: the binding time, the bound bank-card
// number enciphered, the bank's name, the holder's phone enciphered; then the
// binding status. The sixth word is not read.
SIM_ENTRY HNQ_GetEnvInf(rcw_word time, rcw_word bank_card_no, rcw_word bank, rcw_word phone, rcw_word status,
                        rcw_word) {
    SIM_WORDS(time, bank_card_no, bank, phone, status, 0);
    return serve("HNQ_GetEnvInf", {BROKEN}, [&](Call &c) {
        if (int problem = card_problem(c)) return problem;
        Binding b = c.scenario().binding.value_or(Binding{});
        std::string problem;
        std::string card_cipher = encipher(b.bank_card_no, 5, problem);
        std::string phone_cipher = encipher(b.phone, 3, problem);
        put_fixed(time, 32, b.time);
        put_fixed(bank_card_no, 48, card_cipher);
        put_fixed(bank, 32, b.bank);
        put_fixed(phone, 32, phone_cipher);
        put_int(status, b.status);
        return 0;
    });
}

SIM_ENTRY st_GetBankCardNo(rcw_word buffer, rcw_word size) {
    SIM_WORDS(buffer, size);
    return serve("st_GetBankCardNo", {BROKEN}, [&](Call &c) {
        if (int problem = card_problem(c)) return problem;
        if (c.scenario().bank_card_no.empty()) return c.fail(UNKNOWN, "卡片未绑定银行卡");
        return put_fields(c, {{"银行卡号", buffer, size, c.scenario().bank_card_no}});
    });
}

SIM_ENTRY HNQ_GetCity(rcw_word buffer, rcw_word size) {
    SIM_WORDS(buffer, size);
    return serve("HNQ_GetCity", {BROKEN}, [&](Call &c) {
        if (const char *problem = reader_problem(c.desk())) return c.fail(NOT_OPEN, problem);
        if (c.scenario().city.empty()) return c.fail(UNKNOWN, "没有登记本读卡器所在的城市");
        return put_fields(c, {{"城市", buffer, size, c.scenario().city}});
    });
}

// Every entry point of the list is here, with its number of words.
RCW_CARD_SERVICE_ENTRY_POINTS(RCW_CHECK_CARD_SERVICE_STAND_IN)
