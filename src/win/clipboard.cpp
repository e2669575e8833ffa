#include "clipboard.hpp"

namespace kestrova::clipboard {
// Clipboard changes are not watched on this platform yet.
void spawn_watcher(BroadcastPtr<Clip>) {}
}  // namespace kestrova::clipboard
