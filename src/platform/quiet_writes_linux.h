// While one lives, a write that fails with a broken pipe or past the
// file-size limit raises no signal in the host: both are held back, and taken
// at the end if the write raised them.
#pragma once

#include <csignal>

namespace rcw::os {

class QuietWrites {
public:
    QuietWrites();
    ~QuietWrites();
    QuietWrites(const QuietWrites &) = delete;
    QuietWrites &operator=(const QuietWrites &) = delete;

private:
    sigset_t old_;
};

}  // namespace rcw::os
