#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/merrow_sdk.h"

namespace merrow {

class SyncLogicCenter;
class MerrowManager;

// What the thin exports of both editions share.
namespace exports {

// The logic centre while the engine is started; empty otherwise (no log line).
boost::shared_ptr<SyncLogicCenter> started_center();
// The engine manager; empty with an assertion line when the engine is not started.
boost::shared_ptr<MerrowManager> manager();
// A text for the host: empty sets only the length to 0; otherwise a new[] copy (freed by the
// host with delete[]) and its length; 7 with an assertion line when an output is missing.
int hand_out_text(const std::string& text, char** buffer, int* length);
}  // namespace exports
}  // namespace merrow
