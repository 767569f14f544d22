#include "core/catalogue.h"

namespace rcw {
namespace {

const Text texts[] = {
#define RCW_MESSAGE(id, bytes) {bytes, sizeof bytes},
#include "catalogue_cp936.inc"
#undef RCW_MESSAGE
};

}  // namespace

const Text &text(Message id) { return texts[id]; }

}  // namespace rcw
