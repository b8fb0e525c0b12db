#pragma once

// Marks the classes that the streaming library exports to programs linking it. The shared library
// is built with hidden visibility, so everything else stays internal.
#define TARVEX_STREAMING_EXPORT __attribute__((visibility("default")))
