// The configuration and language pack that sfxpack stores: checked as the stub will read them,
// and the configuration rewritten as XML when entries are set on the command line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace sfx::pack {

// Checks that `text` (named `file` in messages) reads as the stub reads a configuration and
// yields at least one entry. A text that starts like XML must be well-formed XML: its faults are
// reported with line and column, since the stub would otherwise read it as key=value lines.
Status CheckConfiguration(std::string_view text, const std::string& file);

// The configuration `text` (may be empty) with `entries` added or replaced (keys without
// regard to case, an existing key keeping its place), written as XML: a root element "config"
// with one child element per entry. Fails for keys that cannot be XML element names and for
// values holding characters XML cannot carry.
Result<std::string> ConfigurationWithEntries(
    std::string_view text, const std::vector<std::pair<std::string, std::string>>& entries);

// Checks that `text` is a language pack the stub can load: well-formed XML (faults with line
// and column) holding at least one language.
Status CheckLanguagePack(std::string_view text, const std::string& file);

}  // namespace sfx::pack
