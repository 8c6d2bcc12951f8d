#pragma once

#include <cstdint>

#include <boost/function.hpp>

#include "base/browser_code.h"

namespace filetransfer {

// How a processor asks its task manager for transfer channels; each function holds the manager.
struct TransChannelCallback {
    boost::function<BrowserCode(int&, int&, int&)> channel_information;
    boost::function<BrowserCode(uint32_t, int)> apply;
    boost::function<BrowserCode(uint32_t, int, long long, int)> progress;
    boost::function<BrowserCode(uint32_t, int, int)> give_back;
    boost::function<BrowserCode(long long)> speed_limit;
};

}  // namespace filetransfer
