#pragma once

#include <string>
#include <vector>

#include "base/browser_code.h"

namespace quayforge {

// One managed class and its place among the holder calls of the two start orders and the
// two stop orders; 0 means that order does not touch it.
struct ManagerSlot {
    const char* name;
    int normal_start;
    int video_start;
    int normal_stop;
    int video_stop;
    BrowserCode (*start)();
    void (*stop)();
    // Runs right after a successful start, with the application cache folder and the mode.
    void (*after_start)(const std::string& cache_dir, bool local_player);
};

// Every managed class the kernel holds, one row each. Adding a manager is one row here.
const std::vector<ManagerSlot>& manager_table();

enum class Order { normal_start, video_start, normal_stop, video_stop };

int rank_of(const ManagerSlot& slot, Order order);
// The rows the order touches with a rank in [first, last], sorted by rank.
std::vector<const ManagerSlot*> slots_in(Order order, int first, int last);
// Starts (or stops) those rows; a failing start is logged by its holder and skipped.
void run_order(Order order, int first, int last, const std::string& cache_dir = std::string());

}  // namespace quayforge
