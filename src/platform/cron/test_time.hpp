#pragma once

#include <string>
#include <string_view>

#include "base/datetime.hpp"
#include "cron/clock.hpp"

namespace cron::test_time {

// Times in tests are written as wall-clock readings with their UTC offset,
// "2026-04-05 08:00:00 +10:00" (fraction of a second optional), so that a
// daylight-saving change shows in the text and repeated readings stay apart.
Instant At(std::string_view text);
std::string Local(Instant instant, base::Zone zone);

// Australia/Sydney from the host's zone database; a missing zone fails the
// test that asked for it.
base::Zone Sydney();

}  // namespace cron::test_time
