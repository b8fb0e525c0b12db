#pragma once

// The module sources of the application modules in this folder. They register
// with the module factory from static initialisers; a program that links the
// modules' library calls LinkApplicationModules once so that the linker keeps
// them (a static library's unreferenced objects are left out).
void LinkApplicationModules();
