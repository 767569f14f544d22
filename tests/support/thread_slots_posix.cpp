// Counts the process's free pthread keys.
#include <pthread.h>

#include <vector>

#include "host.h"

namespace host {

int free_thread_slots() {
    std::vector<pthread_key_t> taken;
    for (pthread_key_t key; pthread_key_create(&key, nullptr) == 0;) taken.push_back(key);
    for (pthread_key_t key : taken) pthread_key_delete(key);
    return static_cast<int>(taken.size());
}

}  // namespace host
