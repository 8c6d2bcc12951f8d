#pragma once

// Marks what libvantle offers to the viewer; everything else stays inside the library.
#define VANTLE_EXPORT __attribute__((visibility("default")))
