// The .env loader over a file holding the input. Loading applies all or
// nothing: when it fails the environment is as it was; when it succeeds each
// name the file assigns that the environment lacked now holds the file's last
// value for it, exactly, and nothing else has changed. The environment is put
// back after every input.

#include "env/dotenv.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "check.hpp"
#include "scratch_dir.hpp"

extern char** environ;

namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

Environment Snapshot() {
  Environment variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return variables;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchDir dir;
  const std::string_view content = fuzz::AsText(data, size);
  const auto file = dir.Write(".env", content);

  const Environment before = Snapshot();
  const auto loaded = env::LoadDotEnv(file);
  const Environment after = Snapshot();

  if (!loaded) {
    FUZZ_CHECK(after == before);
    return 0;
  }
  // What loading should have added: the last value of each name not there before.
  const auto variables = env::ParseDotEnv(content);
  FUZZ_CHECK(variables.has_value());
  Environment expected = before;
  Environment added;
  for (const env::Variable& variable : *variables) {
    if (before.contains(variable.name)) continue;
    expected.insert_or_assign(variable.name, variable.value);
    added.insert_or_assign(variable.name, variable.value);
  }
  FUZZ_CHECK(after == expected);
  for (const auto& [name, value] : added) ::unsetenv(name.c_str());
  FUZZ_CHECK(Snapshot() == before);
  return 0;
}
