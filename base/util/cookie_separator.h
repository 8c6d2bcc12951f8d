#pragma once

#include <string>

namespace base {
namespace http {

// Separates the cookie lines inside one cookie text.
extern const std::string HTTPENGINE_COOKIE_SEPERATOR;

}  // namespace http
}  // namespace base
