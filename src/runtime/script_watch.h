// Reload on save: with the setting reload_on_change, the frame loop reloads a
// script whose file changed and scans the folder when files come or go.
#pragma once

// Called once per frame before the OnTick pass; looks at the files at most
// once every 500 ms of the tick count.
void WatchScriptFiles();
