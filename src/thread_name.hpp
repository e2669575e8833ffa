#pragma once
// Names the calling thread so that debuggers and process listings show it.

namespace kestrova {
void set_thread_name(const char* name);
}
