// The simulated reader driver: the reader, its memory-card slot, the
// external PIN keyboard, the code scanner and the identity-card reader.
#include <cstring>

#include "entry.h"

using namespace sim;

namespace {

// --- memory cards ------------------------------------------------------------

// The memory card for an operation on that chip type; null after a failure
// has been set.
MemoryCard *chip_for(Call &c, const char *type, int &failed) {
    Desk &d = c.desk();
    if (const char *problem = reader_problem(d)) return failed = c.fail(0, problem), nullptr;
    if (!d.scenario.card) return failed = c.fail(0, "读卡器中没有卡，请插卡"), nullptr;
    if (!d.scenario.memory_card) return failed = c.fail(0, "卡片不是存储卡"), nullptr;
    if (d.scenario.memory_card->chip != type)
        return failed = c.fail(0, "卡片类型不符，读卡器中是" + d.scenario.memory_card->chip + "卡"), nullptr;
    return &*d.scenario.memory_card;
}

// The span [offset, offset + length) of the card's memory, or a failure.
bool span_ok(Call &c, const MemoryCard &chip, rcw_word offset, rcw_word length, rcw_word buffer, int &failed) {
    long long from = integer(offset), n = integer(length);
    long long size = static_cast<long long>(chip.memory.size());
    if (from < 0 || n < 1 || from + n > size)
        return failed = c.fail(0, "地址或长度超出卡片存储区（0到" + std::to_string(size) + "字节）"), false;
    if (pointer<void>(buffer) == nullptr) return failed = c.fail(0, "数据缓冲区为空"), false;
    return true;
}

int read_memory(const char *entry, const char *type, rcw_word offset, rcw_word length, rcw_word buffer) {
    return serve(entry, {0}, [&](Call &c) {
        int failed = 0;
        MemoryCard *chip = chip_for(c, type, failed);
        if (chip == nullptr || !span_ok(c, *chip, offset, length, buffer, failed)) return failed;
        std::memcpy(pointer<void>(buffer), chip->memory.data() + integer(offset), integer(length));
        return 1;
    });
}

int write_memory(const char *entry, const char *type, rcw_word offset, rcw_word length, rcw_word data) {
    return serve(entry, {0}, [&](Call &c) {
        int failed = 0;
        MemoryCard *chip = chip_for(c, type, failed);
        if (chip == nullptr || !span_ok(c, *chip, offset, length, data, failed)) return failed;
        if (chip->counter == 0) return c.fail(0, "卡片已锁死，不能写入");
        if (!chip->verified) return c.fail(0, "写卡前请先校验卡片密码");
        std::memcpy(chip->memory.data() + integer(offset), pointer<void>(data), integer(length));
        return 1;
    });
}

// Presents a password to the card: a wrong one costs an attempt, a right one
// restores them all.
bool present_password(Call &c, MemoryCard &chip, rcw_word password, int &failed) {
    if (chip.counter == 0) return failed = c.fail(0, "卡片已锁死，无法校验密码"), false;
    const void *given = pointer<const void>(password);
    if (given == nullptr) return failed = c.fail(0, "密码为空"), false;
    if (std::memcmp(given, chip.password.data(), chip.password.size()) != 0) {
        chip.verified = false;
        if (--chip.counter == 0) return failed = c.fail(0, "密码错误，卡片已锁死"), false;
        return failed = c.fail(0, "密码错误，还可以尝试" + std::to_string(chip.counter) + "次"), false;
    }
    chip.counter = chip.counter_start;
    chip.verified = true;
    return true;
}

int check_password(const char *entry, const char *type, rcw_word password) {
    return serve(entry, {0}, [&](Call &c) {
        int failed = 0;
        MemoryCard *chip = chip_for(c, type, failed);
        if (chip == nullptr || !present_password(c, *chip, password, failed)) return failed;
        return 1;
    });
}

int change_password(const char *entry, const char *type, rcw_word current, rcw_word next) {
    return serve(entry, {0}, [&](Call &c) {
        int failed = 0;
        MemoryCard *chip = chip_for(c, type, failed);
        if (chip == nullptr || !present_password(c, *chip, current, failed)) return failed;
        const void *given = pointer<const void>(next);
        if (given == nullptr) return c.fail(0, "新密码为空");
        std::memcpy(chip->password.data(), given, chip->password.size());
        return 1;
    });
}

int error_count(const char *entry, const char *type, rcw_word counter) {
    return serve(entry, {0}, [&](Call &c) {
        int failed = 0;
        MemoryCard *chip = chip_for(c, type, failed);
        if (chip == nullptr) return failed;
        if (pointer<int>(counter) == nullptr) return c.fail(0, "计数器的地址为空");
        put_int(counter, chip->counter);
        return 1;
    });
}

// --- external PIN keyboard ----------------------------------------------------

enum class Group { Entry, Change };

// One keyed entry: the next one the scenario lists. Entry group: -1 reader
// not open or no keyboard, -2 buffer too small, -3 time-out. Change group: -1
// also for a time-out, -3 bad data from the keyboard, -4 the clear key
// pressed more than 5 times.
int key_entry(const char *entry, Group group, rcw_word buffer, rcw_word capacity, rcw_word count) {
    return serve(entry, {-5}, [&](Call &c) {
        Desk &d = c.desk();
        if (reader_problem(d) != nullptr || !d.scenario.keyboard_present)
            return c.fail(-1, "读卡器未打开或没有外接键盘");
        std::deque<KeyEntry> &entries = d.scenario.key_entries;
        if (entries.empty() || !entries.front().keys) {
            if (!entries.empty()) entries.pop_front();
            return c.fail(group == Group::Entry ? -3 : -1, "键盘输入超时");
        }
        const Text keys = *entries.front().keys;
        if (pointer<char>(buffer) == nullptr || integer(capacity) <= static_cast<int>(keys.size()))
            return c.fail(-2, too_small("按键数据", keys.size() + 1));
        KeyEntry taken = entries.front();
        entries.pop_front();
        if (group == Group::Change && taken.clears > 5) return c.fail(-4, "清除键按了" + std::to_string(taken.clears) + "次");
        for (char k : keys)
            if (k < '0' || k > '9') return c.fail(group == Group::Entry ? -5 : -3, "键盘返回的数据有误");
        put_text(pointer<char>(buffer), integer(capacity), keys);
        put_int(count, static_cast<int>(keys.size()));
        return 0;
    });
}

// --- identity card --------------------------------------------------------------

// The identity card on the reader, or the driver code and text of why not
// (-1 no identity-card reader, -2 reader not open, -3 no card on it).
const IdCard *id_card_for(Call &c, int &failed) {
    Desk &d = c.desk();
    if (!d.scenario.id_reader_present) return failed = c.fail(-1, "读卡器没有身份证模块"), nullptr;
    if (reader_problem(d) != nullptr) return failed = c.fail(-2, "读卡器未打开"), nullptr;
    if (!d.scenario.id_card) return failed = c.fail(-3, "未检测到身份证，请把身份证放在读卡区"), nullptr;
    return &*d.scenario.id_card;
}

}  // namespace

