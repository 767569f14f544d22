#include "backends/entry_points.h"

#include <cstddef>

namespace rcw {
namespace {

constexpr bool REQUIRED = true;
constexpr bool OPTIONAL = false;

#define RCW_READER_ENTRY_(name, need, params) {#name, offsetof(ReaderDriverApi, name), need},
#define RCW_SERVICE_ENTRY_(name, need, params) {#name, offsetof(CardServiceApi, name), need},

const EntryPoint reader_driver[] = {RCW_READER_DRIVER_ENTRY_POINTS(RCW_READER_ENTRY_)};
const EntryPoint card_service[] = {RCW_CARD_SERVICE_ENTRY_POINTS(RCW_SERVICE_ENTRY_)};

}  // namespace

const EntryPointList reader_driver_entry_points = {reader_driver, sizeof reader_driver / sizeof *reader_driver};
const EntryPointList card_service_entry_points = {card_service, sizeof card_service / sizeof *card_service};

}  // namespace rcw
