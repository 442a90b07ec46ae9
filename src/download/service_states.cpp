/*
 * Builds the command for a download state code by forwarding the code unchanged to
 * newServiceCommand.
 */
#include "download/download_states.h"

#include "service/service_commands.h"

namespace brevlin {

HttpCommandBase* makeServiceState(int32_t code) { return newServiceCommand(code); }

}  // namespace brevlin
