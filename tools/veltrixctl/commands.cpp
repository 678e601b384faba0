#include "command.h"

#include "probe_command.h"

namespace veltrixctl {

const std::vector<Command> &commands()
{
    static const std::vector<Command> all{
        {"probe", "Ask TallyPrime whether it is running, its release and the open companies", kProbeUsage, runProbe},
    };
    return all;
}

} // namespace veltrixctl
