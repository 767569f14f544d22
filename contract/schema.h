// The part of JSON Schema (2020-12) that desk-contract.schema.json uses:
// type, const, enum, required, properties, additionalProperties,
// propertyNames, items, min/maxItems, min/maxProperties, minimum, maximum,
// minLength, pattern, oneOf and local $ref. A schema with any other keyword
// is refused, so the schema cannot say more than is checked.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace rcwcontract::schema {

// "" when the schema itself is usable, else why not.
std::string check_schema(const nlohmann::json &schema);

// "" when the instance follows the schema, else the first fault found:
// its JSON pointer and what is wrong ("/exports/3/params/0/kind: ...").
std::string validate(const nlohmann::json &schema, const nlohmann::json &instance);

}  // namespace rcwcontract::schema
