#include "schema.h"

#include <map>
#include <regex>
#include <set>

namespace rcwcontract::schema {

namespace {

using nlohmann::json;

const std::set<std::string> &known_keywords() {
    static const std::set<std::string> k = {
        "$schema", "$id", "$defs", "$ref", "$comment", "title", "description", "type", "const", "enum",
        "required", "properties", "additionalProperties", "propertyNames", "items", "minItems", "maxItems",
        "minProperties", "maxProperties", "minimum", "maximum", "minLength", "pattern", "oneOf"};
    return k;
}

std::string escape_token(const std::string &key) {
    std::string out;
    for (char ch : key) {
        if (ch == '~') out += "~0";
        else if (ch == '/') out += "~1";
        else out += ch;
    }
    return out;
}

std::string shown(const json &value) {
    std::string text = value.dump();
    if (text.size() > 60) text = text.substr(0, 57) + "...";
    return text;
}

bool has_type(const json &value, const std::string &type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_boolean();
    if (type == "null") return value.is_null();
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    return false;
}

// Number of UTF-8 characters, as minLength counts.
std::size_t characters(const std::string &text) {
    std::size_t n = 0;
    for (unsigned char ch : text) n += (ch & 0xC0) != 0x80;
    return n;
}

class Validator {
public:
    explicit Validator(const json &root) : root_(root) {}

    std::string check(const json &schema, const json &value, const std::string &at) const {
        if (schema.is_boolean()) return schema.get<bool>() ? "" : at + ": not allowed here";
        if (auto ref = schema.find("$ref"); ref != schema.end()) {
            const json *target = resolve(ref->get<std::string>());
            if (std::string fault = check(*target, value, at); !fault.empty()) return fault;
        }
        if (auto t = schema.find("type"); t != schema.end()) {
            bool any = false;
            if (t->is_string()) any = has_type(value, t->get<std::string>());
            else
                for (const json &one : *t) any = any || has_type(value, one.get<std::string>());
            if (!any) return at + ": " + shown(value) + " is not of type " + t->dump();
        }
        if (auto c = schema.find("const"); c != schema.end() && value != *c)
            return at + ": " + shown(value) + " must be " + c->dump();
        if (auto e = schema.find("enum"); e != schema.end()) {
            bool found = false;
            for (const json &one : *e) found = found || one == value;
            if (!found) return at + ": " + shown(value) + " is not one of " + e->dump();
        }
        if (value.is_number()) {
            if (auto m = schema.find("minimum"); m != schema.end() && value < *m)
                return at + ": " + shown(value) + " is below " + m->dump();
            if (auto m = schema.find("maximum"); m != schema.end() && value > *m)
                return at + ": " + shown(value) + " is above " + m->dump();
        }
        if (value.is_string()) {
            const std::string &text = value.get_ref<const std::string &>();
            if (auto m = schema.find("minLength"); m != schema.end() && characters(text) < m->get<std::size_t>())
                return at + ": " + shown(value) + " is shorter than " + m->dump() + " characters";
            if (auto p = schema.find("pattern"); p != schema.end() &&
                !std::regex_search(text, compiled(p->get<std::string>())))
                return at + ": " + shown(value) + " does not match " + p->dump();
        }
        if (value.is_array()) {
            if (std::string fault = check_array(schema, value, at); !fault.empty()) return fault;
        }
        if (value.is_object()) {
            if (std::string fault = check_object(schema, value, at); !fault.empty()) return fault;
        }
        if (auto one_of = schema.find("oneOf"); one_of != schema.end()) {
            int matches = 0;
            std::string first_fault;
            for (const json &alternative : *one_of) {
                std::string fault = check(alternative, value, at);
                if (fault.empty()) ++matches;
                else if (first_fault.empty()) first_fault = fault;
            }
            if (matches == 0) return at + ": " + shown(value) + " fits none of its forms (" + first_fault + ")";
            if (matches > 1) return at + ": " + shown(value) + " fits more than one of its forms";
        }
        return "";
    }

private:
    // Patterns are compiled once per validation: the contract has thousands
    // of names.
    const std::regex &compiled(const std::string &pattern) const {
        auto found = patterns_.find(pattern);
        if (found == patterns_.end())
            found = patterns_.emplace(pattern, std::regex(pattern, std::regex::ECMAScript)).first;
        return found->second;
    }

    const json *resolve(const std::string &ref) const {
        // Checked by check_schema: "#/$defs/<name>".
        return &root_.at("$defs").at(ref.substr(std::string("#/$defs/").size()));
    }

