#include "thread_name.hpp"

#include <pthread.h>

namespace kestrova {
void set_thread_name(const char* name) { pthread_setname_np(pthread_self(), name); }
}  // namespace kestrova
