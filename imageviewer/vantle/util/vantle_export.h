#pragma once

// Marks what libvantle offers to the viewer; everything else stays inside the library.
#define VANTLE_EXPORT __attribute__((visibility("default")))
// A member of an exported class that only the library (and its tests, which link the objects)
// may call: kept out of the library's dynamic symbols.
#define VANTLE_LOCAL __attribute__((visibility("hidden")))
