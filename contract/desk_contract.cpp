#include "desk_contract.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "schema.h"

namespace rcwcontract {

namespace {

using nlohmann::json;

const char builtin_text[] =
#include "desk_contract.inc"
    ;
const char schema_text[] =
#include "desk_contract_schema.inc"
    ;
// The text without the array's terminating NUL.
constexpr std::string_view builtin_view(builtin_text, sizeof builtin_text - 1);

[[noreturn]] void fail(const std::string &origin, const std::string &fault) { throw ContractError{origin + ": " + fault}; }

const json &schema_document() {
    static const json schema = [] {
        json s = json::parse(schema_text);
        if (std::string fault = schema::check_schema(s); !fault.empty())
            throw ContractError{"desk-contract.schema.json (built-in): " + fault};
        return s;
    }();
    return schema;
}

// Line and column of a byte offset, for a syntax error.
std::string place_of(std::string_view text, std::size_t byte) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') ++line, column = 1;
        else ++column;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

bool is_identifier_char(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// "const char *pszRegionCode" -> {"const char *", "pszRegionCode"};
// "rcw_word" -> {"rcw_word", ""}. The schema has checked the form.
std::pair<std::string, std::string> split_declaration(const std::string &c) {
    static const char *const types[] = {"const char *", "char *", "int *", "rcw_word", "int"};
    for (const char *type : types) {
        std::string t = type;
        if (c.compare(0, t.size(), t) != 0) continue;
        std::string rest = c.substr(t.size());
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        else if (!rest.empty() && t.back() != '*') continue;  // "integer" is not "int"
        if (!std::all_of(rest.begin(), rest.end(), is_identifier_char)) continue;
        return {t, rest};
    }
    return {c, ""};
}

bool kind_fits_type(Kind kind, const std::string &type) {
    if (type == "rcw_word") return true;  // a word carries anything the backend says it does
    switch (kind) {
    case Kind::text:
    case Kind::bytes:
    case Kind::message: return type == "char *" || type == "const char *";
    case Kind::integer:
    case Kind::size: return type == "int";
    case Kind::int_pointer: return type == "int *";
    case Kind::ignored: return false;
    }
    return false;
}

Direction direction_of(const std::string &s) {
    return s == "in" ? Direction::in : s == "out" ? Direction::out : Direction::inout;
}

Kind kind_of(const std::string &s) {
    static const std::pair<const char *, Kind> kinds[] = {
        {"integer", Kind::integer}, {"text", Kind::text}, {"bytes", Kind::bytes}, {"message", Kind::message},
        {"int_pointer", Kind::int_pointer}, {"size", Kind::size}, {"ignored", Kind::ignored}};
    for (const auto &k : kinds)
        if (s == k.first) return k.second;
    return Kind::ignored;  // the schema allows no other
}

class Reader {
public:
    Reader(const json &doc, const std::string &origin) : doc_(doc), origin_(origin) {
        for (auto it = doc["personal_classes"].begin(); it != doc["personal_classes"].end(); ++it)
            classes_.insert(it.key());
        for (auto it = doc["effects"].begin(); it != doc["effects"].end(); ++it) effects_.insert(it.key());
    }

    std::vector<Function> functions(const char *list) {
        std::vector<Function> out;
        const json &entries = doc_[list];
        for (std::size_t i = 0; i < entries.size(); ++i) {
            where_ = std::string("/") + list + "/" + std::to_string(i) + " (" +
                     entries[i]["name"].get<std::string>() + ")";
            out.push_back(function(entries[i]));
            if (!names_.insert(out.back().name).second) bad("named twice in the contract");
        }
        return out;
    }

private:
    [[noreturn]] void bad(const std::string &fault) const { fail(origin_, where_ + ": " + fault); }

    Function function(const json &j) {
        Function f;
        f.name = j["name"];
        f.summary = j["summary"];
        f.convention = j["convention"];
        for (const json &e : j["effects"]) {
            f.effects.push_back(e);
            if (!effects_.count(f.effects.back())) bad("effect \"" + f.effects.back() + "\" is not one of \"effects\"");
        }
        for (const json &p : j["params"]) f.params.push_back(param(p, f));
        const std::string whole = where_;
        for (std::size_t i = 0; i < f.params.size(); ++i) {
            where_ = whole + ", parameter " + std::to_string(i + 1) + " (" + f.params[i].name + ")";
            sizes_agree(j["params"], f, static_cast<int>(i));
        }
        where_ = whole;
        if (std::count_if(f.params.begin(), f.params.end(), [](const Param &p) { return p.kind == Kind::message; }) > 1)
            bad("more than one message buffer");
        returns(j["returns"], f);
        if (auto r = j.find("reaches"); r != j.end())
            f.reaches = Reaches{(*r)["entry_point"], (*r)["arguments"].get<std::vector<int>>()};
        return f;
    }

    Param param(const json &j, const Function &f) {
        Param p;
        p.name = j["name"];
        const std::string whole = where_;
        where_ += ", parameter " + std::to_string(f.params.size() + 1) + " (" + p.name + ")";
        for (const Param &other : f.params)
            if (other.name == p.name) bad("the name is given twice");
        std::tie(p.c_type, p.c_name) = split_declaration(j["c"]);
        p.direction = direction_of(j["direction"]);
        p.kind = kind_of(j["kind"]);
        p.meaning = j["meaning"];
        if (!kind_fits_type(p.kind, p.c_type))
            bad(std::string("kind ") + to_string(p.kind) + " does not fit the C type " + p.c_type);
        if (p.c_type == "const char *" && p.direction != Direction::in) bad("a const char * goes in only");
        if ((p.kind == Kind::integer || p.kind == Kind::size || p.kind == Kind::ignored) && p.direction != Direction::in)
            bad(std::string("a parameter of kind ") + to_string(p.kind) + " goes in only");
        if (p.kind == Kind::int_pointer && p.direction == Direction::in) bad("an int_pointer goes out or in-out");
        if (p.kind == Kind::message && p.direction == Direction::in) bad("a message buffer goes out or in-out");

        const bool textual = p.kind == Kind::text || p.kind == Kind::message;
        if (auto t = j.find("terminator"); t != j.end()) {
            if (!textual) bad("terminator is for text and message buffers only");
            p.terminator = *t;
        }
        if (auto e = j.find("encoding"); e != j.end()) {
            if (!textual) bad("encoding is for text and message buffers only");
            p.encoding = *e;
        } else if (textual) {
            bad("a text or message buffer names its encoding");
        }
        if (auto c = j.find("personal"); c != j.end()) {
            p.personal = *c;
            if (!classes_.count(p.personal)) bad("personal class \"" + p.personal + "\" is not one of \"personal_classes\"");
        }
        if (auto r = j.find("range"); r != j.end()) {
            if (p.kind != Kind::integer && p.kind != Kind::size) bad("range is for integer and size parameters only");
            p.range = std::make_pair((*r)[0].get<long long>(), (*r)[1].get<long long>());
            if (p.range->first > p.range->second) bad("range runs backwards");
        }
        if (auto s = j.find("size"); s != j.end()) {
            if (!p.is_buffer()) bad("size is for text, bytes and message buffers only");
            if (s->contains("fixed")) p.size = {Size::Rule::fixed, (*s)["fixed"].get<std::size_t>(), -1};
            else if (s->contains("at_least")) p.size = {Size::Rule::at_least, (*s)["at_least"].get<std::size_t>(), -1};
            else p.size.rule = Size::Rule::param;  // resolved once every parameter is read
        } else if (p.is_buffer() && (p.direction != Direction::in || p.kind == Kind::bytes)) {
            bad("a buffer that is written, or bytes, needs a size");
        }
        if (p.kind == Kind::message && p.size.rule == Size::Rule::param) bad("a message buffer's size is fixed or at least N");
        if (j.contains("of") && p.kind != Kind::size) bad("\"of\" is for size parameters only");
        if (p.kind == Kind::size && !j.contains("of")) bad("a size parameter names its buffer in \"of\"");
        where_ = whole;
        return p;
    }

    // A buffer sized by a parameter and that parameter name each other.
    void sizes_agree(const json &params, Function &f, int i) {
        const json &j = params[i];
        Param &p = f.params[i];
        if (p.size.rule == Size::Rule::param) {
            const std::string other = j["size"]["param"];
            p.size.param = f.index_of(other);
            if (p.size.param < 0) bad("size.param \"" + other + "\" is no parameter of " + f.name);
            const Param &s = f.params[p.size.param];
            if (s.kind != Kind::size) bad("size.param \"" + other + "\" is not of kind size");
        }
        if (p.kind == Kind::size) {
            const std::string buffer = j["of"];
            p.of = f.index_of(buffer);
            if (p.of < 0) bad("of \"" + buffer + "\" is no parameter of " + f.name);
            const json &b = params[p.of];
            if (!b.contains("size") || !b["size"].contains("param") || b["size"]["param"] != p.name)
                bad("of \"" + buffer + "\" names a buffer whose size.param is not \"" + p.name + "\"");
        }
    }

    void returns(const json &j, Function &f) {
        std::set<long long> codes;
        for (std::size_t i = 0; i < j.size(); ++i) {
            ReturnCode r;
            r.ok = j[i]["ok"];
            r.meaning = j[i]["meaning"];
            if (j[i].contains("code")) {
                r.code = j[i]["code"].get<long long>();
                if (!codes.insert(*r.code).second) bad("return code " + std::to_string(*r.code) + " is given twice");
                if (i + 1 == j.size()) bad("the last return entry is the \"otherwise\" one");
            } else if (i + 1 != j.size()) {
                bad("the \"otherwise\" return entry comes last");
            }
            f.returns.push_back(std::move(r));
        }
    }

    const json &doc_;
    const std::string &origin_;
    std::set<std::string> classes_, effects_, names_;
    std::string where_;
};

bool keeps_library_part(const Param &site, const Param &library) {
    if (site.kind != library.kind || site.direction != library.direction || site.size.rule != library.size.rule ||
        site.terminator != library.terminator || site.of != library.of || site.size.param != library.size.param)
        return false;
    if (library.size.rule == Size::Rule::at_least) return site.size.bytes >= library.size.bytes;
    return site.size.bytes == library.size.bytes;
}

// A site's copy may say other things of the parameters, but must describe
// this library: the same functions in the same order with the same C
// declarations.
void same_functions(const Contract &site, const Contract &reference, const std::string &origin) {
    const std::pair<const std::vector<Function> Contract::*, const char *> lists[] = {
        {&Contract::exports, "exports"}, {&Contract::reader_driver, "reader_driver"},
        {&Contract::card_service, "card_service"}};
    for (const auto &[member, list] : lists) {
        const auto &mine = site.*member;
        const auto &theirs = reference.*member;
        for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
            const std::string at = std::string("/") + list + "/" + std::to_string(i) + " (" + mine[i].name + ")";
            if (mine[i].name != theirs[i].name)
                fail(origin, at + ": this library has " + theirs[i].name + " there");
            if (mine[i].convention != theirs[i].convention)
                fail(origin, at + ": this library's calling convention is " + theirs[i].convention);
            if (mine[i].params.size() != theirs[i].params.size())
                fail(origin, at + ": " + std::to_string(mine[i].params.size()) + " parameters, this library has " +
                                 std::to_string(theirs[i].params.size()));
            for (std::size_t k = 0; k < mine[i].params.size(); ++k) {
                const Param &a = mine[i].params[k], &b = theirs[i].params[k];
                const std::string place = at + ", parameter " + std::to_string(k + 1) + " (" + a.name + ")";
                if (a.c_type != b.c_type || a.c_name != b.c_name)
                    fail(origin, place + ": this library declares it \"" + b.c_type +
                                     (b.c_name.empty() || b.c_type.back() == '*' ? "" : " ") + b.c_name + "\"");
                // Only a word is the backend's to describe; a typed parameter is
                // read or written by the library itself, which a site's copy
                // cannot change.
                if (b.c_type != "rcw_word" && !keeps_library_part(a, b))
                    fail(origin, place + ": the library itself handles this parameter; a site may change only its "
                                         "meaning, its personal class and raise a size given as at_least");
            }
        }
    }
}

// An export and the entry point it reaches say the same of every word the
// library hands on unchanged: the word means what the backend does with it.
void reaches_agree(const Contract &c, const std::string &origin) {
    for (std::size_t i = 0; i < c.exports.size(); ++i) {
        const Function &f = c.exports[i];
        const std::string at = "/exports/" + std::to_string(i) + " (" + f.name + ")";
        if (!f.reaches) fail(origin, at + ": an export says which entry point it reaches");
        const Function *e = c.find_entry_point(f.reaches->entry_point);
        if (e == nullptr) fail(origin, at + ": reaches \"" + f.reaches->entry_point + "\", which is no entry point");
        const std::vector<int> &args = f.reaches->arguments;
        if (args.size() != f.params.size())
            fail(origin, at + ": reaches.arguments has " + std::to_string(args.size()) + " entries for " +
                             std::to_string(f.params.size()) + " parameters");
        std::set<int> taken;
        for (std::size_t k = 0; k < args.size(); ++k) {
            if (args[k] == 0) continue;
            const std::string place = at + ", parameter " + std::to_string(k + 1) + " (" + f.params[k].name + ")";
            if (args[k] > static_cast<int>(e->params.size()))
                fail(origin, place + ": " + e->name + " has no argument " + std::to_string(args[k]));
            if (!taken.insert(args[k]).second)
                fail(origin, place + ": argument " + std::to_string(args[k]) + " of " + e->name + " is given twice");
            const Param &mine = f.params[k], &theirs = e->params[args[k] - 1];
            const std::string said = place + ": says otherwise than argument " + std::to_string(args[k]) + " (" +
                                     theirs.name + ") of " + e->name + ", which receives it: ";
            if (mine.kind != theirs.kind) fail(origin, said + "kind");
            if (mine.c_type != "rcw_word") continue;  // the library's own parameter
            if (mine.direction != theirs.direction) fail(origin, said + "direction");
            if (mine.size.rule != theirs.size.rule || mine.size.bytes != theirs.size.bytes ||
                mine.terminator != theirs.terminator)
                fail(origin, said + "size");
            if (mine.size.rule == Size::Rule::param && args[mine.size.param] != theirs.size.param + 1)
                fail(origin, said + "size parameter");
            if (mine.personal != theirs.personal) fail(origin, said + "personal class");
            if (mine.range != theirs.range) fail(origin, said + "range");
        }
    }
    for (const auto *list : {&c.reader_driver, &c.card_service})
        for (const Function &f : *list)
            if (f.reaches) fail(origin, f.name + ": only an export reaches an entry point");
}

Contract read(std::string_view text, const std::string &origin, const Contract *reference) {
    Contract c;
    c.origin = origin;
    try {
        c.document = json::parse(text.begin(), text.end());
    } catch (const json::parse_error &e) {
        std::string what = e.what();
        if (auto colon = what.rfind(": "); colon != std::string::npos) what = what.substr(colon + 2);
        fail(origin, place_of(text, e.byte == 0 ? 0 : e.byte - 1) + ": not JSON: " + what);
    }
    if (std::string fault = schema::validate(schema_document(), c.document); !fault.empty()) fail(origin, fault);
    Reader r(c.document, origin);
    c.exports = r.functions("exports");
    c.reader_driver = r.functions("reader_driver");
    c.card_service = r.functions("card_service");
    reaches_agree(c, origin);
    if (reference != nullptr) same_functions(c, *reference, origin);
    return c;
}

}  // namespace

bool Function::has_effect(std::string_view effect) const {
    return std::find(effects.begin(), effects.end(), effect) != effects.end();
}

const ReturnCode &Function::meaning_of(long long rc) const {
    for (const ReturnCode &r : returns)
        if (r.code && *r.code == rc) return r;
    return returns.back();  // the "otherwise" entry, always present
}

bool Function::ok(long long rc) const { return meaning_of(rc).ok; }

int Function::index_of(std::string_view param_name) const {
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i].name == param_name) return static_cast<int>(i);
    return -1;
}

