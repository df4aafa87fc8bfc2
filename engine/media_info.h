#pragma once

#include <nlohmann/json.hpp>

// The engine's metadata record for one link, exactly as the engine printed it.
using MediaInfo = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
