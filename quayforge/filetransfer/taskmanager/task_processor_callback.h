#pragma once

#include <cstdint>

#include <boost/function.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"

namespace filetransfer {

class TaskCmd;

// How a processor reports to its task manager; each function holds the manager.
struct TaskProcessorCallback {
    boost::function<BrowserCode(uint32_t, boost::property_tree::ptree&)> start;
    boost::function<BrowserCode(uint32_t, boost::property_tree::ptree&)> progress;
    boost::function<BrowserCode(uint32_t, int, boost::property_tree::ptree&)> complete;
    boost::function<BrowserCode(boost::shared_ptr<TaskCmd>)> cmd_changed;
};

}  // namespace filetransfer
