#pragma once

#include <memory>
#include <mutex>

#include "imageviewer/vantle/util/vantle_export.h"

namespace util {

// One instance per process, shared by the application and the libraries (the holder has
// default visibility, so every module sees the same one). Made once under the once-flag;
// a class that empties its holder leaves instance() answering null afterwards.
template <typename T>
class VANTLE_EXPORT Singleton {
public:
    virtual ~Singleton() = default;

    static std::shared_ptr<T> instance() {
        std::call_once(s_once, [] { s_holder.reset(new T()); });
        return s_holder;
    }

protected:
    static void releaseInstance() { s_holder.reset(); }

private:
    static inline std::shared_ptr<T> s_holder;
    static inline std::once_flag s_once;
};

}  // namespace util
