#include "download/download_states.h"

namespace brevlin {

HttpCommandBase* makeServiceState(int32_t) { return nullptr; }

}  // namespace brevlin