// --- the reader -------------------------------------------------------------------

SIM_ENTRY IC_InitICCardSpec() {
    return serve("IC_InitICCardSpec", {0}, [](Call &c) { return c.fail(0, "模拟读卡器不提供这种初始化"); });
}

SIM_ENTRY IC_InitICCard(rcw_word region_code, rcw_word region_key_text) {
    SIM_WORDS(region_code, region_key_text);
    return serve("IC_InitICCard", {0}, [&](Call &c) {
        Desk &d = c.desk();
        if (!d.scenario.connected) return c.fail(0, reader_problem(d));
        std::string region = text_at(region_code), key = text_at(region_key_text);
        if (region.compare(0, 2, "35") != 0) return c.fail(0, "地区编码不属于本读卡器的服务地区");
        if (key != region_key(region)) return c.fail(0, "地区密钥与地区编码不符");
        d.initialised = true;
        d.open = false;
        d.region = region;
        return 1;
    });
}

SIM_ENTRY IC_Open() {
    return serve("IC_Open", {0}, [](Call &c) {
        Desk &d = c.desk();
        if (!d.scenario.connected) return c.fail(0, reader_problem(d));
        if (!d.initialised) return c.fail(0, "读卡器未初始化，请先初始化");
        d.open = true;
        if (d.scenario.memory_card) d.scenario.memory_card->verified = false;
        return 1;
    });
}