int Function::message_index() const {
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i].kind == Kind::message) return static_cast<int>(i);
    return -1;
}

const Function *Contract::find_export(std::string_view name) const {
    for (const Function &f : exports)
        if (f.name == name) return &f;
    return nullptr;
}

const Function *Contract::find_entry_point(std::string_view name) const {
    for (const auto *list : {&reader_driver, &card_service})
        for (const Function &f : *list)
            if (f.name == name) return &f;
    return nullptr;
}

const Contract &builtin() {
    static const Contract c = read(builtin_view, "desk-contract.json (built-in)", nullptr);
    return c;
}

Contract parse(std::string_view json_text, const std::string &origin) {
    return read(json_text, origin, &builtin());
}

Contract load(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) fail(path, "cannot be read");
    return parse(text.str(), path);
}

const char *to_string(Direction d) {
    switch (d) {
    case Direction::in: return "in";
    case Direction::out: return "out";
    case Direction::inout: return "inout";
    }
    return "?";
}

const char *to_string(Kind k) {
    switch (k) {
    case Kind::integer: return "integer";
    case Kind::text: return "text";
    case Kind::bytes: return "bytes";
    case Kind::message: return "message";
    case Kind::int_pointer: return "int_pointer";
    case Kind::size: return "size";
    case Kind::ignored: return "ignored";
    }
    return "?";
}

}  // namespace rcwcontract
