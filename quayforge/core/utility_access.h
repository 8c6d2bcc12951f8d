#pragma once

#include <boost/shared_ptr.hpp>

namespace weburl {
class WebUrlManager;
}  // namespace weburl

namespace utility {

// The URL table's own instance; empty before start-up and after shutdown.
boost::shared_ptr<weburl::WebUrlManager> get_web_url_manager();
// The current space is an enterprise space / the personal space. Both false without the
// account's user centre (none runs in this build yet).
bool is_enterprise();
bool is_userspace();
// The last sign-in was refused for the device limit; never in an enterprise space.
bool is_device_limit();
// The device limit of one scene (2 video, 3 download); false for any other scene.
bool is_device_scene_limit(int scene);

}  // namespace utility
