#include "base/util/cookie_separator.h"

namespace base {
namespace http {

const std::string HTTPENGINE_COOKIE_SEPERATOR = "--{29A0825E-EFA0-4109-9B30-8333C5831AA8}--";

}  // namespace http
}  // namespace base
