// The plugin's own release version, compared with the newest release tag.
#pragma once

constexpr const char kPluginVersion[] = "v0.2.0";
