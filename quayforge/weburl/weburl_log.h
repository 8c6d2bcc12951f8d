#pragma once

#include "base/internal_log.h"

// Assertion lines of the URL table name its source file the way the kernel's logs do.
#define WEBURL_CHECK(cond)                                                                                  \
    ((cond) ? true                                                                                          \
            : (internal_log(LOG_ERROR, BASE_ASSERT_TAGS, "ASSERT FAIL @ %s(%d)",                            \
                            "source/quayforge/weburl/web_url_manager", __LINE__),                           \
               false))