    std::string check_array(const json &schema, const json &value, const std::string &at) const {
        if (auto m = schema.find("minItems"); m != schema.end() && value.size() < m->get<std::size_t>())
            return at + ": " + std::to_string(value.size()) + " entries, at least " + m->dump() + " wanted";
        if (auto m = schema.find("maxItems"); m != schema.end() && value.size() > m->get<std::size_t>())
            return at + ": " + std::to_string(value.size()) + " entries, at most " + m->dump() + " wanted";
        if (auto items = schema.find("items"); items != schema.end())
            for (std::size_t i = 0; i < value.size(); ++i)
                if (std::string fault = check(*items, value[i], at + "/" + std::to_string(i)); !fault.empty())
                    return fault;
        return "";
    }

    std::string check_object(const json &schema, const json &value, const std::string &at) const {
        if (auto m = schema.find("minProperties"); m != schema.end() && value.size() < m->get<std::size_t>())
            return at + ": at least " + m->dump() + " members wanted";
        if (auto m = schema.find("maxProperties"); m != schema.end() && value.size() > m->get<std::size_t>())
            return at + ": at most " + m->dump() + " members wanted";
        if (auto required = schema.find("required"); required != schema.end())
            for (const json &key : *required)
                if (!value.contains(key.get<std::string>()))
                    return at + ": \"" + key.get<std::string>() + "\" is missing";
        auto properties = schema.find("properties");
        auto additional = schema.find("additionalProperties");
        auto names = schema.find("propertyNames");
        for (auto member = value.begin(); member != value.end(); ++member) {
            const std::string place = at + "/" + escape_token(member.key());
            if (names != schema.end())
                if (std::string fault = check(*names, json(member.key()), place); !fault.empty())
                    return place + ": the name \"" + member.key() + "\" is not allowed";
            if (properties != schema.end() && properties->contains(member.key())) {
                if (std::string fault = check(properties->at(member.key()), member.value(), place); !fault.empty())
                    return fault;
            } else if (additional != schema.end()) {
                if (additional->is_boolean() && !additional->get<bool>())
                    return place + ": unknown member \"" + member.key() + "\"";
                if (std::string fault = check(*additional, member.value(), place); !fault.empty()) return fault;
            }
        }
        return "";
    }

    const json &root_;
    mutable std::map<std::string, std::regex> patterns_;
};

std::string check_keywords(const json &root, const json &schema, const std::string &at) {
    if (schema.is_boolean()) return "";
    if (!schema.is_object()) return at + ": a schema is an object or a boolean";
    for (auto member = schema.begin(); member != schema.end(); ++member) {
        const std::string &key = member.key();
        if (!known_keywords().count(key)) return at + ": the keyword \"" + key + "\" is not checked here";
        const std::string place = at + "/" + escape_token(key);
        if (key == "$ref") {
            const std::string prefix = "#/$defs/";
            if (!member->is_string() || member->get<std::string>().rfind(prefix, 0) != 0 ||
                !root.contains("$defs") || !root["$defs"].contains(member->get<std::string>().substr(prefix.size())))
                return place + ": only \"#/$defs/<name>\" of this schema is followed";
        } else if (key == "$defs" || key == "properties") {
            for (auto sub = member->begin(); sub != member->end(); ++sub)
                if (std::string fault = check_keywords(root, sub.value(), place + "/" + escape_token(sub.key()));
                    !fault.empty())
                    return fault;
        } else if (key == "items" || key == "additionalProperties" || key == "propertyNames") {
            if (std::string fault = check_keywords(root, *member, place); !fault.empty()) return fault;
        } else if (key == "oneOf") {
            for (std::size_t i = 0; i < member->size(); ++i)
                if (std::string fault = check_keywords(root, (*member)[i], place + "/" + std::to_string(i));
                    !fault.empty())
                    return fault;
        } else if (key == "pattern") {
            try {
                std::regex(member->get<std::string>(), std::regex::ECMAScript);
            } catch (const std::regex_error &) {
                return place + ": not a regular expression";
            }
        }
    }
    return "";
}

}  // namespace

std::string check_schema(const nlohmann::json &schema) {
    try {
        return check_keywords(schema, schema, "");
    } catch (const nlohmann::json::exception &e) {
        return std::string("a keyword of the wrong type: ") + e.what();
    }
}

std::string validate(const nlohmann::json &schema, const nlohmann::json &instance) {
    std::string fault = Validator(schema).check(schema, instance, "");
    if (!fault.empty() && fault[0] == ':') fault = "(top level)" + fault;
    return fault;
}

}  // namespace rcwcontract::schema