SIM_ENTRY IC_Close() {
    return serve("IC_Close", {0}, [](Call &c) {
        Desk &d = c.desk();
        d.open = false;
        d.initialised = false;
        d.last_error = cp936("读卡器已关闭");
        return 1;
    });
}

SIM_ENTRY CPU_CardReset() {
    return serve("CPU_CardReset", {0}, [](Call &c) {
        Desk &d = c.desk();
        if (const char *problem = reader_problem(d)) return c.fail(0, problem);
        if (!d.scenario.card) return c.fail(0, "读卡器中没有卡，请插卡");
        if (d.scenario.memory_card) d.scenario.memory_card->verified = false;
        return 1;
    });
}

SIM_ENTRY IC_GetDeviceSerial() {
    return serve("IC_GetDeviceSerial", {0}, [](Call &c) {
        return c.desk().scenario.connected ? 1 : c.fail(0, reader_problem(c.desk()));
    });
}

// Writes the last error text, at most 499 bytes and the terminator.
SIM_ENTRY IC_GetErrorMessage(rcw_word buffer) {
    SIM_WORDS(buffer);
    put_text(pointer<char>(buffer), ERROR_TEXT_MAX + 1, error_text());
    return 1;
}

// --- memory cards ---------------------------------------------------------------

SIM_ENTRY IC_Read_4428(rcw_word offset, rcw_word length, rcw_word buffer) {
    SIM_WORDS(offset, length, buffer);
    return read_memory("IC_Read_4428", "SLE4428", offset, length, buffer);
}
SIM_ENTRY IC_Write_4428(rcw_word offset, rcw_word length, rcw_word data) {
    SIM_WORDS(offset, length, data);
    return write_memory("IC_Write_4428", "SLE4428", offset, length, data);
}
SIM_ENTRY IC_CheckPassword_4428(rcw_word password) {
    SIM_WORDS(password);
    return check_password("IC_CheckPassword_4428", "SLE4428", password);
}
SIM_ENTRY IC_ErrorCount_4428(rcw_word counter) {
    SIM_WORDS(counter);
    return error_count("IC_ErrorCount_4428", "SLE4428", counter);
}
SIM_ENTRY IC_ChangePassword_4428(rcw_word current, rcw_word next, rcw_word) {
    SIM_WORDS(current, next, 0);
    return change_password("IC_ChangePassword_4428", "SLE4428", current, next);
}
SIM_ENTRY IC_Read_4442(rcw_word offset, rcw_word length, rcw_word buffer) {
    SIM_WORDS(offset, length, buffer);
    return read_memory("IC_Read_4442", "SLE4442", offset, length, buffer);
}
SIM_ENTRY IC_Write_4442(rcw_word offset, rcw_word length, rcw_word data) {
    SIM_WORDS(offset, length, data);
    return write_memory("IC_Write_4442", "SLE4442", offset, length, data);
}
SIM_ENTRY IC_CheckPassword_4442(rcw_word password) {
    SIM_WORDS(password);
    return check_password("IC_CheckPassword_4442", "SLE4442", password);
}
SIM_ENTRY IC_ErrorCount_4442(rcw_word counter) {
    SIM_WORDS(counter);
    return error_count("IC_ErrorCount_4442", "SLE4442", counter);
}
SIM_ENTRY IC_ChangePassword_4442(rcw_word current, rcw_word next, rcw_word) {
    SIM_WORDS(current, next, 0);
    return change_password("IC_ChangePassword_4442", "SLE4442", current, next);
}

