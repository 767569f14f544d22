// The contract cannot drift from the library: every export of
// RCWCLIENT_EXPORTS and every entry point of the two lists has its contract
// entry at the same place, with the same C declarations (exports) or the
// same C types (entry points) and calling convention, and the contract names
// nothing else. Any difference fails this file's build.
#include <type_traits>

#include "backends/entry_points.h"
#include "contract_signatures.h"

namespace {

constexpr bool same_text(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

#define RCW_NAME_(name, ...) #name,
#define RCW_DECLARATION_(name, conv, types, declaration) declaration,
constexpr const char *contract_exports[] = {RCW_CONTRACT_EXPORTS(RCW_NAME_)};
constexpr const char *contract_declarations[] = {RCW_CONTRACT_EXPORTS(RCW_DECLARATION_)};
constexpr const char *contract_reader_driver[] = {RCW_CONTRACT_READER_DRIVER(RCW_NAME_)};
constexpr const char *contract_card_service[] = {RCW_CONTRACT_CARD_SERVICE(RCW_NAME_)};
#undef RCW_NAME_
#undef RCW_DECLARATION_

template <std::size_t N> constexpr int index_in(const char *const (&names)[N], const char *name) {
    for (std::size_t i = 0; i < N; ++i)
        if (same_text(names[i], name)) return static_cast<int>(i);
    return -1;
}

// Positions in the header's list and in the entry-point lists.
#define RCW_EXPORT_POSITION_(conv, name, params) export_at_##name,
enum ExportPosition { RCWCLIENT_EXPORTS(RCW_EXPORT_POSITION_) header_export_count };
#undef RCW_EXPORT_POSITION_
#define RCW_ENTRY_POSITION_(name, need, params) entry_at_##name,
enum ReaderPosition { RCW_READER_DRIVER_ENTRY_POINTS(RCW_ENTRY_POSITION_) reader_driver_count };
enum ServicePosition { RCW_CARD_SERVICE_ENTRY_POINTS(RCW_ENTRY_POSITION_) card_service_count };
#undef RCW_ENTRY_POSITION_

static_assert(RCW_CONTRACT_EXPORTS_COUNT == header_export_count,
              "contract/desk-contract.json: another number of exports than RCWCLIENT_EXPORTS in rcwclient.h");
static_assert(RCW_CONTRACT_READER_DRIVER_COUNT == reader_driver_count,
              "contract/desk-contract.json: another number of reader-driver entry points than entry_points.h");
static_assert(RCW_CONTRACT_CARD_SERVICE_COUNT == card_service_count,
              "contract/desk-contract.json: another number of card-service entry points than entry_points.h");

// Header to contract: each export at its place, declared alike.
#define RCW_EXPORT_LISTED_(conv, name, params)                                                           \
    static_assert(index_in(contract_exports, #name) == export_at_##name,                                 \
                  "contract/desk-contract.json: the export " #name " of rcwclient.h is missing or elsewhere"); \
    static_assert(index_in(contract_exports, #name) < 0 ||                                               \
                      same_text(contract_declarations[index_in(contract_exports, #name)], #params),      \
                  "contract/desk-contract.json: the \"c\" declarations of " #name                        \
                  " differ from rcwclient.h, which declares " #params);
RCWCLIENT_EXPORTS(RCW_EXPORT_LISTED_)
#undef RCW_EXPORT_LISTED_

// Contract to header: C types and calling convention.
#define RCW_EXPORT_TYPES_(name, conv, types, declaration)                                      \
    static_assert(std::is_same<name##_fn, int(conv *) types>::value,                           \
                  "contract/desk-contract.json: the C types or the calling convention of " #name \
                  " differ from rcwclient.h");
RCW_CONTRACT_EXPORTS(RCW_EXPORT_TYPES_)
#undef RCW_EXPORT_TYPES_

#define RCW_READER_LISTED_(name, need, params)                                                         \
    static_assert(index_in(contract_reader_driver, #name) == entry_at_##name,                          \
                  "contract/desk-contract.json: the reader-driver entry point " #name " of entry_points.h" \
                  " is missing or elsewhere");
RCW_READER_DRIVER_ENTRY_POINTS(RCW_READER_LISTED_)
#undef RCW_READER_LISTED_
#define RCW_SERVICE_LISTED_(name, need, params)                                                        \
    static_assert(index_in(contract_card_service, #name) == entry_at_##name,                           \
                  "contract/desk-contract.json: the card-service entry point " #name " of entry_points.h" \
                  " is missing or elsewhere");
RCW_CARD_SERVICE_ENTRY_POINTS(RCW_SERVICE_LISTED_)
#undef RCW_SERVICE_LISTED_

#define RCW_READER_TYPES_(name, conv, types)                                                       \
    static_assert(std::is_same<decltype(rcw::ReaderDriverApi::name), int(conv *) types>::value,    \
                  "contract/desk-contract.json: the C types or the calling convention of the reader-driver " \
                  "entry point " #name " differ from entry_points.h");
RCW_CONTRACT_READER_DRIVER(RCW_READER_TYPES_)
#undef RCW_READER_TYPES_
#define RCW_SERVICE_TYPES_(name, conv, types)                                                      \
    static_assert(std::is_same<decltype(rcw::CardServiceApi::name), int(conv *) types>::value,     \
                  "contract/desk-contract.json: the C types or the calling convention of the card-service " \
                  "entry point " #name " differ from entry_points.h");
RCW_CONTRACT_CARD_SERVICE(RCW_SERVICE_TYPES_)
#undef RCW_SERVICE_TYPES_

}  // namespace
