#pragma once

// The two sync engine libraries are one source tree built twice. The build gives exactly one
// of MERROW_EDITION_ENTERPRISE and MERROW_EDITION_PERSONAL; everything that differs between
// the editions is read from the traits header it selects.
#if defined(MERROW_EDITION_ENTERPRISE) && !defined(MERROW_EDITION_PERSONAL)
#include "merrowsdk/edition/enterprise_traits.h"
#elif defined(MERROW_EDITION_PERSONAL) && !defined(MERROW_EDITION_ENTERPRISE)
#include "merrowsdk/edition/personal_traits.h"
#else
#error "build the sync engine with exactly one of MERROW_EDITION_ENTERPRISE or MERROW_EDITION_PERSONAL"
#endif
