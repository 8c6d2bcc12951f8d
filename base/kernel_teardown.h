#pragma once

// The kernel's full teardown, defined by the kernel library. The exit manager runs it on
// its own thread; in a program without the kernel there is nothing to tear down.
extern "C" int quayforge_global_uninit_internal(void);
