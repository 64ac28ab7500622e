// Names of the Windows virtual-key codes, for the VK_ globals of scripts.
#pragma once

// Indexed by code 0 to 255; nullptr where the code has no name.
extern const char* const KeyNames[256];