// --- external PIN keyboard --------------------------------------------------------

SIM_ENTRY EXTDEV_KeyBoard_InputKey(rcw_word buffer, rcw_word capacity, rcw_word, rcw_word count) {
    SIM_WORDS(buffer, capacity, 0, count);
    return key_entry("EXTDEV_KeyBoard_InputKey", Group::Entry, buffer, capacity, count);
}
SIM_ENTRY EXTDEV_KeyBoard_InputKeyAgain(rcw_word buffer, rcw_word capacity, rcw_word, rcw_word count) {
    SIM_WORDS(buffer, capacity, 0, count);
    return key_entry("EXTDEV_KeyBoard_InputKeyAgain", Group::Entry, buffer, capacity, count);
}
SIM_ENTRY EXTDEV_KeyBoard_InputOldKey(rcw_word buffer, rcw_word capacity, rcw_word, rcw_word count) {
    SIM_WORDS(buffer, capacity, 0, count);
    return key_entry("EXTDEV_KeyBoard_InputOldKey", Group::Change, buffer, capacity, count);
}
SIM_ENTRY EXTDEV_KeyBoard_InputNewKey(rcw_word buffer, rcw_word capacity, rcw_word, rcw_word count) {
    SIM_WORDS(buffer, capacity, 0, count);
    return key_entry("EXTDEV_KeyBoard_InputNewKey", Group::Change, buffer, capacity, count);
}
SIM_ENTRY EXTDEV_KeyBoard_InputKeyAgain2(rcw_word buffer, rcw_word capacity, rcw_word, rcw_word count) {
    SIM_WORDS(buffer, capacity, 0, count);
    return key_entry("EXTDEV_KeyBoard_InputKeyAgain2", Group::Change, buffer, capacity, count);
}
SIM_ENTRY EXTDEV_KeyBoard_ModifySucess() {
    return serve("EXTDEV_KeyBoard_ModifySucess", {-1}, [](Call &c) {
        Desk &d = c.desk();
        if (reader_problem(d) != nullptr || !d.scenario.keyboard_present)
            return c.fail(-1, "读卡器未打开或没有外接键盘");
        return 0;
    });
}

// --- code scanner -------------------------------------------------------------------

// -1 no scanner, -2 reader not open; 0 when it can scan.
int scanner_problem(Call &c) {
    Desk &d = c.desk();
    if (!d.scenario.scanner_present) return c.fail(-1, "读卡器没有扫码模块");
    if (reader_problem(d) != nullptr) return c.fail(-2, "读卡器未打开");
    return 0;
}

SIM_ENTRY DEV_ECard_Read(rcw_word buffer, rcw_word capacity, rcw_word, rcw_word length) {
    SIM_WORDS(buffer, capacity, 0, length);
    return serve("DEV_ECard_Read", {-5}, [&](Call &c) {
        if (int problem = scanner_problem(c)) return problem;
        const std::optional<Text> &code = c.scenario().scanned_code;
        if (!code) return c.fail(-3, "扫码超时，没有扫到码");
        if (pointer<char>(buffer) == nullptr || integer(capacity) <= static_cast<int>(code->size()))
            return c.fail(-4, too_small("扫码数据", code->size() + 1));
        put_text(pointer<char>(buffer), integer(capacity), *code);
        put_int(length, static_cast<int>(code->size()));
        return 0;
    });
}

