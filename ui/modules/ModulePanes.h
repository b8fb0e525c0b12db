#pragma once

// Start-up registration of the application modules' windows: each module with
// a pane gets the factory that builds its Qt window, and the modules' sources
// are linked into the program with it. Call once from the user-interface
// thread before the application core creates its modules.
void RegisterModulePanes();
