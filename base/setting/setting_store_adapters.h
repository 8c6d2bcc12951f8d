#pragma once

#include "base/util/setting_store.h"

namespace base {
namespace setting {

// The running settings managers as the typed accessors of base/util see them; a manager
// that is not running is null. Each store keeps its manager alive while a caller holds it.
util::SettingStores running_setting_stores();

}  // namespace setting
}  // namespace base