SIM_ENTRY DEV_ECard_SetAutoRead(rcw_word auto_read) {
    SIM_WORDS(auto_read);
    return serve("DEV_ECard_SetAutoRead", {-5}, [&](Call &c) {
        if (int problem = scanner_problem(c)) return problem;
        int value = integer(auto_read);
        if (value != 0 && value != 1) return c.fail(-3, "自动扫码设置只能是0（关）或1（开）");
        c.desk().auto_read = value;
        return 0;
    });
}

SIM_ENTRY DEV_ECard_AutoReadTime(rcw_word interval) {
    SIM_WORDS(interval);
    return serve("DEV_ECard_AutoReadTime", {-5}, [&](Call &c) {
        if (int problem = scanner_problem(c)) return problem;
        int value = integer(interval);
        if (value < 0 || value > 9999) return c.fail(-3, "自动扫码间隔应在0到9999之间");
        c.desk().auto_read_interval = value;
        return 0;
    });
}

// --- identity card ----------------------------------------------------------------------

// The card as one record: name|sex|nation|birth date|address|number|issuer|
// valid from|valid to. A failure leaves its text in msg too.
SIM_ENTRY DEV_IDCard_Read_New2018(rcw_word buffer, rcw_word size, rcw_word length, rcw_word msg) {
    SIM_WORDS(buffer, size, length, msg);
    return serve("DEV_IDCard_Read_New2018", {-3, pointer<char>(msg), true}, [&](Call &c) {
        int failed = 0;
        const IdCard *card = id_card_for(c, failed);
        if (card == nullptr) return failed;
        const char bar = '|';
        Text record = card->name + bar + card->sex + bar + card->nation + bar + card->birth_date + bar +
                      card->address + bar + card->number + bar + card->issuer + bar + card->valid_from + bar +
                      card->valid_to;
        if (!put_text(pointer<char>(buffer), integer(size), record))
            return c.fail(-3, too_small("身份证记录", record.size() + 1));
        put_int(length, static_cast<int>(record.size()));
        return 0;
    });
}

// Nine fixed areas (sizes with the terminator): name 32, sex 4, nation 20,
// birth date 9, address 72, number 19, issuer 32, valid from 9, valid to 9.
// A failure writes its text into msg.
SIM_ENTRY IDCard_ReadInfo(rcw_word name, rcw_word sex, rcw_word nation, rcw_word birth_date, rcw_word address,
                          rcw_word number, rcw_word issuer, rcw_word valid_from, rcw_word valid_to, rcw_word msg) {
    SIM_WORDS(name, sex, nation, birth_date, address, number, issuer, valid_from, valid_to, msg);
    return serve("IDCard_ReadInfo", {-3, pointer<char>(msg), true}, [&](Call &c) {
        int failed = 0;
        const IdCard *card = id_card_for(c, failed);
        if (card == nullptr) return failed;
        put_fixed(name, 32, card->name);
        put_fixed(sex, 4, card->sex);
        put_fixed(nation, 20, card->nation);
        put_fixed(birth_date, 9, card->birth_date);
        put_fixed(address, 72, card->address);
        put_fixed(number, 19, card->number);
        put_fixed(issuer, 32, card->issuer);
        put_fixed(valid_from, 9, card->valid_from);
        put_fixed(valid_to, 9, card->valid_to);
        return 0;
    });
}

// Every entry point of the list is here, with its number of words.
RCW_READER_DRIVER_ENTRY_POINTS(RCW_CHECK_READER_DRIVER_STAND_IN)

// Not an entry point of the driver: rcwcli and rcwd ask it when they load the
// simulated backends, so that a missing or broken scenario stops them at
// start rather than failing the first call.
#if defined(_WIN32)
extern "C" __declspec(dllexport) const char *rcwsim_scenario_problem() { return sim::scenario_problem().c_str(); }
#else
extern "C" __attribute__((visibility("default"))) const char *rcwsim_scenario_problem() {
    return sim::scenario_problem().c_str();
}
#endif
