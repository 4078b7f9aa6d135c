#include "env/getenv.hpp"

#include <cstdlib>

namespace env {

std::string getEnv(std::string_view key, std::string_view default_value) {
  // getenv needs a terminated name, which a string_view does not promise.
  const std::string name(key);
  const char* const value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::string(default_value);
  return value;
}

}  // namespace env
